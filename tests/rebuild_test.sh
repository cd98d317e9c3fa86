#!/usr/bin/env bash
# Checks the build record of the release in DIST_DIR and its rebuild:
#   - the record gives each release file's MD5, SHA-1 and SHA-256 checksum,
#     the date of SOURCE_DATE_EPOCH, and names, at their installed versions,
#     the packages of the compilers and linker this machine runs and of
#     every library the bill of materials says is linked in;
#   - packaging/buildinfo, run again on the release's package builds (in
#     packages/ beside DIST_DIR), records CXX, CXXFLAGS and LDFLAGS when
#     they are given and not otherwise;
#   - packaging/rebuild, given a copy of the record with a version faked, a
#     package that is not installed, another architecture or a changed
#     source tarball (summed and signed again), fails before it builds
#     anything, naming each difference; so does it given a release folder
#     with a file cut short, one summed again but not signed, one signed by
#     another key, a file missing or one that SHA256SUMS does not list;
#   - SHA256SUMS sums every file of the release but the signature, so that
#     none escapes the comparison;
#   - given the record as it is, it makes the release again, and the same,
#     in a second place that differs from the first in every way a release
#     must not depend on: on a tmpfs (/dev/shm), under another path (one
#     with a space, which rpmbuild takes in no path of its own), later,
#     under umask 0002, by another user (nobody when this runs as root, else
#     root in a user namespace), with another time zone, language (French,
#     a locale made for the run) and number of build jobs, and none of this
#     environment's variables beyond PATH and CI, its scripts copied where
#     that user can read them (the checkout may be in a folder only root
#     enters).
# KEY_HOME is the GNUPGHOME of the key that signed the release.
# May change: a temporary folder of its own, on tmpfs where there is one
# (/dev/shm, which must have room for it).
# Usage: rebuild_test.sh DIST_DIR KEY_HOME
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/debian.sh"
(($# == 2)) || usage "DIST_DIR KEY_HOME"
dist=$(realpath -e "$1")
root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
export LC_ALL=C
records=("$dist"/person_*.buildinfo)
[[ -f ${records[0]} && ${#records[@]} == 1 ]] || fail "no one person_*.buildinfo in $dist"
record=${records[0]}
record_name=${record##*/}
version=${record_name#person_}
name=person-${version%%_*}

work=$(mktemp -d)
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; chmod -R u+w "$work"; rm -rf "$work"' EXIT
signing_copy "$2" "$work/gnupg"
# The release key as the maintainers publish it, which rebuild checks the
# signature by.
gpg --batch --armor --export "$PERSON_SIGNING_KEY" >"$work/person-release.asc"
export PERSON_RELEASE_KEY=$work/person-release.asc
# resum: SHA256SUMS of the files it lists made again; resign KEY: its
# signature by KEY made again.
resum() { awk '{ print $2 }' SHA256SUMS | xargs sha256sum -- >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS; }
resign() { gpg --batch --yes --quiet --local-user "$1" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS; }

# The lines of the record's field $1, less their leading space.
field_lines() { record_field "$record" "$1"; }
depends=$(field_lines Installed-Build-Depends | sed 's/,$//')

# Each checksum field of deb-buildinfo(5), each line "SUM SIZE FILE".
sums_by() {
    (cd "$dist" && for file in *; do
        case $file in SHA256SUMS | SHA256SUMS.asc | *.buildinfo | *.cdx.json) continue ;; esac
        sum=$("$1" <"$file")
        echo "${sum%% *} $(stat -c %s "$file") $file"
    done)
}
for checksum in Md5:md5sum:MD5 Sha1:sha1sum:SHA-1 Sha256:sha256sum:SHA-256; do
    IFS=: read -r field program label <<<"$checksum"
    expect "the record's Checksums-$field gives the $label and size of the source and of every package" \
        same "$(sums_by "$program")" "$(field_lines "Checksums-$field")"
done

# The environment that changes the build is recorded as the release was
# given it: the record of the release's own package builds, made again with
# and without CXX, CXXFLAGS and LDFLAGS. dpkg-genbuildinfo sorts the names
# and escapes a double quote; the flags of dpkg-buildflags' configuration
# (DEB_*) are this machine's.
builds=("$(dirname "$dist")"/packages/*.build)
[[ -d ${builds[0]} ]] || fail "no package builds of the release beside $dist (packages/*.build)"
release_files=()
for file in "$dist"/*; do
    case ${file##*/} in SHA256SUMS | SHA256SUMS.asc | *.buildinfo | *.cdx.json) continue ;; esac
    release_files+=("$file")
done
environment_of() {
    env "$@" bash "$root/packaging/buildinfo" "${version%%_*}" "${builds[@]}" -- "${release_files[@]}" \
        >"$work/environment.buildinfo" || return 1
    record=$work/environment.buildinfo field_lines Environment | grep -v '^DEB_'
}
epoch=$(record_epoch "$record" || true)
expect "the record's Environment has SOURCE_DATE_EPOCH" test -n "$epoch"
expect "the record's Build-Date is SOURCE_DATE_EPOCH's, not the clock's" \
    same "$(date -u -d "@$epoch" '+%a, %d %b %Y %T %z')" "$(sed -n 's/^Build-Date: //p' "$record")"
expect "a build given CXX, CXXFLAGS and LDFLAGS records them" \
    same "CXX=\"g++\"
CXXFLAGS=\"-O1 -DNAME=\\\"x y\\\"\"
LC_ALL=\"C\"
LDFLAGS=\"-Wl,-O1\"
SOURCE_DATE_EPOCH=\"$epoch\"" \
    "$(environment_of SOURCE_DATE_EPOCH="$epoch" CXX=g++ CXXFLAGS='-O1 -DNAME="x y"' LDFLAGS=-Wl,-O1)"
expect "a build given none of them records none" \
    same "LC_ALL=\"C\"
SOURCE_DATE_EPOCH=\"$epoch\"" "$(environment_of -u CXX -u CXXFLAGS -u LDFLAGS SOURCE_DATE_EPOCH="$epoch")"

# The package of the file a program on PATH finally is, at its version.
recorded() { grep -qxF "$1 (= $(package_field "$1" '${Version}'))" <<<"$depends"; }
owner_of() { dpkg -S "$(realpath "$(command -v "$1")")" | sed 's/:.*//'; }
for program in g++ aarch64-linux-gnu-g++ ld.lld aarch64-linux-gnu-ld cmake ninja jq rpmbuild dpkg-deb; do
    package=$(owner_of "$program")
    expect "the record names $package, of $program, at its installed version" recorded "$package"
done
# The packages of the links on the way to a program, each a package the
# build needs (g++-aarch64-linux-gnu holds the link to g++-12's program).
on_the_way() {
    local path link
    path=$(command -v "$1")
    while [[ -L $path ]]; do
        dpkg -S "$path" 2>/dev/null | sed 's/:.*//' || dpkg -S "$(realpath -s "${path/#\/usr/}")" 2>/dev/null | sed 's/:.*//'
        link=$(readlink "$path")
        [[ $link == /* ]] || link=$(dirname "$path")/$link
        path=$link
    done
}
for program in aarch64-linux-gnu-g++ ld.lld; do
    for package in $(on_the_way "$program" | sort -u); do
        expect "the record names $package, of a link on the way to $program, at its installed version" \
            recorded "$package"
    done
done
expect "the record names each package once, without this machine's architecture" \
    same "" "$(sed 's/ .*//' <<<"$depends" | grep -E ":$(dpkg --print-architecture)\$|^\$"
        sed 's/ .*//' <<<"$depends" | sort | uniq -d)"
# The headers the program includes, as each compiler finds them in the
# source tarball's own files: the packages that hold them are recorded.
tar -C "$work" -xzf "$dist/$name.tar.gz" "$name/main.cpp" "$name/person.hpp"
for compiler in g++ aarch64-linux-gnu-g++; do
    for package in $("$compiler" -std=c++20 -M "$work/$name/main.cpp" | tr -d '\\' | tr ' ' '\n' |
        grep '^/usr/' | xargs realpath | sort -u | xargs dpkg -S | sed 's/: .*//; s/, /\n/g' |
        sed 's/:.*//' | sort -u); do
        expect "the record names $package, of a header $compiler includes, at its installed version" \
            recorded "$package"
    done
done
for package in $(jq -r '.components[].properties[]? | select(.name == "debian:binary-package") | .value
    | sub(" .*"; "")' "$dist"/person-*.cdx.json | sort -u); do
    expect "the record names $package, linked in, at its installed version" recorded "$package"
done

# A copy of the release whose record, or tarball, is changed by the
# command $1 (run in the copy); rebuild must fail, naming each of the
# following texts, and build nothing.
refused() {
    local change=$1 copy text
    shift
    copy=$(mktemp -d "$work/copy.XXXXXX")
    cp "$dist"/* "$copy/"
    (cd "$copy" && eval "$change")
    fails_saying "$1" bash "$root/packaging/rebuild" "$copy/$record_name" || return 1
    not grep -q 'making .* again' <<<"$last_output" || { complain "rebuild went on to build"; return 1; }
    for text in "${@:2}"; do
        grep -qF -- "$text" <<<"$last_output" || { complain "no '$text' in: $last_output"; return 1; }
    done
}
lld=$(grep '^lld-[0-9]* (= ' <<<"$depends" | head -n 1)
expect "the record names the lld of the amd64 link" test -n "$lld"
lld_package=${lld%% *}
lld_version=$(sed 's/.*(= \(.*\))$/\1/' <<<"$lld")
fake="s/^ $lld_package (= [^)]*)/ $lld_package (= ${lld_version}~old)/"
missing="/^Installed-Build-Depends:/a\\ person-no-such-package (= 1.0),"
expect "a faked version of $lld_package is named" refused "sed -i '$fake' $record_name" \
    "rebuild: $lld_package: recorded ${lld_version}~old, installed $lld_version"
expect "a package that is not installed is named" refused "sed -i '$missing' $record_name" \
    "rebuild: person-no-such-package: recorded 1.0, not installed"
expect "every difference is named, not the first alone" \
    refused "sed -i -e '$fake' -e '$missing' $record_name" \
    "$lld_package: recorded ${lld_version}~old" "person-no-such-package: recorded 1.0" "in 2 point(s)"
expect "another build architecture is named" \
    refused "sed -i 's/^Build-Architecture: .*/Build-Architecture: s390x/' $record_name" \
    "Build-Architecture: recorded s390x, this machine $(dpkg --print-architecture)"
expect "a changed source tarball, summed and signed again, is refused" \
    refused "printf '\\0' >>$name.tar.gz && resum && resign $PERSON_SIGNING_KEY" "$name.tar.gz: recorded checksum"
deb=${name/-/_}_amd64.deb
# The release folder: each fault refused before anything is built.
other=$(gpg --batch --quiet --passphrase '' --quick-generate-key "someone else <someone-else@person.invalid>" \
    ed25519 sign never 2>/dev/null &&
    gpg --batch --with-colons --list-secret-keys someone-else@person.invalid | awk -F: '$1 == "fpr" { print $10; exit }')
cut="truncate -s \$((\$(stat -c %s $deb) / 2)) $deb"
expect "a release folder whose .deb is cut short is refused, naming it" \
    refused "$cut" "/$deb does not have the sum SHA256SUMS gives it"
expect "one whose sums are made again but not signed is refused" \
    refused "$cut && resum" "SHA256SUMS.asc is not a good signature of its SHA256SUMS by the key of $PERSON_RELEASE_KEY"
expect "one signed by another key is refused" \
    refused "$cut && resum && resign $other" "SHA256SUMS.asc is not a good signature of its SHA256SUMS"
expect "one without a file that SHA256SUMS lists is refused, naming it" \
    refused "rm $deb" "has no $deb, which SHA256SUMS lists"
expect "one with a file that SHA256SUMS does not list is refused, naming it" \
    refused "echo more >more" "holds more, which SHA256SUMS does not list"

# made_again_by CHANGE STATUS LINE TEXT...: packaging/rebuild of a copy of the
# release, with a cmake first on PATH whose release workflow makes the
# release's own files, changed by the command CHANGE (run among them) and
# summed again, as another toolchain would: rebuild exits STATUS, printing
# the line LINE and each TEXT.
mkdir "$work/toolchain"
cat >"$work/toolchain/cmake" <<'EOF'
#!/bin/sh
[ "$*" = "--workflow --preset dist" ] || exec "$REAL_CMAKE" "$@"
mkdir -p build/dist/files && cd build/dist/files && cp "$FAKE_RELEASE"/* . &&
    rm SHA256SUMS SHA256SUMS.asc && eval "$FAKE_CHANGE" && sha256sum -- * >../SHA256SUMS && mv ../SHA256SUMS .
EOF
chmod +x "$work/toolchain/cmake"
made_again_by() {
    local change=$1 expected=$2 copy text
    shift 2
    copy=$(mktemp -d "$work/copy.XXXXXX")
    cp "$dist"/* "$copy/"
    exits_saying "$expected" "$1" env PATH="$work/toolchain:$PATH" REAL_CMAKE="$(command -v cmake)" \
        FAKE_RELEASE="$dist" FAKE_CHANGE="$change" TMPDIR="$work" bash "$root/packaging/rebuild" "$copy/$record_name" ||
        return 1
    for text in "${@:2}"; do
        grep -qF -- "$text" <<<"$last_output" || { complain "no '$text' in: $last_output"; return 1; }
    done
}
expect "a release made again the same passes" made_again_by true 0 "rebuild: $name made again, the same SHA256SUMS:"
expect "a release made again whose .deb differs fails, naming the .deb" \
    made_again_by "printf '\\0' >>$deb" 1 "rebuild: the release made again differs:" \
        "rebuild: SHA256SUMS differs" "  $deb"
# A dpkg-query that says libc-bin awaits its triggers, as while another
# apt runs: installed all the same.
mkdir "$work/triggers"
cat >"$work/triggers/dpkg-query" <<'EOF'
#!/bin/sh
case "$*" in *'${db:Status-Status}'*' libc-bin') printf 'libc-bin\ttriggers-pending %s\n' "$("$REAL_DPKG_QUERY" -W -f='${Version}' libc-bin)" ;;
*) exec "$REAL_DPKG_QUERY" "$@" ;; esac
EOF
chmod +x "$work/triggers/dpkg-query"
triggers_pending() {
    REAL_DPKG_QUERY=$(command -v dpkg-query) PATH="$work/triggers:$PATH" \
        made_again_by true 0 "rebuild: $name made again, the same SHA256SUMS:"
}
expect "a package whose triggers are pending counts as installed" triggers_pending
expect "a release made again with one file more fails, naming it" \
    made_again_by "echo more >more" 1 "rebuild: the release made again differs:" \
        "rebuild: SHA256SUMS differs" "  more"

present=$(cd "$dist" && find . -maxdepth 1 -type f ! -name SHA256SUMS ! -name SHA256SUMS.asc -printf '%P\n' | sort)
expect "SHA256SUMS sums exactly the files beside it, but the signature" \
    same "$present" "$(awk '{ print $2 }' "$dist/SHA256SUMS" | sort)"

# The second place, and who builds there.
# The release made again in it takes about twelve times the release's own
# size (40 MB for a release of 3.5 MB): a tmpfs with less than twice that
# free fails the run, naming both, rather than the build part way.
parent=/dev/shm
if [[ -d $parent && -w $parent ]]; then
    needed=$((24 * $(du -sk "$dist" | cut -f1) / 1024))
    available=$(($(df --output=avail -k "$parent" | tail -n 1) / 1024))
    ((available >= needed)) ||
        fail "$parent has $available MB free; the release made again there needs $needed MB (free some, or mount a larger tmpfs)"
else
    parent=${TMPDIR:-/tmp}
fi
second=$(mktemp -d "$parent/person rebuild.XXXXXX")
trap 'chmod -R u+w "$work" "$second"; rm -rf "$work" "$second"' EXIT
mkdir "$second/release" "$second/home" "$second/tmp" "$second/locale" "$second/tools" "$second/key"
cp "$dist"/* "$second/release/"
# What the other user runs, and the key, where that user can read them.
cp -r "$root/packaging" "$root/lib" "$second/tools/"
cp "$PERSON_RELEASE_KEY" "$second/key/"
if ((EUID == 0)); then
    chown -R 65534:65534 "$second"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
    who="nobody"
elif unshare --map-root-user true 2>/dev/null; then
    as=(unshare --map-root-user --)
    who="root in a user namespace"
else
    fail "cannot build as another user (not root, no user namespaces)"
fi
localedef -i fr_FR -f UTF-8 "$second/locale/fr_FR.UTF-8" ||
    fail "cannot make the fr_FR.UTF-8 locale (apt-get install locales)"
chmod -R a+rX "$second/locale"
language=(LOCPATH="$second/locale" LANG=fr_FR.UTF-8 LC_ALL=fr_FR.UTF-8)
expect "the second place's language is French, and this one's is not" \
    test "$(env "${language[@]}" date -u -d @0 +%A)" = jeudi -a "$(date -u -d @0 +%A)" != jeudi

echo "rebuild_test.sh: making $name again from its record in $second, as $who, under umask 0002, in French"
if "${as[@]}" env -i PATH="$PATH" HOME="$second/home" TMPDIR="$second/tmp" CI="${CI:-}" TZ=XYZ-13:45 \
    "${language[@]}" CMAKE_BUILD_PARALLEL_LEVEL=3 PERSON_RELEASE_KEY="$second/key/person-release.asc" \
    bash -c 'umask 0002 && bash "$1" "$2"' - "$second/tools/packaging/rebuild" "$second/release/$record_name" \
    >"$work/rebuild.log" 2>&1 </dev/null; then
    rebuilt=0
else
    rebuilt=1
    tail -n 40 "$work/rebuild.log" >&2
fi
expect "the release made again from its record has the same SHA256SUMS" test "$rebuilt" = 0

finish
