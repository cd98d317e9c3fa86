#!/usr/bin/env bash
# Builds person in a build tree of its own, as a user would configure it, and
# checks the binary against what the README promises for that linkage:
#   default, static  no program interpreter, no shared library at all, runs
#                    in an empty root directory, relative relocations packed
#   static-runtime   the C library shared, libstdc++ and libgcc_s linked in
#   shared           libstdc++ and the C library shared
#   sanitize         PERSON_SANITIZE alone: shared, with the sanitizers' runtime
# and, for each of them, a position-independent executable with full RELRO,
# a non-executable stack and stack protection, printing the two lines.
# "default" passes no PERSON_LINKAGE and no build type at all, as a plain
# configure does, so a change of either default fails.
#
# Usage: linkage_test.sh SOURCE_DIR BUILD_DIR LINKAGE GENERATOR CXX [WERROR]
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
source_dir=$1
build_dir=$2
linkage=$3
generator=$4
cxx=$5
werror=${6:-OFF}

options=(-G "$generator" -DCMAKE_CXX_COMPILER="$cxx" -DPERSON_BUILD_TESTS=OFF
    -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror")
case $linkage in
default) ;;
static | static-runtime | shared) options+=(-DCMAKE_BUILD_TYPE=Release -DPERSON_LINKAGE="$linkage") ;;
sanitize) options+=(-DCMAKE_BUILD_TYPE=Release -DPERSON_SANITIZE=ON) ;;
*)
    echo "linkage_test.sh: unknown linkage '$linkage'" >&2
    exit 2
    ;;
esac

# A fresh cache every time: a cached PERSON_LINKAGE would hide a new default.
mkdir -p "$build_dir"
log=$build_dir/build.log
if ! { cmake --fresh -S "$source_dir" -B "$build_dir" "${options[@]}" &&
    cmake --build "$build_dir" --target person; } >"$log" 2>&1; then
    cat "$log"
    echo "FAILED: configure and build with ${options[*]}"
    exit 1
fi
binary=$build_dir/person

header=$(readelf -hW "$binary")
dynamic=$(readelf -dW "$binary")
segments=$(readelf -lW "$binary")
main_code=$(objdump -d --no-show-raw-insn --disassemble=main "$binary")

# Runs the binary as the only file of an empty root directory.
runs_alone() {
    local root
    root=$(mktemp -d)
    cp "$binary" "$root/person"
    local status=0
    if ((EUID == 0)); then
        prints_the_two_lines chroot "$root" /person || status=1
    else
        prints_the_two_lines unshare --map-root-user chroot "$root" /person || status=1
    fi
    rm -rf "$root"
    return "$status"
}

expect "position-independent executable" grep -qE 'Type:[[:space:]]+DYN' <<<"$header"
expect "PIE flag in the dynamic section" grep -qE 'FLAGS_1.*PIE' <<<"$dynamic"
expect "symbols bound at start-up (-z now)" \
    grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
expect "relocations read-only after start-up (RELRO)" grep -q 'GNU_RELRO' <<<"$segments"
expect "non-executable stack" \
    grep -qE 'GNU_STACK([[:space:]]+0x[0-9a-f]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
# main holds the record's strings on its stack, so -fstack-protector-strong
# gives it a canary check.
expect "stack protection in main" grep -q 'call.*<__stack_chk_fail' <<<"$main_code"
expect "prints the two lines" prints_the_two_lines "$binary"

case $linkage in
default | static)
    if [[ $linkage == default ]]; then
        expect "a plain configure is a Release build" \
            grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build_dir/CMakeCache.txt"
    fi
    expect "no program interpreter" not grep -q 'INTERP' <<<"$segments"
    expect "no shared library needed" not grep -q 'NEEDED' <<<"$dynamic"
    if grep -q '^PERSON_HAVE_PACK_RELATIVE_RELOCS:INTERNAL=1$' "$build_dir/CMakeCache.txt"; then
        expect "packed relative relocations" grep -q '(RELR)' <<<"$dynamic"
    fi
    if ((EUID == 0)) || unshare --map-root-user true 2>/dev/null; then
        expect "runs with nothing else on the file system" runs_alone
    else
        echo "skipped: runs with nothing else on the file system (needs root or user namespaces)"
    fi
    ;;
static-runtime)
    expect "a program interpreter" grep -q 'INTERP' <<<"$segments"
    expect "the C library shared" grep -qF '[libc.so.6]' <<<"$dynamic"
    expect "libstdc++ and libgcc_s linked in" \
        not grep -qE 'NEEDED.*(libstdc\+\+|libgcc_s)' <<<"$dynamic"
    ;;
shared)
    expect "a program interpreter" grep -q 'INTERP' <<<"$segments"
    expect "the C library shared" grep -qF '[libc.so.6]' <<<"$dynamic"
    expect "libstdc++ shared" grep -qF '[libstdc++.so.6]' <<<"$dynamic"
    ;;
sanitize)
    expect "a program interpreter" grep -q 'INTERP' <<<"$segments"
    # g++ links the sanitizers' runtime shared, clang++ links it in.
    expect "built with AddressSanitizer" grep -q '__asan_init' <(readelf -sW "$binary")
    expect "libstdc++ shared" grep -qF '[libstdc++.so.6]' <<<"$dynamic"
    ;;
esac

finish
