#!/usr/bin/env bash
# The release's source as Debian's own tools build it, in a minimal Debian
# SUITE root of its own (unpacked from ROOT_TARBALL):
#   - the source tarball of the release in DIST_DIR unpacked, the README's
#     commands as written (debian-package): `apt-get build-dep ./` brings
#     everything the build needs (a Build-Depends left out fails here,
#     where nothing else is installed), and `dpkg-buildpackage -us -uc -b`
#     makes person_VERSION_ARCH.deb; on this
#     machine's own release, its program is the release .deb's, byte for
#     byte, and so are its Built-Using and its copyright file (the notice);
#     its files are the release .deb's (which are dpkg-buildpackage's too);
#   - made again in another folder, later, under another umask and time
#     zone: the same .deb;
#   - the README's arm64 commands (debian-package-arm64):
#     `dpkg-buildpackage -aarm64 -Pcross,nocheck`, with
#     crossbuild-essential-arm64 and what `apt-get build-dep -aarm64 ./`
#     brings, makes the arm64 .deb; on this machine's release, its program
#     is the release arm64 .deb's;
#   - the build profiles pkg.person.shared and pkg.person.static-runtime
#     make the other linkages: the shared program needs the C and C++
#     libraries and its .deb depends on both, the static-runtime one the C
#     library alone, the static .deb on nothing;
#   - `dpkg-buildpackage -S` makes the source package; lintian --pedantic
#     passes the .changes of every binary build and the .dsc;
#   - autopkgtest runs debian/tests against the .deb installed in the root
#     (the null testbed: the root is the test's own), and fails on a .deb
#     whose program prints a third line.
# May change: build/roots/SUITE-debian, which it makes and removes, and
# build/roots/SUITE-debian.log, what the root's commands printed.
# Needs root (chroot, mounts in namespaces of its own).
# Usage: debian_test.sh SUITE ROOT_TARBALL DIST_DIR
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source tests/expect.sh
source lib/documents.sh
source .ci/root.sh
(($# == 3)) || usage "SUITE ROOT_TARBALL DIST_DIR"
suite=$1 tarball=$2
dist=$(realpath -e "$3")
names=$(root_names "$tarball") || fail "cannot read the release of $tarball"
grep -qxF -e "$suite" <<<"$names" || fail "$tarball is a root of Debian $(paste -sd / <<<"$names"), not $suite"
((EUID == 0)) || fail "needs root (chroot, mount)"
source_tarball=$(release_source "$dist") || fail "cannot take the release in $dist"
name=$(basename "$source_tarball" .tar.gz)
version=${name#person-}
architecture=$(dpkg --print-architecture)
deb=person_${version}_$architecture.deb
[[ -f $dist/$deb ]] || fail "no $deb in $dist"

root=$PWD/build/roots/$suite-debian
trap 'remove_root "$root"' EXIT
unpack_root "$tarball" "$root"
mkdir -p "$root/srv/first" "$root/srv/again" "$root/srv/source"
for place in first again source; do cp "$source_tarball" "$root/srv/$place/"; done

# in_debian_root SCRIPT: true when SCRIPT, run in the root, passes; what it
# prints goes to the log, whose end is shown when it fails.
log=$root.log
: >"$log"
in_debian_root() {
    in_root "$root" "$1" >>"$log" 2>&1 || { tail -n 30 "$log" >&2 && return 1; }
}
apt="apt-get -o DPkg::Lock::Timeout=300 -q -y"
# On this machine's own release, the root installs from this machine's
# Debian sources (its updates and security suites too), up to date as this
# machine is when it makes a release.
own=$(. /etc/os-release && echo "$VERSION_CODENAME")
if [[ $suite == "$own" ]]; then
    mirror=$(debian_mirror)
    rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.sources /etc/apt/sources.list.d/*.list; do
        [[ -f $file ]] && grep -qF -e "$mirror" "$file" && cp "$file" "$root$file"
    done
fi
in_debian_root "$apt update && $apt upgrade"
# The README's commands, as written; a user who runs them says yes.
printf '%s\n' 'APT::Get::Assume-Yes "true";' 'DPkg::Lock::Timeout "300";' >"$root/etc/apt/apt.conf.d/99user-says-yes"
debian_package=$(marked_block README.md debian-package) || fail "README.md has no one debian-package block"
debian_package_arm64=$(marked_block README.md debian-package-arm64) || fail "README.md has no one debian-package-arm64 block"
expect "the README's commands, apt-get build-dep ./ then dpkg-buildpackage -us -uc -b, make $deb" \
    in_debian_root "cd /srv/first && tar --touch -xzf $name.tar.gz && cd $name && $debian_package
        test -f ../$deb"
# deb_part DEB PATH: the file PATH of the .deb DEB; deb_field DEB FIELD.
deb_part() { dpkg-deb --fsys-tarfile "$1" | tar -xO "./$2"; }
deb_field() { dpkg-deb -f "$1" "$2"; }
built=$root/srv/first/$deb
if [[ $suite == "$own" ]]; then
    expect "on this machine's release, its program is the release .deb's, byte for byte" \
        cmp <(deb_part "$built" usr/bin/person) <(deb_part "$dist/$deb" usr/bin/person)
    expect "and so are its Built-Using and its copyright file, with the notice" \
        same "$(deb_field "$dist/$deb" Built-Using)
$(deb_part "$dist/$deb" usr/share/doc/person/copyright)" "$(deb_field "$built" Built-Using)
$(deb_part "$built" usr/share/doc/person/copyright)"
fi
# deb_files DEB: the paths the .deb DEB installs, one a line.
deb_files() { dpkg-deb -c "$1" | awk '{ print $6 }' | sort; }
expect "its files are the release .deb's" same "$(deb_files "$dist/$deb")" "$(deb_files "$built")"
deb_part "$built" usr/bin/person >"$root/srv/person" && chmod +x "$root/srv/person"
expect "its program prints the two lines, status 0" prints_the_two_lines "$root/srv/person"
expect "made again in another folder, later, under umask 0002 and another time zone: the same .deb" \
    in_debian_root "sleep 1 && cd /srv/again && tar --touch -xzf $name.tar.gz && cd $name && umask 0002 &&
        TZ=XYZ-13:45 dpkg-buildpackage -us -uc -b && cmp ../$deb /srv/first/$deb"
# The arm64 package, cross-built as Debian cross-builds: the build
# profiles cross and nocheck, crossbuild-essential-arm64 and what
# `apt-get build-dep -aarm64` brings.
arm64_deb=person_${version}_arm64.deb
expect "the README's arm64 commands (apt-get build-dep -aarm64, dpkg-buildpackage -aarm64 -Pcross,nocheck) make $arm64_deb" \
    in_debian_root "cd /srv/first/$name && $debian_package_arm64
        test -f ../$arm64_deb"
if [[ $suite == "$own" ]]; then
    expect "on this machine's release, its program is the release arm64 .deb's, byte for byte" \
        cmp <(deb_part "$root/srv/first/$arm64_deb" usr/bin/person) <(deb_part "$dist/$arm64_deb" usr/bin/person)
fi
# The other linkages, by build profile: what each .deb depends on is what
# its program is linked against.
for linkage in shared static-runtime; do
    mkdir "$root/srv/$linkage"
    cp "$source_tarball" "$root/srv/$linkage/"
    expect "dpkg-buildpackage -Ppkg.person.$linkage makes $deb" \
        in_debian_root "cd /srv/$linkage && tar --touch -xzf $name.tar.gz && cd $name &&
            dpkg-buildpackage -Ppkg.person.$linkage,nocheck -us -uc -b && test -f ../$deb"
done
expect "the static .deb depends on nothing" same "" "$(deb_field "$built" Depends)"
expect "the shared one on the C and C++ libraries" \
    grep -qE '\blibc6\b.*\blibstdc\+\+6\b|\blibstdc\+\+6\b.*\blibc6\b' <<<"$(deb_field "$root/srv/shared/$deb" Depends)"
expect "the static-runtime one on the C library and not libstdc++" \
    bash -c 'grep -qw libc6 <<<"$1" && ! grep -q libstdc <<<"$1"' - "$(deb_field "$root/srv/static-runtime/$deb" Depends)"
expect "the shared program needs the C and C++ libraries, the static-runtime one the C library alone" \
    same "libc.so.6 libgcc_s.so.1 libstdc++.so.6
ld-linux-x86-64.so.2 libc.so.6" "$(for linkage in shared static-runtime; do
        deb_part "$root/srv/$linkage/$deb" usr/bin/person >"$root/srv/$linkage.person"
        readelf -d "$root/srv/$linkage.person" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p' | sort | paste -sd ' '
    done)"
expect "dpkg-buildpackage -S makes the source package" \
    in_debian_root "cd /srv/source && tar --touch -xzf $name.tar.gz && cd $name && dpkg-buildpackage -us -uc -S &&
        test -f ../person_$version.dsc"
in_debian_root "$apt install --no-install-recommends lintian autopkgtest"
# lintian_in_root FILE: lintian_clean, in the root, on FILE there.
lintian_in_root() { in_debian_root "$(declare -f lintian_clean)
lintian_clean $1"; }
expect "lintian --pedantic passes the binary build's .changes" lintian_in_root "/srv/first/person_${version}_$architecture.changes"
expect "and the arm64 build's" lintian_in_root "/srv/first/person_${version}_arm64.changes"
for linkage in shared static-runtime; do
    expect "and the $linkage build's" lintian_in_root "/srv/$linkage/person_${version}_$architecture.changes"
done
expect "and the .dsc" lintian_in_root "/srv/source/person_$version.dsc"
expect "autopkgtest passes debian/tests against the .deb installed in the root" \
    in_debian_root "autopkgtest /srv/first/$deb /srv/first/$name -- null"
# The same .deb, its program a script that prints a third line after the two.
mkdir "$root/srv/third"
dpkg-deb -R "$built" "$root/srv/third/tree"
mkdir -p "$root/srv/third/tree/usr/lib/person"
mv "$root/srv/third/tree/usr/bin/person" "$root/srv/third/tree/usr/lib/person/person"
printf '%s\n' '#!/bin/sh' '/usr/lib/person/person "$@" || exit' 'echo "a third line"' >"$root/srv/third/tree/usr/bin/person"
chmod 0755 "$root/srv/third/tree/usr/bin/person"
dpkg-deb --root-owner-group -b "$root/srv/third/tree" "$root/srv/third/$deb" >/dev/null
expect "autopkgtest fails a .deb whose program prints a third line" \
    not in_root "$root" "autopkgtest /srv/third/$deb /srv/first/$name -- null >/srv/third.log 2>&1"
expect "naming the test that failed" grep -q '^program  *FAIL' "$root/srv/third.log"

finish
