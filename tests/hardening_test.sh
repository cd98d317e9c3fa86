#!/usr/bin/env bash
# Checks how the executable was linked: position independent, full RELRO, a
# non-executable stack and, with the runtime linked in, no libstdc++ or
# libgcc_s for the loader to load at start-up.
# Usage: hardening_test.sh BINARY STATIC_RUNTIME(0|1)
set -euo pipefail
binary=$1
static_runtime=$2

header=$(readelf -hW "$binary")
dynamic=$(readelf -dW "$binary")
segments=$(readelf -lW "$binary")

failures=0
not() { ! "$@"; }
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

expect "position-independent executable" \
    grep -qE 'Type:[[:space:]]+DYN' <<<"$header"
expect "PIE flag in the dynamic section" \
    grep -qE 'FLAGS_1.*PIE' <<<"$dynamic"
expect "symbols bound at start-up (-z now)" \
    grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
expect "relocations read-only after start-up (RELRO)" \
    grep -q 'GNU_RELRO' <<<"$segments"
expect "non-executable stack" \
    grep -qE 'GNU_STACK([[:space:]]+0x[0-9a-f]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
if [[ $static_runtime == 1 ]]; then
    expect "libstdc++ and libgcc_s linked in, not loaded" \
        not grep -qE 'NEEDED.*(libstdc\+\+|libgcc_s)' <<<"$dynamic"
fi

exit $((failures > 0))
