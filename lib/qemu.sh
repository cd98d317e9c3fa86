# shellcheck shell=bash
# Sourced by bench/startup, bench/order-symbols and tests/linkage_test.sh:
# the one trace of a program run under a qemu user-mode emulator.
# May change: the LOG it is given, nothing else.
#   qemu_steps LOG PROGRAM QEMU [OPTION...]
#       runs PROGRAM under QEMU (with its OPTIONs, such as
#       "-L /usr/aarch64-linux-gnu") in an empty environment, one
#       instruction at a time, its output on /dev/null and qemu's log in
#       LOG; prints the address of each instruction it executed, in
#       hexadecimal, one a line, in the order run. Fails when qemu fails.

qemu_steps() {
    local log=$1 program=$2 qemu help one
    shift 2
    qemu=$(command -v "$1") || return 1
    shift
    # qemu 8.1 renamed -singlestep -one-insn-per-tb; later ones know only that.
    help=$("$qemu" -h 2>&1 || true)
    if [[ $help == *-one-insn-per-tb* ]]; then
        one=-one-insn-per-tb
    else
        one=-singlestep
    fi
    # Each block of one instruction, unchained, is logged each time it runs,
    # as "Trace CPU: HOST [CS_BASE/PC/FLAGS/CFLAGS] SYMBOL".
    env -i "$qemu" "$@" "$one" -d exec,nochain -D "$log" "$program" >/dev/null || return 1
    sed -n 's|^Trace [0-9]*: 0x[0-9a-f]* \[[0-9a-f]*/\([0-9a-f]*\)/.*|\1|p' "$log"
}
