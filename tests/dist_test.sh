#!/usr/bin/env bash
# Checks the folder that `cmake --workflow --preset dist` made: SHA256SUMS
# sums exactly the other files but its signature, and `sha256sum -c` passes;
# the files are the source, its Debian source package (which dpkg-source
# unpacks into the same tree, lintian clean), a .deb, a .tar.gz and a .rpm for amd64 and
# arm64, the container image (its own test is image_test.sh), the build
# record (person_VERSION_amd64.buildinfo, as dpkg names it, with the fields
# deb-buildinfo(5) requires) and the bill of materials, all named for the
# version at the top of the source's CHANGELOG.md; each archive holds one
# folder named as it is, its entries root's, writable by the owner alone and
# dated the release; each .deb is of that version, its manual page of that
# version and date, and lintian reports nothing on it; each .rpm is of that
# version, its changelog's top entry of that date; the amd64 and arm64
# .debs name the same glibc in Built-Using, the one of each architecture's
# installed libc6-dev. Given what the release
# command printed (RELEASE_LOG), also: it checked the libraries linked in of
# every program of the release, each as the bill of materials names it (at
# its installed version) and as CI brings them up to date, and its distcheck made every package again from
# the source tarball; and the
# source tarball holds exactly the files of this checkout's commit, HEAD,
# each with its content.
# Usage: dist_test.sh DIST_DIR [RELEASE_LOG]
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/debian.sh"
(($# == 1 || $# == 2)) || usage "DIST_DIR [RELEASE_LOG]"
dist=$1
log=${2:-}
export LC_ALL=C

files=$(find "$dist" -mindepth 1 -maxdepth 1 ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%f\n' | sort)
sources=$(grep -E '^person-[0-9]+\.[0-9]+\.[0-9]+\.tar\.gz$' <<<"$files" || true)
if [[ -z $sources || $sources == *$'\n'* ]]; then
    fail "expected one source tarball person-VERSION.tar.gz in $dist"
fi
source_tarball=$dist/$sources
name=$(basename "$source_tarball" .tar.gz)
version=${name#person-}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The version and date of the release, as its source says them.
tar -C "$work" --touch -xzf "$source_tarball" "$name/CHANGELOG.md" "$name/CMakeLists.txt"
read -r top_version release_date < <(changelog_top_entry "$work/$name/CHANGELOG.md")
expect "the source's changelog starts with version $version" same "$version" "$top_version"
expect "the source's CMakeLists.txt is of version $version" \
    grep -qE "^ +VERSION $version\$" "$work/$name/CMakeLists.txt"

summed=$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)
expect "SHA256SUMS sums every other file of the folder" same "$files" "$summed"
expect "sha256sum -c passes" sh -c 'cd "$1" && sha256sum --quiet -c SHA256SUMS' - "$dist"
expected_names="person-$version-1.aarch64.rpm
person-$version-1.x86_64.rpm
person-$version-Linux-aarch64.tar.gz
person-$version-Linux.tar.gz
person-$version.cdx.json
person-$version.oci.tar
person-$version.tar.gz
person_${version}.dsc
person_${version}.tar.xz
person_${version}_amd64.buildinfo
person_${version}_amd64.deb
person_${version}_arm64.deb"
expect "the source, its Debian source package, a .deb, .tar.gz and .rpm for amd64 and arm64, the image, the build record and the bill, all of $version" \
    same "$expected_names" "$files"
# The Debian source package unpacks, its checksums right, into the source
# tarball's tree, less what dpkg-source leaves out of any (a VCS's files),
# and lintian reports nothing on it.
mkdir "$work/dsc" "$work/tarball"
expect "dpkg-source -x unpacks the Debian source package, checking its files' sums" \
    sh -c 'cd "$1" && dpkg-source --no-copy -x "$2" person-source >/dev/null 2>&1' - "$work/dsc" "$(realpath "$dist/person_${version}.dsc")"
tar -C "$work/tarball" --touch -xzf "$source_tarball"
expect "into the source tarball's files, each with its content, but .gitignore (dpkg-source leaves out a VCS's files)" \
    diff -r -x .gitignore "$work/tarball/$name" "$work/dsc/person-source"
expect "lintian --pedantic reports nothing on the .dsc" lintian_clean "$dist/person_${version}.dsc"
record=$dist/person_${version}_amd64.buildinfo
expect "the build record is of person $version" grep -qx "Version: $version" "$record"
# Every field that deb-buildinfo(5) requires, as dpkg's own parser reads it.
buildinfo_fields() {
    perl -MDpkg::Control -e 'my $c = Dpkg::Control->new(type => CTRL_FILE_BUILDINFO);
        $c->load($ARGV[0]) or exit 1; print "$_\n" foreach grep { $c->{$_} ne "" } keys %$c' "$1" | sort
}
required="Architecture
Build-Architecture
Checksums-Md5
Checksums-Sha1
Checksums-Sha256
Environment
Format
Installed-Build-Depends
Source
Version"
expect "the build record has every field that deb-buildinfo(5) requires" \
    same "$required" "$(buildinfo_fields "$record" | grep -xF "$required")"
expect "the bill of materials is of person $version" \
    same "person $version" "$(jq -r '.metadata.component | "\(.name) \(.version)"' "$dist/person-$version.cdx.json")"

release_time=$(release_time "$release_date")
for archive in "$dist"/*.tar.gz; do
    top=$(basename "$archive" .tar.gz)
    expect "${archive##*/}: under $top/, root's, 0755 or 0644, dated $release_time, in order" \
        normal_entries "$release_time" "$top" < <(gzip -dc "$archive")
done
for deb in "$dist"/*.deb; do
    expect "${deb##*/} is version $version" same "$version" "$(dpkg-deb -f "$deb" Version)"
    dpkg-deb -x "$deb" "$work/${deb##*/}"
    expect "${deb##*/}: its manual page is of $version, dated $release_date" \
        man_page_is "$version" "$release_date" <(gzip -dc "$work/${deb##*/}/usr/share/man/man1/person.1.gz")
    expect "${deb##*/}: its copyright names the source tarball" \
        grep -qF "$name.tar.gz" "$work/${deb##*/}/usr/share/doc/person/copyright"
    expect "${deb##*/}: lintian, pedantic, reports nothing" lintian_clean "$deb"
done
# Both programs carry the C library Debian maintains for each architecture,
# of one source and version (the arm64 one is not the cross compiler's own,
# which Debian rebuilds rarely).
expect "the amd64 and arm64 .debs name the same C library in Built-Using, the installed glibc" \
    same "$(dpkg-query -W -f='glibc (= ${source:Version})\n' "libc6-dev:$(dpkg --print-architecture)" libc6-dev:arm64)" \
    "$(dpkg-deb -f "$dist/person_${version}_amd64.deb" Built-Using)
$(dpkg-deb -f "$dist/person_${version}_arm64.deb" Built-Using)"
for rpm in "$dist"/*.rpm; do
    expect "${rpm##*/} is version $version, its changelog's top entry dated $release_date" \
        same "$version $(date -u -d "$release_date" '+%a %b %d %Y')" \
        "$(rpm -qp --queryformat '%{VERSION} %{CHANGELOGTIME:day}' "$rpm")"
done

if [[ -n $log ]]; then
    root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
    mkdir "$work/source" "$work/commit"
    tar -C "$work/source" --touch -xzf "$source_tarball"
    git -C "$root" archive HEAD | tar -C "$work/commit" -x
    expect "the source tarball holds exactly the files of HEAD, each with its content" \
        diff -r "$work/commit" "$work/source/$name"
    linked_in=$(jq -r '.components[].properties[]? | select(.name == "debian:binary-package") | .value
        | sub(" .*"; "")' "$dist/person-$version.cdx.json" | sort -u)
    expect "the release checked every library linked in, of every architecture, as the bill names them" \
        same "$linked_in" "$(sed -n 's/^--> dist: the libraries linked in are the newest the package sources have: //p' "$log" |
            tr ' ' '\n' | sort -u)"
    expect "CI brings up to date the libraries the bill names, of every compiler" \
        same "$linked_in" "$(static_library_packages)"
    # Each as "NAME (= VERSION)", NAME at the version installed here.
    installed_versions() {
        local package
        for package in $linked_in; do
            printf '%s (= %s)\n' "$package" "$(package_field "$package" '${Version}')"
        done
    }
    expect "the bill names each binary package linked in at its installed version" \
        same "$(installed_versions)" "$(jq -r '.components[].properties[]? | select(.name == "debian:binary-package")
            | .value' "$dist/person-$version.cdx.json" | sort -u)"
    expect "its distcheck made every package again from the source tarball, the same" \
        same "$(grep -vxF "$name.tar.gz" <<<"$files" | grep -E '\.(deb|rpm|tar\.gz)$')" \
        "$(sed -n 's/^--> distcheck: \(.*\): the same as the release.s$/\1/p' "$log" | sort)"
fi

finish
