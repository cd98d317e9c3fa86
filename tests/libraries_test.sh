#!/usr/bin/env bash
# Checks packaging/check-libraries, the release's refusal to link in a
# library whose newer version the package sources have, against an
# apt-cache that answers with the versions of each case: it must compare as
# dpkg does, name the package, both versions and the command that updates
# it, and let PERSON_ALLOW_OLD_LIBRARIES=1 through.
# Usage: libraries_test.sh
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
check=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../packaging/check-libraries")
export LC_ALL=C
unset PERSON_ALLOW_OLD_LIBRARIES

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# apt-cache policy PACKAGE, as apt prints it, with the versions of the case:
# the candidate FAKE_CANDIDATE for FAKE_ONLY alone when that is set.
cat >"$work/bin/apt-cache" <<'EOF'
#!/bin/sh
candidate=$FAKE_CANDIDATE
[ -z "${FAKE_ONLY:-}" ] || [ "$2" = "$FAKE_ONLY" ] || candidate=$FAKE_INSTALLED
printf '%s:\n  Installed: %s\n  Candidate: %s\n  Version table:\n' "$2" "$FAKE_INSTALLED" "$candidate"
EOF
chmod +x "$work/bin/apt-cache"
printf '%s\t%s\t%s\t%s\t%s\t%s\tyes\n' \
    /usr/lib/x86_64-linux-gnu/libc.a libc6-dev 2.36-9 glibc 2.36-9 LGPL-2.1-or-later \
    /usr/lib/gcc/x86_64-linux-gnu/12/libgcc.a libgcc-12-dev 12.2.0-14 gcc-12 12.2.0-14 \
    "GPL-3.0-or-later WITH GCC-exception-3.1" >"$work/linked-in.txt"
# The arm64 program's C library is the arm64 archive's own, multiarch.
printf '%s\t%s\t%s\t%s\t%s\t%s\tyes\n' /usr/lib/aarch64-linux-gnu/libc.a libc6-dev:arm64 \
    2.36-9 glibc 2.36-9 LGPL-2.1-or-later >"$work/linked-in-arm64.txt"

# case_of INSTALLED CANDIDATE ALLOW STATUS LINE: check-libraries on both
# lists, with PERSON_ALLOW_OLD_LIBRARIES=ALLOW when ALLOW is not empty,
# exits STATUS and prints the line LINE.
case_of() {
    exits_saying "$4" "$5" env PATH="$work/bin:$PATH" FAKE_INSTALLED="$1" FAKE_CANDIDATE="$2" \
        ${3:+PERSON_ALLOW_OLD_LIBRARIES=$3} bash "$check" "$work/linked-in.txt" "$work/linked-in-arm64.txt"
}
all="libc6-dev libc6-dev:arm64 libgcc-12-dev"
newest="--> dist: the libraries linked in are the newest the package sources have: $all"
expect "installed is the candidate: passes" case_of 2.36-9 2.36-9 "" 0 "$newest"
expect "a newer candidate fails, naming the package and both versions" \
    case_of 2.36-9+deb12u14 2.36-9+deb12u15 "" 1 \
    "check-libraries: libc6-dev: installed 2.36-9+deb12u14, the package sources have 2.36-9+deb12u15"
expect "it names every package to update in the command that does it" \
    case_of 2.36-9 2.36-9+deb12u1 "" 1 "    apt-get update && apt-get install --only-upgrade $all"
expect "a newer C library in the arm64 archive alone fails, naming libc6-dev:arm64" \
    env FAKE_ONLY=libc6-dev:arm64 bash -c "$(declare -f case_of exits_saying ran); work=$work check=$check
        case_of 2.36-9+deb12u14 2.36-9+deb12u15 '' 1 \
        'check-libraries: libc6-dev:arm64: installed 2.36-9+deb12u14, the package sources have 2.36-9+deb12u15'"
expect "versions compare as dpkg compares them (u10 is newer than u9)" \
    case_of 2.36-9+deb12u9 2.36-9+deb12u10 "" 1 \
    "check-libraries: libc6-dev: installed 2.36-9+deb12u9, the package sources have 2.36-9+deb12u10"
expect "an epoch makes a candidate newer" case_of 2.36-9 1:2.0-1 "" 1 \
    "check-libraries: libc6-dev: installed 2.36-9, the package sources have 1:2.0-1"
expect "a candidate older than the installed version passes" \
    case_of 2.36-9+deb12u15 2.36-9+deb12u14 "" 0 "$newest"
expect "a package the sources do not have fails, saying so" case_of 2.36-9 "(none)" "" 1 \
    "check-libraries: libc6-dev is in none of the configured package sources (apt-get update?)"
expect "PERSON_ALLOW_OLD_LIBRARIES=1 lets a newer candidate through, saying so" \
    case_of 2.36-9 2.36-10 1 0 "check-libraries: PERSON_ALLOW_OLD_LIBRARIES=1: linking in the older $all"
expect "PERSON_ALLOW_OLD_LIBRARIES=yes is no permission" case_of 2.36-9 2.36-10 yes 1 \
    "    apt-get update && apt-get install --only-upgrade $all"
expect "a build without its list of libraries fails" \
    not bash "$check" "$work/linked-in.txt" "$work/no-such-linked-in.txt" 2>/dev/null
# Called without a list, it exits 2, the status of misuse, and says how it
# is called.
expect "called without a list, it exits 2 and names its usage" \
    exits_saying 2 "usage: check-libraries LINKED_IN..." bash "$check"

finish
