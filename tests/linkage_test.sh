#!/usr/bin/env bash
# Builds person in a build tree of its own, as a user would configure it, and
# checks the binary against what CONTRIBUTING.md's linkage table promises:
#   default, static  no program interpreter, no shared library at all, runs
#                    in an empty root directory, relative relocations packed
#                    where the linker can pack them; where lld links (by the
#                    compiler alone, or by a folder with a link to ld.lld, as
#                    the build gives a cross compiler), linked by lld, the
#                    functions of the machine's order file together (of
#                    bench/person.MACHINE.order, else bench/person.order);
#                    for arm64, every segment on a 64 KiB boundary; and,
#                    under qemu with an order of the machine's own, the
#                    instructions a run executes on few pages (a stale or
#                    partial order file fails that)
#   static-runtime   the C library shared, libstdc++ and libgcc_s linked in
#   shared           libstdc++ and the C library shared
#   sanitize         PERSON_SANITIZE alone: shared, with the sanitizers' runtime
# and, for each of them, a build without warnings, a binary for the
# compiler's machine, a position-independent executable with full RELRO, a
# non-executable stack and stack protection, the machine's hardening (main
# compiled with -fstack-clash-protection; on x86_64 starting with endbr64,
# on aarch64 with paciasp, and the CET or BTI/PAC property note where a
# program linked alike gets it, else the objects that lack it named), a
# build-id of 20 bytes, no read-only data or ELF header in an executable
# segment, printing the two lines.
# "default" passes no PERSON_LINKAGE and no build type at all, as a plain
# configure does, so a change of either default fails. Where the compiler
# cannot link a static PIE, the default and static builds must refuse at the
# configure step and name static-runtime instead; a cross build for a machine
# with an order file of its own where lld cannot link, naming lld.
#
# Usage: linkage_test.sh CMAKE SOURCE_DIR BUILD_DIR LINKAGE GENERATOR CXX WERROR READELF OBJDUMP
#                        [TOOLCHAIN_FILE EMULATOR...]
# CMAKE is the cmake that configured the tests, which the builds use too.
# READELF and OBJDUMP are the target's. A cross build also gives its
# toolchain file and the command that runs a target program, such as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu"; the empty-root run then takes
# the emulator's static build (qemu-aarch64-static) along.
# May change: BUILD_DIR, and a temporary folder of its own.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
# shellcheck source=SCRIPTDIR/../lib/qemu.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/qemu.sh"
(($# >= 9)) || usage "CMAKE SOURCE_DIR BUILD_DIR LINKAGE GENERATOR CXX WERROR READELF OBJDUMP [TOOLCHAIN_FILE EMULATOR...]"
cmake=$1
source_dir=$2
build_dir=$3
linkage=$4
generator=$5
cxx=$6
werror=$7
readelf=$8
objdump=$9
toolchain=${10:-}
emulator=("${@:11}")

options=(-G "$generator" -DPERSON_BUILD_TESTS=OFF -DCMAKE_COMPILE_WARNING_AS_ERROR="$werror"
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
if [[ -n $toolchain ]]; then
    options+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
else
    options+=(-DCMAKE_CXX_COMPILER="$cxx")
fi
case $linkage in
default) ;;
static | static-runtime | shared) options+=(-DCMAKE_BUILD_TYPE=Release -DPERSON_LINKAGE="$linkage") ;;
sanitize) options+=(-DCMAKE_BUILD_TYPE=Release -DPERSON_SANITIZE=ON) ;;
*) usage "CMAKE SOURCE_DIR BUILD_DIR LINKAGE ...  (LINKAGE default, static, static-runtime, shared or sanitize; unknown linkage '$linkage')" ;;
esac

# What the compiler and its linker can do, found by linking a program of
# their own rather than taken from the build.
mkdir -p "$build_dir"
probe=$build_dir/probe
links() {
    "$cxx" -x c++ -o "$probe" "$@" - <<<'int main() { return 0; }' 2>/dev/null
}
links
probe_machine=$("$readelf" -hW "$probe" | sed -n 's/^ *Machine: *//p')
links -fPIE -static-pie && static_pie=yes || static_pie=no
# Where lld links a static PIE, the default build is to be linked by it:
# found by the compiler, or else through a folder that holds a link to the
# machine's ld.lld.
lld_options=(-fuse-ld=lld)
lld=no
if links -fPIE -static-pie "${lld_options[@]}" -Wl,--fatal-warnings; then
    lld=yes
elif ld_lld=$(command -v ld.lld); then
    mkdir -p "$build_dir/probe-lld"
    ln -sf "$ld_lld" "$build_dir/probe-lld/ld.lld"
    lld_options=(-B"$build_dir/probe-lld/" -fuse-ld=lld)
    links -fPIE -static-pie "${lld_options[@]}" -Wl,--fatal-warnings && lld=yes
fi
# The order file of the machine, as the build chooses it.
case $probe_machine in
AArch64) machine=aarch64 ;;
*X86-64) machine=x86_64 ;;
*) machine=$probe_machine ;;
esac
order=$source_dir/bench/person.order
own_order=no
if [[ -f $source_dir/bench/person.$machine.order ]]; then
    order=$source_dir/bench/person.$machine.order
    own_order=yes
fi
# Whether the linker of the static build can pack relative relocations
# (the compiler's default linker may only warn about the flag).
if [[ $lld == yes ]]; then
    links -fPIE -static-pie "${lld_options[@]}" -Wl,--fatal-warnings,--pack-dyn-relocs=relr && relr=yes || relr=no
else
    links -fPIE -static-pie -Wl,--fatal-warnings,-z,pack-relative-relocs && relr=yes || relr=no
fi

# The machine's hardening: the flag, the instruction it puts first in main,
# and the property note the linker gives when every object linked in has it.
takes() { "$cxx" -x c++ -c -o /dev/null "$@" - <<<'int main() { return 0; }' 2>/dev/null; }
machine_flag=
case $probe_machine in
*X86-64) machine_flag=-fcf-protection entry=endbr64 note='x86 feature: IBT, SHSTK' ;;
AArch64) machine_flag=-mbranch-protection=standard entry=paciasp note='AArch64 feature: BTI, PAC' ;;
esac
[[ -n $machine_flag ]] && ! takes "$machine_flag" && machine_flag=
takes -fstack-clash-protection && stack_clash=yes || stack_clash=no
# Whether a C++ program linked as this linkage, with the flag, gets the note.
case $linkage in
default | static) link_flags=(-fPIE -static-pie) ;;
static-runtime) link_flags=(-fPIE -pie -static-libstdc++ -static-libgcc) ;;
shared) link_flags=(-fPIE -pie) ;;
sanitize) link_flags=(-fPIE -pie "-fsanitize=address,undefined") ;;
esac
[[ $lld == yes && ${link_flags[1]} == -static-pie ]] && link_flags+=(-fuse-ld=lld)
noted=no
if [[ -n $machine_flag ]] &&
    "$cxx" -x c++ -O2 "$machine_flag" "${link_flags[@]}" -o "$probe" - 2>/dev/null <<<'#include <iostream>
#include <string>
int main(int argc, char **argv) { std::cout << std::string(argv[0]) + std::to_string(argc) << std::endl; }' &&
    "$readelf" -nW "$probe" | grep -qF "$note"; then
    noted=yes
fi
# For each file the compiler links that has objects without the note, how
# many of its objects lack it.
lacking() {
    local name file start=(Scrt1.o libc_nonshared.a)
    [[ ${link_flags[1]} == -static-pie ]] && start=(rcrt1.o libc.a)
    for name in "${start[@]}" crti.o crtbeginS.o crtendS.o crtn.o libstdc++.a libgcc.a libgcc_eh.a; do
        file=$("$cxx" -print-file-name="$name")
        [[ -f $file ]] || continue
        "$readelf" -nW "$file" 2>/dev/null | awk -v name="$name" -v note="$note" '
            /^File: / { objects++; if (member) lack += !has; member = 1; has = 0 }
            index($0, note) { has = 1 }
            END { if (!member) { objects = 1; member = 1 } lack += !has
                  if (lack) printf "%s (%d of %d objects)\n", name, lack, objects }'
    done | paste -sd ' ' | sed 's/) /), /g'
}

# A fresh cache every time: a cached PERSON_LINKAGE would hide a new default.
log=$build_dir/build.log
configured() { "$cmake" --fresh -S "$source_dir" -B "$build_dir" "${options[@]}" >"$log" 2>&1; }
if [[ $linkage == default || $linkage == static ]] && [[ $static_pie == no ]]; then
    echo "$cxx cannot link a static PIE"
    expect "the configure step refuses" not configured
    expect "and names static-runtime" grep -q -- '-DPERSON_LINKAGE=static-runtime' "$log"
    finish
fi
if [[ $linkage == default || $linkage == static ]] && [[ -n $toolchain && $own_order == yes && $lld == no ]]; then
    echo "lld cannot link for $machine, which has an order file of its own"
    expect "the configure step refuses" not configured
    expect "and names lld" grep -q 'lld' "$log"
    finish
fi
if ! { configured && "$cmake" --build "$build_dir" --target person >>"$log" 2>&1; }; then
    cat "$log"
    fail "configure and build with ${options[*]} failed"
fi
binary=$build_dir/person

header=$("$readelf" -hW "$binary")
dynamic=$("$readelf" -dW "$binary")
segments=$("$readelf" -lW "$binary")
# The code of main alone, as GNU's objdump and LLVM's both print it.
main_code=$("$objdump" -d --no-show-raw-insn "$binary" |
    awk '/^[0-9a-f]+ <main>:$/ { inside = 1; next } /^$/ { inside = 0 } inside')

# True when the functions of the order file that the binary holds lie
# together: from the first to the end of the last, at most 3 times their
# sizes (the C library's objects put a function's neighbours in its
# section). A link without the order, or with half of it, spreads them over
# most of the code, 8 or more times their sizes.
laid_out_for_start_up() {
    "$readelf" -sW "$binary" | awk -v order="$order" '
        function hex(s,    i, v) {
            v = 0
            s = tolower(s)
            for (i = 1; i <= length(s); ++i) v = v * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
            return v
        }
        BEGIN { while ((getline name <order) > 0) wanted[name] = 1 }
        $4 == "FUNC" && $3 > 0 && ($8 in wanted) {
            a = hex($2)
            if (a in seen) next
            seen[a] = 1
            size += $3
            if (n++ == 0 || a < low) low = a
            if (a + $3 > high) high = a + $3
        }
        END {
            printf "%d functions of %d bytes over %d bytes\n", n, size, high - low
            exit !(n >= 50 && high - low <= 3 * size)
        }' >&2
}

# True when the instructions that a run executes lie on at most 5 times the
# pages that they would fill packed together, run one at a time by qemu.
# In the order of a current file, a run of the arm64 build executes about
# 8,600 distinct instructions on 32 pages (3.6 times the 9 they would fill);
# with half of that file, on 67 (7.4 times); without any order, on 81. On
# Debian 13, 15,700 on 45 pages (2.8 times 16); with Debian 12's order, 90.
executed_together() {
    qemu_steps "$build_dir/exec.log" "$binary" "${emulator[@]}" >"$build_dir/exec.steps" || return 1
    sort -u "$build_dir/exec.steps" | awk '{ ++n; p = substr($1, 1, length($1) - 3); if (!(p in page)) { page[p] = 1; ++pages } }
            END {
                filled = int((n * 4 + 4095) / 4096)
                printf "%d distinct instructions on %d pages of 4 KiB, which they would fill %d of\n", n, pages, filled
                exit !(n >= 1000 && pages <= 5 * filled)
            }' >&2
}

# True when every loadable segment starts on a 64 KiB boundary, in the file
# and in memory: it then maps on kernels of 4, 16 and 64 KiB pages, none
# sharing a page with another.
on_64k_boundaries() {
    awk '$1 == "LOAD" { ++n; if ($2 !~ /0000$/ || $3 !~ /0000$/ || $NF != "0x10000") bad = 1 }
        END { exit n == 0 || bad }' <<<"$segments"
}

# True when no executable segment holds read-only data or the ELF header
# (which lies at offset 0): only code can be executed.
only_code_executable() {
    awk '/^Program Headers:/ { headers = 1; next }
        /^ Section to Segment mapping:/ { headers = 0; mapping = 1; next }
        headers && /^  [A-Z]/ && $1 != "Type" {
            executable[n] = $1 == "LOAD" && / [R ][W ]E 0x[0-9a-f]+$/
            offset[n++] = $2
        }
        mapping && /^   [0-9]+ / && executable[$1 + 0] {
            if (offset[$1 + 0] ~ /^0x0+$/) { print "the ELF header is executable"; bad = 1 }
            for (f = 2; f <= NF; f++)
                if ($f ~ /^\.(rodata|eh_frame)/) { print $f " is executable"; bad = 1 }
        }
        END { exit n == 0 || bad }' <<<"$segments" >&2
}

# Runs the binary as the only file of an empty root directory, beside the
# static emulator when it needs one.
runs_alone() {
    local root command=(/person)
    root=$(mktemp -d)
    cp "$binary" "$root/person"
    if ((${#emulator[@]} > 0)); then
        local static_emulator
        static_emulator=$(command -v "${emulator[0]}-static") || {
            rm -rf "$root"
            complain "${emulator[0]}-static is not installed (apt-get install qemu-user-static)"
            return 1
        }
        cp "$static_emulator" "$root/emulator"
        command=(/emulator /person)
    fi
    local status=0
    prints_the_two_lines alone_in_root "$root" "${command[@]}" || status=1
    rm -rf "$root"
    return "$status"
}

# A user's build warns of nothing: a flag that the linker only warns about,
# and then ignores, is one the build must not pass.
expect "the build warns of nothing" not grep -qi 'warning' "$log"
expect "a binary for the compiler's machine, $probe_machine" \
    grep -qE "Machine:[[:space:]]+$probe_machine\$" <<<"$header"
expect "position-independent executable" grep -qE 'Type:[[:space:]]+DYN' <<<"$header"
expect "PIE flag in the dynamic section" grep -qE 'FLAGS_1.*PIE' <<<"$dynamic"
expect "symbols bound at start-up (-z now)" \
    grep -qE '\(FLAGS\).*BIND_NOW|FLAGS_1.*NOW' <<<"$dynamic"
expect "relocations read-only after start-up (RELRO)" grep -q 'GNU_RELRO' <<<"$segments"
expect "non-executable stack" \
    grep -qE 'GNU_STACK([[:space:]]+0x[0-9a-f]+){5}[[:space:]]+RW[[:space:]]' <<<"$segments"
# main holds the record's strings on its stack, so -fstack-protector-strong
# gives it a canary check, which calls __stack_chk_fail when it fails: call
# (callq to older objdumps) on x86_64, bl on aarch64, brasl on s390x.
# called_by_main: the function each call of main reaches, one a line: the
# target as objdump labels it, or, for a call into the PLT, the symbol of
# the GOT slot that the entry jumps through, as the dynamic relocations name
# it (R_*_JUMP_SLOT, s390x's R_390_JMP_SLOT). objdump labels PLT entries by
# the size it takes them to have, which lld's entries with a BTI landing
# pad (24 bytes on arm64) have not: it calls __stack_chk_fail's
# "<pthread_mutex_unlock@plt+0x8>".
called_by_main() {
    local address label entry slot offset symbol
    while read -r address label; do
        if [[ $label != *@plt* ]]; then
            echo "$label"
            continue
        fi
        entry=$("$objdump" -d --no-show-raw-insn --start-address="0x$address" \
            --stop-address="$((0x$address + 24))" "$binary")
        slot=""
        # arm64: adrp x16, PAGE and ldr x17, [x16, #OFFSET]; x86_64: jmp
        # *...(%rip) with the slot in objdump's comment; s390x (whose calls
        # are brasl %r14,TARGET): larl %r1,SLOT.
        if [[ $entry =~ adrp[[:space:]]+x16,[[:space:]]*([0-9a-f]+) ]]; then
            slot=$((0x${BASH_REMATCH[1]}))
            [[ $entry =~ ldr[[:space:]]+x17,[[:space:]]*\[x16,[[:space:]]*#([0-9]+)\] ]] &&
                slot=$((slot + BASH_REMATCH[1])) || slot=""
        elif [[ $entry =~ jmp[[:space:]]+\*[^#]*#[[:space:]]*(0x)?([0-9a-f]+) ]]; then
            slot=$((0x${BASH_REMATCH[2]}))
        elif [[ $entry =~ larl[[:space:]]+%r1,[[:space:]]*(0x)?([0-9a-f]+) ]]; then
            slot=$((0x${BASH_REMATCH[2]}))
        fi
        [[ -n $slot ]] || { echo "$label"; continue; }
        while read -r offset _ _ _ symbol _; do
            [[ $offset =~ ^[0-9a-f]+$ ]] && (((0x$offset) == slot)) && echo "${symbol%%@*}@plt"
        done < <("$readelf" -rW "$binary" | grep -E '_(JUMP|JMP)_SLOT[[:space:]]')
    done < <(grep -oE '[[:space:]](callq?|bl|brasl)[[:space:]]+(%r14,)?[0-9a-f]+ <[^>]+>' <<<"$main_code" |
        awk '{ sub(/^%r14,/, "", $2); gsub(/[<>]/, "", $3); print $2, $3 }')
}
expect "stack protection in main" grep -qE '^__stack_chk_fail(@plt)?$' <(called_by_main)
# main's first instruction. clang's -fsanitize=function puts a jump over
# the function's type signature before the code of a sanitized build's
# main: there, the instruction it jumps to.
main_entry() {
    local first
    first=$(head -n 1 <<<"$main_code")
    if [[ $linkage == sanitize && $first =~ [[:space:]]jmp[[:space:]]+([0-9a-f]+)\ \<main\+0x[0-9a-f]+\>$ ]]; then
        grep -m 1 -E "^ *${BASH_REMATCH[1]}:" <<<"$main_code"
    else
        echo "$first"
    fi
}
if [[ -n $machine_flag ]]; then
    expect "$machine_flag: main starts with $entry" \
        grep -qE "^ *[0-9a-f]+:[[:space:]]+$entry\$" <(main_entry)
    if [[ $noted == yes ]]; then
        expect "$machine_flag: the property note ($note)" grep -qF "$note" <("$readelf" -nW "$binary")
    else
        lacking_objects=$(lacking)
        echo "skipped: the property note ($note): ${lacking_objects:+objects linked in lack it: }${lacking_objects:-a program linked alike gets none}"
    fi
else
    echo "skipped: $probe_machine's branch protection (none, or $cxx does not take it)"
fi
# A frame under a page gets no probe, so no instruction of the binary shows
# -fstack-clash-protection: the compile command of main must have it.
if [[ $stack_clash == yes ]]; then
    expect "main.cpp compiled with -fstack-clash-protection" \
        grep -qE '"command": .*-fstack-clash-protection .*person\.dir/main\.cpp\.o' \
        "$build_dir/compile_commands.json"
else
    echo "skipped: -fstack-clash-protection ($cxx does not take it)"
fi
expect "a build-id of 20 bytes" grep -qE 'Build ID: [0-9a-f]{40}$' <("$readelf" -nW "$binary")
expect "read-only data and the ELF header not executable" only_code_executable
# An LD_PRELOAD interposer (faketime, fakeroot) comes before the
# sanitizers' runtime, which then refuses to start: the program runs
# without it.
run=("${emulator[@]}")
if [[ $linkage == sanitize ]]; then
    run=(env -u LD_PRELOAD)
fi
expect "prints the two lines" prints_the_two_lines "${run[@]}" "$binary"

case $linkage in
default | static)
    if [[ $linkage == default ]]; then
        expect "a plain configure is a Release build" \
            grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build_dir/CMakeCache.txt"
    fi
    expect "no program interpreter" not grep -q 'INTERP' <<<"$segments"
    expect "no shared library needed" not grep -q 'NEEDED' <<<"$dynamic"
    if [[ $relr == yes ]]; then
        expect "packed relative relocations" grep -q '(RELR)' <<<"$dynamic"
    else
        echo "skipped: packed relative relocations (the linker cannot pack them)"
    fi
    if [[ $lld == yes ]]; then
        expect "linked by lld" grep -q 'LLD' <("$readelf" -p .comment "$binary")
        expect "the functions of ${order#"$source_dir"/} together" laid_out_for_start_up
    else
        echo "skipped: linked by lld, in the order of ${order#"$source_dir"/} (lld cannot link here)"
    fi
    if [[ $lld == yes && $own_order == yes && ${emulator[0]:-} == qemu-* ]]; then
        expect "the instructions a run executes on few pages" executed_together
    fi
    if [[ $machine == aarch64 ]]; then
        expect "every segment on a 64 KiB boundary" on_64k_boundaries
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
