#!/usr/bin/env bash
# Runs the built program as a user or a script does and checks exactly what
# it writes and how it exits: on a pipe and in a file, with arguments, with
# standard input closed and in another locale; on a full device, a closed
# descriptor, a file that fills up after the first line and a pipe whose
# reader has gone; and the writes a run makes.
# Usage: program_test.sh [EMULATOR...] PROGRAM
# An emulator (qemu-user for a cross build) comes first, as CMake gives it.
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# > 0)) || usage "[EMULATOR...] PROGRAM"
person=("$@")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# gives STATUS OUT ERR COMMAND...: true when COMMAND, with standard input
# from /dev/null and standard output and error each in a file of their own,
# exits with STATUS having written exactly OUT and ERR. A COMMAND that
# sends its standard output elsewhere leaves the file empty.
gives() {
    local status=$1 out=$2 err=$3 actual=0
    shift 3
    "$@" </dev/null >"$work/out" 2>"$work/err" || actual=$?
    same "$status" "$actual" && same "$out" "$(cat "$work/out" && echo .)" &&
        same "$err" "$(cat "$work/err" && echo .)"
}
# Texts are compared with a final "." so that trailing newlines count: out
# TEXT is TEXT exactly, line TEXT is TEXT and a newline.
out() { printf '%s.' "$1"; }
line() { printf '%s\n.' "$1"; }

# Where the program's standard output goes, around COMMAND...
through_a_pipe() { "$@" | cat; }
stdin_closed() { "$@" <&-; }
stdout_closed() { "$@" >&-; }
to_a_full_device() { "$@" >/dev/full; }
# A file that may hold 100 bytes: the first line (69) fits, the second does
# not. SIGXFSZ is ignored, as a shell's `ulimit -f` or a batch system leaves
# it, so that the write fails with EFBIG instead of ending the process.
to_a_100_byte_file() { (trap '' XFSZ && prlimit --fsize=100 "$@"); }
# A pipe whose reader has already gone. The substitution's `:` has exited
# once `wait` returns, so nothing holds the reading end any more.
to_a_pipe_without_reader() {
    local pipe status=0
    exec {pipe}> >(:)
    wait $!
    "$@" >&"$pipe" || status=$?
    exec {pipe}>&-
    return "$status"
}
# A German locale made for the run, as the machine may have none but C.
locales=$work/locales
mkdir "$locales"
[[ -f /usr/share/i18n/locales/de_DE ]] ||
    fail "no locale sources in /usr/share/i18n/locales (apt-get install locales)"
localedef -i de_DE -f UTF-8 "$locales/de_DE.UTF-8" >"$work/localedef.log" 2>&1 || {
    cat "$work/localedef.log" >&2
    fail "localedef could not make de_DE.UTF-8 in $locales"
}
in_another_locale() { LOCPATH=$locales LANG=de_DE.UTF-8 LC_ALL=de_DE.UTF-8 "$@"; }
with_sigpipe_ignored() { (trap '' PIPE && "$@"); }

two_lines=$(out "$expected_output")
sigpipe=$((128 + 13))

expect "the two lines are 147 bytes" test "${#expected_output}" -eq 147

# Normal runs: the two lines, status 0, nothing on standard error.
expect "prints the two lines into a file" gives 0 "$two_lines" . "${person[@]}"
expect "prints the two lines into a pipe" gives 0 "$two_lines" . through_a_pipe "${person[@]}"
expect "ignores its arguments" gives 0 "$two_lines" . "${person[@]}" --help -v "" "SUMMARY: " --version
expect "runs with standard input closed" gives 0 "$two_lines" . stdin_closed "${person[@]}"
# Its decimal point is a comma: the locale is in force, not C with warnings.
expect "the other locale is in force" same "de_DE.UTF-8 ," \
    "$(in_another_locale locale 2>&1 | sed -n 's/^LC_NUMERIC="\(.*\)"$/\1/p') $(in_another_locale locale decimal_point 2>&1)"
expect "prints the same in another locale" gives 0 "$two_lines" . in_another_locale "${person[@]}"

# Failed writes: the reason on standard error, status 1.
expect "reports a full device" \
    gives 1 . "$(line "person: write error: No space left on device")" to_a_full_device "${person[@]}"
expect "reports a closed standard output" \
    gives 1 . "$(line "person: write error: Bad file descriptor")" stdout_closed "${person[@]}"
expect "reports a file that fills up after the first line, which stays in it" \
    gives 1 "$(out "${expected_output:0:100}")" "$(line "person: write error: File too large")" \
    to_a_100_byte_file "${person[@]}"
expect "ends through SIGPIPE when the reader has gone" \
    gives "$sigpipe" . . to_a_pipe_without_reader env --default-signal=PIPE "${person[@]}"
expect "reports a broken pipe when SIGPIPE is ignored" \
    gives 1 . "$(line "person: write error: Broken pipe")" with_sigpipe_ignored to_a_pipe_without_reader "${person[@]}"

# Each line leaves the program whole as it ends: one write for each; so
# does the diagnostic, which a log shared with other programs keeps whole.
# writes FD OUTPUT: the byte counts of the writes to descriptor FD of a run
# with standard output on OUTPUT, as a tracer sees them. LeakSanitizer
# cannot work under a tracer; the other runs check for leaks.
writes() {
    ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
        strace -qq -e trace=write -e signal=none -o "$work/trace" "${person[@]}" >"$2" 2>/dev/null
    sed -n "s/^write($1, .*, \([0-9][0-9]*\)) *= .*\$/\1/p" "$work/trace" | paste -sd ' '
}
expect "writes standard output twice, 69 and 78 bytes" same "69 78" "$(writes 1 /dev/null)"
expect "reports a failed write in one write to standard error" same 45 "$(writes 2 /dev/full)"

finish
