#!/usr/bin/env bash
# The apt repository (packaging/apt-repository) as a user of Debian SUITE
# gets it: in the minimal root of ROOT_TARBALL (.ci/root-tarball), the
# repository added by a sources file with Signed-By over file:, person
# installed from the earlier version's repository (tests/earlier-release),
# run, upgraded from this release's, and removed; refused, with the
# installed version as it was, an edited InRelease, another key's
# signatures (even with that key in trusted.gpg.d), a Packages or a .deb
# that does not match its hash. On this machine: each list holds exactly the
# packages of its architecture, the Release file is dated by the release
# and has no Valid-Until, InRelease and Release.gpg verify, every file has
# the release's time, and two runs give the same bytes.
# Usage: tests/apt_repository_test.sh SUITE ROOT_TARBALL DIST_DIR KEY_HOME (as root)
# Then the README's commands as they stand, in a root of their own, the
# repository served over http from 127.0.0.1 for the README's HOST.
# May change: build/roots/SUITE-apt and SUITE-apt-readme, which it makes and
# removes, and a temporary folder; it serves that folder on a free port of
# 127.0.0.1 while it runs.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
source .ci/root.sh
export LC_ALL=C TZ=UTC
(($# == 4)) || usage "SUITE ROOT_TARBALL DIST_DIR KEY_HOME"
suite=$1
tarball=$(realpath -e "$2")
dist=$(realpath -e "$3")
((EUID == 0)) || fail "needs root (chroot)"

work=$(mktemp -d)
root=$PWD/build/roots/$suite-apt
readme_root=$PWD/build/roots/$suite-apt-readme
server=
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; [[ -z $server ]] || kill "$server" 2>/dev/null
    remove_root "$root"; remove_root "$readme_root"; rm -rf "$work"' EXIT
signing_copy "$4" "$work/gnupg"
mkdir "$work/refused"
version=$(dpkg-deb -f "$dist"/person_*_amd64.deb Version)
earlier=$version~earlier
epoch=$(dist_epoch "$dist")

bash tests/earlier-release "$dist" "$work/earlier-release"
bash packaging/apt-repository "$work/earlier" "$work/earlier-release"
bash packaging/apt-repository "$work/current" "$dist" "$work/earlier-release"
# A second later, so that what is taken from the clock differs.
sleep 1
bash packaging/apt-repository "$work/again" "$dist" "$work/earlier-release" >/dev/null

expect "two runs give the same files, times and bytes" same "$(tree_listing "$work/current")" "$(tree_listing "$work/again")"
expect "every file and folder has the release's time" \
    same "$epoch" "$(find "$work/current" -printf '%Ts\n' | sort -u)"

# The fields by which apt picks a package, for each list.
entries() { grep -E '^(Package|Version|Architecture|Filename):' "$work/current/dists/stable/main/binary-$1/Packages"; }
for architecture in amd64 arm64; do
    expect "the $architecture list holds both versions for $architecture alone" same "Package: person
Architecture: $architecture
Version: $version
Filename: pool/main/p/person/person_${version}_$architecture.deb
Package: person
Architecture: $architecture
Version: $earlier
Filename: pool/main/p/person/person_${earlier}_$architecture.deb" "$(entries "$architecture")"
    expect "the $architecture Packages.gz is its Packages" \
        cmp -s <(gzip -dc "$work/current/dists/stable/main/binary-$architecture/Packages.gz") \
        "$work/current/dists/stable/main/binary-$architecture/Packages"
    expect "the pool's $architecture package is the release's" \
        cmp -s "$dist/person_${version}_$architecture.deb" "$work/current/pool/main/p/person/person_${version}_$architecture.deb"
done
release=$work/current/dists/stable/Release
expect "the Release file is dated by the release" \
    same "Date: $(date -d "@$epoch" '+%a, %d %b %Y %H:%M:%S') UTC" "$(grep '^Date:' "$release")"
expect "the Release file has no Valid-Until" not grep -q '^Valid-Until:' "$release"
expect "the Release file names the suite, component and architectures" same "Architectures: amd64 arm64
Components: main
Suite: stable" "$(grep -E '^(Architectures|Components|Suite):' "$release")"
gpg --batch --export "$PERSON_SIGNING_KEY" >"$work/release.gpg"
expect "InRelease is the Release file, signed by the key" \
    cmp -s "$release" <(gpgv --keyring "$work/release.gpg" --output - "$work/current/dists/stable/InRelease" 2>/dev/null)
expect "Release.gpg is a signature of the Release file by the key" \
    gpgv --quiet --keyring "$work/release.gpg" "$release.gpg" "$release" 2>/dev/null
expect "the key file is the release key" \
    same "$PERSON_SIGNING_KEY" "$(gpg --batch --with-colons --show-keys "$work/current/person-release.asc" | awk -F: '$1 == "fpr" { print $10; exit }')"

# Another key, to sign a repository with.
other=$(gpg --batch --quiet --passphrase '' --faked-system-time "$((epoch - 86400))!" \
    --quick-generate-key "someone else <someone-else@person.invalid>" ed25519 sign never 2>/dev/null &&
    gpg --batch --with-colons --list-secret-keys someone-else@person.invalid 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
gpg --batch --armor --export "$other" >"$work/other.asc"
OTHER_KEY=$other refused_releases "$work/refused" packaging/apt-repository "$dist"
# A release that holds a .deb of an architecture the repository has not:
# one of s390x, summed and signed with the rest.
cp -r "$dist" "$work/other-architecture"
dpkg-deb -R "$dist/person_${version}_amd64.deb" "$work/deb-s390x"
sed -i 's/^Architecture: .*/Architecture: s390x/' "$work/deb-s390x/DEBIAN/control"
dpkg-deb --root-owner-group -Zgzip -b "$work/deb-s390x" "$work/other-architecture/person_${version}_s390x.deb" >/dev/null
resigned "$work/other-architecture" "person_${version}_s390x.deb"
expect "packaging/apt-repository refuses a .deb of another architecture, naming it" \
    fails_saying "person_${version}_s390x.deb is person for s390x, not person for one of amd64 arm64" \
    bash packaging/apt-repository "$work/refused/out" "$work/other-architecture"
mkdir "$work/kept"
keeps_what_was_there "$work/kept" packaging/apt-repository "$work/earlier" "$work/current" \
    "person_${version}_amd64.deb" "is not a whole .deb" "$dist" "$work/earlier-release"
for case in "--clearsign:InRelease is not the Release file signed by the key" \
    "--detach-sign:Release.gpg is not a signature of the Release file by the key"; do
    OTHER_KEY=$other signed_wrongly "$work/kept" packaging/apt-repository "$work/earlier" "$dist" \
        "${case%%:*}" "${case#*:}"
done
# A key made now, after the release's time, which it cannot sign at.
now=$(gpg --batch --quiet --passphrase '' --quick-generate-key "made now <now@person.invalid>" ed25519 sign never 2>/dev/null &&
    gpg --batch --with-colons --list-secret-keys now@person.invalid 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
cp -r "$dist" "$work/signed-now"
rm "$work/signed-now/SHA256SUMS.asc"
# Signed by gpg at the clock's time: packaging/sign would refuse that key too.
gpg --batch --quiet --local-user "$now" --armor --detach-sign --output "$work/signed-now/SHA256SUMS.asc" \
    "$work/signed-now/SHA256SUMS"
expect "a key made after the release's time refuses to sign its repository, saying so" \
    fails_saying "after the release's time $(date -d "@$epoch" '+%F %T') UTC: it cannot sign at that time" \
    env PERSON_SIGNING_KEY="$now" bash packaging/apt-repository "$work/now" "$work/signed-now"
resign() { # resign REPOSITORY KEY: InRelease and Release.gpg signed by KEY
    rm -f "$1/dists/stable/InRelease" "$1/dists/stable/Release.gpg"
    gpg --batch --quiet --local-user "$2" --clearsign --output "$1/dists/stable/InRelease" "$1/dists/stable/Release"
    gpg --batch --quiet --local-user "$2" --armor --detach-sign --output "$1/dists/stable/Release.gpg" "$1/dists/stable/Release"
}
# The faults, each a copy of this release's repository.
for fault in edited-inrelease other-key packages deb; do
    cp -a "$work/current" "$work/$fault"
done
sed -i 's/^Label: person$/Label: persons/' "$work/edited-inrelease/dists/stable/InRelease"
resign "$work/other-key" "$other"
for list in "$work"/packages/dists/stable/main/binary-*; do
    sed -i 's/^Priority: optional$/Priority: required/' "$list/Packages"
    gzip -9 -n -c "$list/Packages" >"$list/Packages.gz"
done
printf '\0' >>"$work/deb/pool/main/p/person/person_${version}_amd64.deb"
# An older repository in OUT that the key did not sign is not published over.
cp -a "$work/other-key" "$work/kept/over-other-key"
expect "packaging/apt-repository refuses an OUT whose repository another key signed, and keeps it" \
    fails_saying "holds a repository whose InRelease is not signed by $PERSON_SIGNING_KEY: not publishing over it" \
    bash packaging/apt-repository "$work/kept/over-other-key" "$dist"
expect "that repository is as it was" same "$(tree_listing "$work/other-key")" "$(tree_listing "$work/kept/over-other-key")"

# The user's side, in the root: the key, its fingerprint checked, and the
# sources file. Nothing else is a source: person needs no other package.
unpack_root "$tarball" "$root"
rm -f "$root"/etc/apt/sources.list "$root"/etc/apt/sources.list.d/*
mkdir -p "$root/etc/apt/keyrings" "$root/srv"
cp "$work/current/person-release.asc" "$root/etc/apt/keyrings/person-release.asc"
cat >"$root/etc/apt/sources.list.d/person.sources" <<'EOF'
Types: deb
URIs: file:/srv/repository
Suites: stable
Components: main
Signed-By: /etc/apt/keyrings/person-release.asc
EOF
# publish REPOSITORY: what the root's file: URI now serves.
publish() {
    rm -rf "$root/srv/repository"
    cp -a "$work/$1" "$root/srv/repository"
}
# This machine's apt settings switch the date checks off; the user's are on.
apt_get="apt-get -q -o Acquire::Check-Date=true -o Acquire::Check-Valid-Until=true"
# in_apt_root SCRIPT: runs SCRIPT in the root; its output, on standard output.
in_apt_root() { in_root "$root" "$1" 2>&1; }
installed() { in_apt_root "dpkg-query -W -f '\${Version}' person"; }

publish earlier
expect "apt-get update --error-on=any takes the earlier repository" \
    in_apt_root "$apt_get update --error-on=any >/dev/null"
expect "apt-get install person installs the earlier version" \
    in_apt_root "$apt_get install -y person >/dev/null"
expect "the earlier version is installed" same "$earlier" "$(installed)"

# refused FAULT TEXT: the repository FAULT refused, naming TEXT (an
# extended regular expression), and the earlier version still installed
# after apt-get upgrade.
refused() {
    publish "$1"
    fails_saying "" in_apt_root "$apt_get update --error-on=any && $apt_get upgrade -y" || return 1
    grep -qE -- "$2" <<<"$last_output" || { tail -n 5 <<<"$last_output" >&2 && return 1; }
    same "$earlier" "$(installed)" || return 1
    # apt-get update's failure leaves the lists of the earlier repository.
    publish earlier
    in_apt_root "$apt_get update --error-on=any >/dev/null"
}
expect "an edited InRelease is refused" \
    refused edited-inrelease 'BADSIG [0-9A-F]{16} |Message has been manipulated'
cp "$work/other.asc" "$root/etc/apt/trusted.gpg.d/someone-else.asc"
expect "another key's signatures are refused, that key in trusted.gpg.d too" \
    refused other-key "NO_PUBKEY ${other: -16}\$|Missing key $other, which is needed"
rm "$root/etc/apt/trusted.gpg.d/someone-else.asc"
expect "a Packages that does not match the Release file's hash is refused" \
    refused packages '/binary-amd64/Packages(\.gz)?  Hash Sum mismatch'
expect "a .deb that does not match its list's hash is refused" \
    refused deb "/person_${version}_amd64\.deb  Hash Sum mismatch"

publish current
expect "apt-get upgrade brings this release" \
    in_apt_root "$apt_get update --error-on=any >/dev/null && $apt_get upgrade -y >/dev/null"
expect "this release is installed" same "$version" "$(installed)"
expect "person prints the two lines, status 0" prints_the_two_lines in_root "$root" person
expect "the installed program is the release's" \
    cmp -s "$root/usr/bin/person" <(dpkg-deb --fsys-tarfile "$dist/person_${version}_amd64.deb" | tar -xO ./usr/bin/person)
expect "apt-get remove person removes it" \
    in_apt_root "$apt_get remove -y person >/dev/null && ! dpkg-query -W -f '\${Status}' person 2>/dev/null | grep -q ' installed'"
expect "no program is left" test ! -e "$root/usr/bin/person"

# The README's commands, as a user of Debian $suite pastes them, as root, on
# a bare system (they install curl and gnupg; apt answers yes for the user
# and waits for another apt's lock): HOST is a web server on this machine
# that serves the repository, FINGERPRINT the release key's.
unpack_root "$tarball" "$readme_root"
printf '%s\n' 'APT::Get::Assume-Yes "true";' 'DPkg::Lock::Timeout "300";' >"$readme_root/etc/apt/apt.conf.d/99user-says-yes"
# Two releases of the same day, published one after the other into the
# served folder: first the earlier version alone, which the README's
# commands install, then this release beside it, which apt-get upgrade
# must bring through the web server (it answers by the files' times).
mkdir "$work/served"
bash tests/earlier-release "$dist" "$work/same-day-release" 0
bash packaging/apt-repository "$work/served/apt" "$work/same-day-release" >/dev/null
first=$(sed -n 's/^Date: //p' "$work/served/apt/dists/stable/Release")
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
/usr/bin/python3 -m http.server --bind 127.0.0.1 --directory "$work/served" "$port" >"$work/server.log" 2>&1 &
server=$!
for _ in $(seq 50); do
    /usr/bin/python3 -c 'import sys, urllib.request; urllib.request.urlopen(sys.argv[1])' \
        "http://127.0.0.1:$port/apt/person-release.asc" 2>/dev/null && break
    sleep 0.1
done
commands=$(marked_block README.md getting-apt)
commands=${commands//https:\/\/HOST/http://127.0.0.1:$port}
commands=${commands//FINGERPRINT/$PERSON_SIGNING_KEY}
expect "the README's commands install person from the repository" \
    in_root "$readme_root" "$commands >/dev/null"
expect "the earlier version of the same day" \
    same "$earlier" "$(in_root "$readme_root" "dpkg-query -W -f '\${Version}' person")"
bash packaging/apt-repository "$work/served/apt" "$dist" "$work/same-day-release" >/dev/null
expect "the second publication of the day is dated a second after the first" \
    same "$(date -d "@$(($(date -d "$first" +%s) + 1))" '+%a, %d %b %Y %H:%M:%S UTC')" \
    "$(sed -n 's/^Date: //p' "$work/served/apt/dists/stable/Release")"
expect "apt-get update and upgrade bring this release through the web server" \
    in_root "$readme_root" "apt-get update -qq --error-on=any && apt-get upgrade -y -qq >/dev/null"
expect "the version of this release" \
    same "$version" "$(in_root "$readme_root" "dpkg-query -W -f '\${Version}' person")"
expect "which prints the two lines, status 0" prints_the_two_lines in_root "$readme_root" person
expect "the README's commands stop at a key of another fingerprint, saying so" \
    fails_saying "person-release.asc is not the key $other: stop here" \
    in_root "$readme_root" "${commands//$PERSON_SIGNING_KEY/${other}} >/dev/null"

finish
