#!/usr/bin/env bash
# Checks the packages that `cmake --workflow --preset package` (or
# package-shared, package-static-runtime, package-arm64) made: their names,
# the files of the .deb and the .tar.gz, the .deb's architecture, its
# dependencies for its linkage and its maintainer, the program run from
# each unpacked package, and lintian on the .deb.
# Usage: package_test.sh [--maintainer MAINTAINER] BUILD_DIR LINKAGE(static|static-runtime|shared)
#            [ARCH [EMULATOR...]]
# MAINTAINER is the one given at configure time, if any. ARCH is the Debian
# architecture the packages are for, the build machine's when not given;
# packages for another one give the command that runs its programs, such as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
maintainer="person maintainers <maintainers@person.invalid>"
if [[ ${1:-} == --maintainer ]]; then
    maintainer=$2
    shift 2
fi
build_dir=$1
linkage=$2
arch=${3:-$(dpkg --print-architecture)}
emulator=("${@:4}")

# The ELF machine of each architecture's programs, as readelf names it, and
# its processor as the .tar.gz's name gives it.
case $arch in
amd64) machine='Advanced Micro Devices X86-64' cpu=x86_64 ;;
arm64) machine=AArch64 cpu=aarch64 ;;
s390x) machine='IBM S/390' cpu=s390x ;;
*)
    echo "package_test.sh: unknown architecture '$arch'" >&2
    exit 2
    ;;
esac

shopt -s nullglob
debs=("$build_dir"/person_*.deb)
tarballs=("$build_dir"/person-*.tar.gz)
if ((${#debs[@]} != 1 || ${#tarballs[@]} != 1)); then
    echo "package_test.sh: expected one .deb and one .tar.gz in $build_dir" >&2
    exit 1
fi
deb=${debs[0]}
tarball=${tarballs[0]}

# True when COMMAND... exits 1 with its standard output on /dev/full.
exits_1_on_dev_full() {
    local status=0
    "$@" >/dev/full 2>/dev/null || status=$?
    ((status == 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The .deb: the install tree under /usr, with what Debian's policy adds.
expected_deb='usr/bin/person
usr/share/doc/person/CHANGELOG.md
usr/share/doc/person/LICENSE
usr/share/doc/person/README.md
usr/share/doc/person/changelog.gz
usr/share/doc/person/copyright
usr/share/man/man1/person.1.gz'
if [[ $linkage == static ]]; then
    expected_deb+=$'\nusr/share/lintian/overrides/person'
fi
expected_deb=$(LC_ALL=C sort <<<"$expected_deb")
deb_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
expect "the .deb holds exactly its files" same "$expected_deb" "$deb_files"

version=$(dpkg-deb -f "$deb" Version)
expect "the .deb is named for $arch" same "person_${version}_$arch.deb" "$(basename "$deb")"
# The x86_64 .tar.gz keeps the name it always had.
if [[ $cpu == x86_64 ]]; then
    tarball_name=person-$version-Linux.tar.gz
else
    tarball_name=person-$version-Linux-$cpu.tar.gz
fi
expect "the .tar.gz is named for $cpu" same "$tarball_name" "$(basename "$tarball")"
expect "the .deb is for $arch" same "$arch" "$(dpkg-deb -f "$deb" Architecture)"
depends=$(dpkg-deb -f "$deb" Depends)
case $linkage in
static)
    expect "the .deb depends on nothing" same "" "$depends"
    ;;
static-runtime)
    expect "the .deb depends on the C library" grep -q '\blibc6\b' <<<"$depends"
    expect "the .deb does not depend on libstdc++" not grep -q libstdc++6 <<<"$depends"
    ;;
shared)
    expect "the .deb depends on the C library" grep -q '\blibc6\b' <<<"$depends"
    expect "the .deb depends on libstdc++" grep -q '\blibstdc++6\b' <<<"$depends"
    ;;
*)
    echo "package_test.sh: unknown linkage '$linkage'" >&2
    exit 2
    ;;
esac

expect "the .deb's maintainer is $maintainer" same "$maintainer" "$(dpkg-deb -f "$deb" Maintainer)"

dpkg-deb -x "$deb" "$work/deb"
program=$work/deb/usr/bin/person
expect "the program in the .deb is for $machine" \
    grep -qE "Machine:[[:space:]]+$machine\$" <(readelf -hW "$program")
if [[ $linkage == static ]]; then
    expect "the program in the .deb has no program interpreter" \
        not grep -q INTERP <(readelf -lW "$program")
fi
expect "the program runs from the unpacked .deb" prints_the_two_lines "${emulator[@]}" "$program"
expect "the program in the .deb exits 1 when its output fails" \
    exits_1_on_dev_full "${emulator[@]}" "$program"
expect "the program in the .deb is stripped" stripped "$program"

# The .tar.gz: the install tree, under one top-level folder.
expected_tarball='bin/person
share/doc/person/CHANGELOG.md
share/doc/person/LICENSE
share/doc/person/README.md
share/man/man1/person.1'
top=$(basename "$tarball" .tar.gz)
tarball_files=$(tar -tzf "$tarball" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort)
expect "the .tar.gz holds exactly the install tree" same "$expected_tarball" "$tarball_files"
tar -xzf "$tarball" -C "$work"
expect "the program runs from the unpacked .tar.gz" \
    prints_the_two_lines "${emulator[@]}" "$work/$top/bin/person"
expect "the program in the .tar.gz is stripped" stripped "$work/$top/bin/person"

# lintian fails on any error or warning that the package does not override.
# As root it says it would rather not be; that is all it says then.
lintian_clean() {
    lintian --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root privileges'
    return "${PIPESTATUS[0]}"
}
expect "lintian reports no error and no warning" lintian_clean

finish
