#!/usr/bin/env bash
# Checks packaging/build-packages on the source tarball of HEAD (git
# archive), preset package, where what it guards against happens:
#   - debhelper missing (a PATH without dh): it fails naming the package to
#     install, before it makes anything;
#   - flags given to the build (CXXFLAGS=-fno-inline): the .deb's build
#     gets them as CMake's does, so its program is still the .tar.gz's and
#     it passes;
#   - a debian/rules that builds another program than the preset (another
#     build type): it fails, naming the .deb whose program is not the
#     .tar.gz's.
# May change: a temporary folder of its own.
# Usage: build_packages_test.sh
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 0)) || usage ""
root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
build_packages=$root/packaging/build-packages
version=$(project_version "$root/CMakeLists.txt")
name=person-$version
export LC_ALL=C
SOURCE_DATE_EPOCH=$(release_epoch "$(changelog_top_entry "$root/CHANGELOG.md" | cut -d ' ' -f 2)")
export SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git -C "$root" archive --format=tar.gz --prefix="$name/" -o "$work/$name.tar.gz" HEAD
tar -C "$work" --touch -xzf "$work/$name.tar.gz"

# A PATH of every program of /usr/bin and /bin but debhelper's dh.
mkdir "$work/no-dh"
for program in /usr/bin/* /bin/*; do
    [[ ${program##*/} == dh ]] || ln -sf "$program" "$work/no-dh/"
done
expect "without debhelper it fails, naming it" \
    fails_saying "build-packages: the .deb needs debhelper (apt-get install debhelper)" \
    env PATH="$work/no-dh" bash "$build_packages" "$work/$name" "$work/$name.tar.gz" "$work/no-dh-out" package
expect "and makes nothing" test ! -e "$work/no-dh-out"

# made_with_flags: the packages of preset package with CXXFLAGS=-fno-inline.
made_with_flags() {
    CXXFLAGS=-fno-inline bash "$build_packages" "$work/$name" "$work/$name.tar.gz" "$work/flags" package \
        >"$work/flags.log" 2>&1 || { tail -n 20 "$work/flags.log" >&2 && return 1; }
}
expect "given CXXFLAGS, the .deb's program is built with them too, as the .tar.gz's" made_with_flags
expect "and it holds the .deb, the .tar.gz and the .rpm" \
    same "$name-1.x86_64.rpm"$'\n'"$name-Linux.tar.gz"$'\n'"person_${version}_amd64.deb" \
    "$(ls "$work/flags/package")"

# A debian/rules that builds another program.
mkdir "$work/other"
cp -a "$work/$name" "$work/other/"
sed -i 's/-DCMAKE_BUILD_TYPE=Release/-DCMAKE_BUILD_TYPE=MinSizeRel/' "$work/other/$name/debian/rules"
grep -q MinSizeRel "$work/other/$name/debian/rules" || fail "debian/rules names no CMAKE_BUILD_TYPE=Release to change"
tar -C "$work/other" -czf "$work/other/$name.tar.gz" "$name"
expect "a .deb whose program is not the .tar.gz's fails, naming it" \
    fails_saying "build-packages: the program of the .deb of preset package is not the .tar.gz's" \
    bash "$build_packages" "$work/other/$name" "$work/other/$name.tar.gz" "$work/other-out" package

finish
