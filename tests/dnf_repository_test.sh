#!/usr/bin/env bash
# The dnf repository (packaging/dnf-repository) as a user gets it, for
# x86_64 and aarch64 (dnf --forcearch): in an empty root (dnf --installroot),
# with the repository's person.repo (gpgcheck=1, repo_gpgcheck=1) and
# skip_if_unavailable=False, person installed from the earlier version's
# repository (tests/earlier-release), upgraded from this release's, run
# (the aarch64 program by qemu-aarch64) and removed; refused, with the
# installed version as it was, an edited repomd.xml, a repomd.xml signed by
# another key, an unsigned rpm, an rpm signed by another key and a changed
# rpm; two releases of the same day published one after the other into
# one folder, the second dated a second after the first and brought by dnf
# upgrade --refresh. On this machine: the rpms are the release's, signed by the key at the
# release's time, every file has that time, and two runs give the same bytes.
# Usage: tests/dnf_repository_test.sh DIST_DIR KEY_HOME (as root: dnf)
# May change: a temporary folder.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export LC_ALL=C TZ=UTC
(($# == 2)) || usage "DIST_DIR KEY_HOME"
dist=$(realpath -e "$1")
((EUID == 0)) || fail "needs root (dnf --installroot)"
command -v dnf >/dev/null || fail "dnf is not installed (package dnf)"

work=$(mktemp -d)
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
signing_copy "$2" "$work/gnupg"
mkdir "$work/refused"
read -r version release < <(rpm -qp --qf '%{VERSION} %{RELEASE}\n' "$dist"/person-*.x86_64.rpm)
earlier=$version~earlier-$release
version=$version-$release
epoch=$(dist_epoch "$dist")
published=$work/published
export PERSON_REPOSITORY_URL=file://$published

bash tests/earlier-release "$dist" "$work/earlier-release"
bash packaging/dnf-repository "$work/earlier" "$work/earlier-release" >/dev/null
bash packaging/dnf-repository "$work/current" "$dist" "$work/earlier-release"
# A second later, so that what is taken from the clock differs.
sleep 1
bash packaging/dnf-repository "$work/again" "$dist" "$work/earlier-release" >/dev/null

expect "two runs give the same files, times and bytes" same "$(tree_listing "$work/current")" "$(tree_listing "$work/again")"
expect "every file and folder has the release's time" \
    same "$epoch" "$(find "$work/current" -printf '%Ts\n' | sort -u)"
expect "the repository file asks for both checks, at its address" same "[person]
name=person
baseurl=$PERSON_REPOSITORY_URL/\$basearch
enabled=1
gpgcheck=1
repo_gpgcheck=1
gpgkey=$PERSON_REPOSITORY_URL/person-release.asc" "$(<"$work/current/person.repo")"
rpmkeys --dbpath "$work/rpmdb" --import "$work/current/person-release.asc"
gpg --batch --export "$PERSON_SIGNING_KEY" >"$work/release.gpg"
key_id=${PERSON_SIGNING_KEY: -16}
key_id=${key_id,,}
# The program and the payload of an rpm, for comparison.
program_of() { rpm2cpio "$1" | cpio -i --quiet --to-stdout ./usr/bin/person; }
for machine in x86_64 aarch64; do
    signed=$work/current/$machine/person-$version.$machine.rpm
    expect "the $machine rpm is signed by the key, as rpm checks it" \
        same "$signed: digests signatures OK" "$(rpmkeys --dbpath "$work/rpmdb" --checksig "$signed")"
    expect "the $machine rpm's signature is of the release's time" \
        same "EdDSA/SHA512, $(date -d "@$epoch" '+%a %b %d %H:%M:%S %Y'), Key ID $key_id" \
        "$(rpm -qp --qf '%|DSAHEADER?{%{DSAHEADER:pgpsig}}:{%{RSAHEADER:pgpsig}}|' "$signed" 2>/dev/null)"
    expect "the $machine rpm holds the release's program" \
        cmp -s <(program_of "$dist/person-$version.$machine.rpm") <(program_of "$signed")
    expect "the $machine repomd.xml is signed by the key" \
        gpgv --quiet --keyring "$work/release.gpg" \
        "$work/current/$machine/repodata/repomd.xml.asc" "$work/current/$machine/repodata/repomd.xml" 2>/dev/null
    expect "the $machine repository lists both versions" same "person-$version.$machine.rpm
person-$earlier.$machine.rpm" "$(gzip -dc "$work/current/$machine"/repodata/*-primary.xml.gz |
        sed -n 's/.*<location href="\([^"]*\)".*/\1/p' | sort)"
done

# Another key, to sign with.
other=$(gpg --batch --quiet --passphrase '' --faked-system-time "$((epoch - 86400))!" \
    --quick-generate-key "someone else <someone-else@person.invalid>" ed25519 sign never 2>/dev/null &&
    gpg --batch --with-colons --list-secret-keys someone-else@person.invalid 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
OTHER_KEY=$other refused_releases "$work/refused" packaging/dnf-repository "$dist"
# A release that holds an rpm of a machine the repository has not: person
# for s390x, empty, made by rpmbuild, summed and signed with the rest.
cp -r "$dist" "$work/other-machine"
mkdir "$work/rpm-s390x"
printf '%s\n' "Name: person" "Version: ${version%-*}" "Release: ${version##*-}" "Summary: s390x" "License: MIT" \
    "%description" "s390x" "%files" >"$work/rpm-s390x/person.spec"
rpmbuild --quiet -bb --target s390x --define "_topdir $work/rpm-s390x" "$work/rpm-s390x/person.spec" >/dev/null 2>&1 ||
    fail "rpmbuild cannot make an rpm for s390x"
cp "$work"/rpm-s390x/RPMS/s390x/*.rpm "$work/other-machine/person-$version.s390x.rpm"
resigned "$work/other-machine" "person-$version.s390x.rpm"
expect "packaging/dnf-repository refuses an rpm of another machine, naming it" \
    fails_saying "person-$version.s390x.rpm is person for s390x, not person for one of x86_64 aarch64" \
    bash packaging/dnf-repository "$work/refused/out" "$work/other-machine"
mkdir "$work/kept"
keeps_what_was_there "$work/kept" packaging/dnf-repository "$work/earlier" "$work/current" \
    "person-$version.x86_64.rpm" "is not a whole rpm: its digests do not hold" "$dist" "$work/earlier-release"
for case in "-sbo:.rpm is not signed by $PERSON_SIGNING_KEY as rpm checks it" \
    "--detach-sign:repomd.xml.asc of x86_64 does not verify"; do
    OTHER_KEY=$other signed_wrongly "$work/kept" packaging/dnf-repository "$work/earlier" "$dist" \
        "${case%%:*}" "${case#*:}"
done
sign_repomd() { # sign_repomd FOLDER KEY
    rm -f "$1/repodata/repomd.xml.asc"
    gpg --batch --quiet --faked-system-time "$epoch!" --local-user "$2" --armor --detach-sign \
        --output "$1/repodata/repomd.xml.asc" "$1/repodata/repomd.xml" 2>/dev/null
}
# remade FAULT: FAULT's repodata made again over its rpms and signed by the key,
# as a repository whose rpms alone are wrong.
remade() {
    local machine
    for machine in x86_64 aarch64; do
        rm -rf "$work/$1/$machine/repodata"
        createrepo_c --quiet --revision "$epoch" --set-timestamp-to-revision --general-compress-type=gz \
            --no-database "$work/$1/$machine"
        sign_repomd "$work/$1/$machine" "$PERSON_SIGNING_KEY"
    done
}
for fault in edited-repomd other-key unsigned-rpm other-key-rpm changed-rpm; do
    cp -a "$work/current" "$work/$fault"
done
for machine in x86_64 aarch64; do
    sed -i 's|<revision>|<revision>1|' "$work/edited-repomd/$machine/repodata/repomd.xml"
    sign_repomd "$work/other-key/$machine" "$other"
    cp "$dist/person-$version.$machine.rpm" "$work/unsigned-rpm/$machine/"
    cp "$dist/person-$version.$machine.rpm" "$work/other-key-rpm/$machine/"
    rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $other" \
        "$work/other-key-rpm/$machine/person-$version.$machine.rpm" >/dev/null 2>&1
    printf '\0' >>"$work/changed-rpm/$machine/person-$version.$machine.rpm"
done
remade unsigned-rpm
remade other-key-rpm
# An older repository in OUT that the key did not sign is not published over.
cp -a "$work/other-key" "$work/kept/over-other-key"
expect "packaging/dnf-repository refuses an OUT whose repository another key signed, and keeps it" \
    fails_saying "holds a repository whose repomd.xml is not signed by $PERSON_SIGNING_KEY: not publishing over it" \
    bash packaging/dnf-repository "$work/kept/over-other-key" "$dist"
expect "that repository is as it was" same "$(tree_listing "$work/other-key")" "$(tree_listing "$work/kept/over-other-key")"

publish() {
    rm -rf "$published"
    cp -a "$work/$1" "$published"
}
for machine in x86_64 aarch64; do
    root=$work/root-$machine
    mkdir -p "$root/etc/yum.repos.d"
    publish earlier
    cp "$published/person.repo" "$root/etc/yum.repos.d/"
    # in_dnf ARGUMENTS...: dnf on the root, its output on standard output.
    in_dnf() {
        dnf -y --installroot="$root" --forcearch="$machine" --releasever=1 --noplugins \
            --setopt=reposdir="$root/etc/yum.repos.d" --setopt=cachedir="$root/var/cache/dnf" \
            --setopt=skip_if_unavailable=False "$@" 2>&1
    }
    installed() { rpm --root "$root" -q --qf '%{VERSION}-%{RELEASE}' person 2>&1; }
    # quietly COMMAND...: COMMAND's output shown only when it fails.
    quietly() {
        local output
        output=$("$@") || { echo "$output" | tail -n 3 >&2 && return 1; }
    }
    expect "$machine: dnf install person installs the earlier version" quietly in_dnf -q install person
    expect "$machine: the earlier version is installed" same "$earlier" "$(installed)"

    # refused FAULT TEXT: dnf upgrade from the repository FAULT fails, naming
    # TEXT (an extended regular expression), the earlier version kept.
    refused() {
        publish "$1"
        fails_saying "" in_dnf --refresh upgrade person || return 1
        grep -qE -- "$2" <<<"$last_output" || { tail -n 5 <<<"$last_output" >&2 && return 1; }
        same "$earlier" "$(installed)"
    }
    expect "$machine: an edited repomd.xml is refused" refused edited-repomd 'repomd.xml GPG signature verification error: Bad GPG signature'
    expect "$machine: a repomd.xml signed by another key is refused" refused other-key 'repomd.xml GPG signature verification error: Bad GPG signature'
    expect "$machine: an unsigned rpm is refused" refused unsigned-rpm "Package person-$version.$machine.rpm is not signed"
    expect "$machine: an rpm signed by another key is refused" refused other-key-rpm "key URLs are configured for this repository.. Failing package is: person-$version.$machine\$"
    expect "$machine: a changed rpm is refused" refused changed-rpm "Package .person-$version.$machine. from local repository .person. has incorrect checksum"

    publish current
    expect "$machine: dnf upgrade brings this release" quietly in_dnf -q --refresh upgrade person
    expect "$machine: this release is installed" same "$version" "$(installed)"
    if [[ $machine == x86_64 ]]; then
        expect "$machine: person prints the two lines in the root, status 0" \
            prints_the_two_lines alone_in_root "$root" /usr/bin/person
    else
        expect "$machine: person prints the two lines under qemu-aarch64, status 0" \
            prints_the_two_lines qemu-aarch64 "$root/usr/bin/person"
    fi
    expect "$machine: the installed program is the release's" \
        cmp -s "$root/usr/bin/person" <(program_of "$dist/person-$version.$machine.rpm")
    expect "$machine: dnf remove person removes it" quietly in_dnf -q remove person
    expect "$machine: person is not installed" same "package person is not installed" "$(installed)"
    expect "$machine: no program is left" test ! -e "$root/usr/bin/person"
done

# Two releases of the same day, published one after the other into one
# folder: the second's revision a second after the first's, and dnf
# upgrade --refresh brings it.
machine=x86_64 root=$work/root-same-day
mkdir -p "$root/etc/yum.repos.d"
bash tests/earlier-release "$dist" "$work/same-day-release" 0
rm -rf "$published"
bash packaging/dnf-repository "$published" "$work/same-day-release" >/dev/null
cp "$published/person.repo" "$root/etc/yum.repos.d/"
revision() { sed -n 's|.*<revision>\([0-9]*\)</revision>.*|\1|p' "$published/x86_64/repodata/repomd.xml"; }
first=$(revision)
expect "dnf install person installs the earlier version of the same day" quietly in_dnf -q install person
bash packaging/dnf-repository "$published" "$dist" "$work/same-day-release" >/dev/null
expect "the second publication of the day has the revision a second after the first" same "$((first + 1))" "$(revision)"
expect "dnf upgrade --refresh brings this release" quietly in_dnf -q --refresh upgrade person
expect "this release is installed" same "$version" "$(installed)"

finish
