#!/usr/bin/env bash
# Checks the packages that `cmake --workflow --preset package` (or
# package-shared) made: the files of the .deb and the .tar.gz, the .deb's
# dependencies for its linkage, its maintainer, the program run from each
# unpacked package, and lintian on the .deb.
# Usage: package_test.sh BUILD_DIR LINKAGE(static|static-runtime|shared) [MAINTAINER]
# MAINTAINER is the one given at configure time, if any.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
build_dir=$1
linkage=$2
maintainer=${3:-person maintainers <maintainers@person.invalid>}

shopt -s nullglob
debs=("$build_dir"/person_*.deb)
tarballs=("$build_dir"/person-*.tar.gz)
if ((${#debs[@]} != 1 || ${#tarballs[@]} != 1)); then
    echo "package_test.sh: expected one .deb and one .tar.gz in $build_dir" >&2
    exit 1
fi
deb=${debs[0]}
tarball=${tarballs[0]}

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
expect "the program runs from the unpacked .deb" prints_the_two_lines "$work/deb/usr/bin/person"
expect "the program in the .deb is stripped" stripped "$work/deb/usr/bin/person"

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
expect "the program runs from the unpacked .tar.gz" prints_the_two_lines "$work/$top/bin/person"
expect "the program in the .tar.gz is stripped" stripped "$work/$top/bin/person"

# lintian fails on any error or warning that the package does not override.
# As root it says it would rather not be; that is all it says then.
lintian_clean() {
    lintian --fail-on error,warning "$deb" 2>&1 | grep -v '^running with root privileges'
    return "${PIPESTATUS[0]}"
}
expect "lintian reports no error and no warning" lintian_clean

finish
