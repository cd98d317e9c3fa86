# shellcheck shell=bash
# Sourced by every script of the gate, the tests and the release: the one way
# a script reports a failed case, and the one way it ends.
#   expect WHAT COMMAND...  runs COMMAND; prints "ok: WHAT" or "FAILED: WHAT"
#                           and counts a failure
#   finish                  exits 1 when any case failed, else 0
#   fail MESSAGE...         "NAME: MESSAGE" on standard error, exits 1
#   usage ARGUMENTS         "usage: NAME ARGUMENTS" on standard error, exits 2,
#                           the status of every script called wrongly
#   complain MESSAGE...     "NAME: MESSAGE" on standard error, returns 1: how
#                           a library function says why it fails
#   warn MESSAGE...         "NAME: MESSAGE" on standard error, returns 0
#   note MESSAGE...         "NAME: MESSAGE" on standard output: what a
#                           script tells as it goes
#   not COMMAND...          true when COMMAND fails
#   same EXPECTED ACTUAL    true when the texts are equal; else shows the diff
# NAME is the script as it was called ($0), or report_name when set.
# Changes nothing.

failures=0

expect() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

finish() {
    exit $((failures > 0))
}

fail() {
    warn "$@"
    exit 1
}

warn() {
    echo "${report_name:-$0}: $*" >&2
}

note() {
    echo "${report_name:-$0}: $*"
}

complain() {
    warn "$@"
    return 1
}

usage() {
    echo "usage: ${report_name:-$0} $*" >&2
    exit 2
}

not() { ! "$@"; }

same() {
    [[ $1 == "$2" ]] && return 0
    diff <(echo "$1") <(echo "$2") >&2 || true
    return 1
}
