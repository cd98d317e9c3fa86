#!/usr/bin/env bash
# Checks the .rpm of ARCH in a release folder, as rpmbuild made it from the
# source tarball beside the .deb: its name, its header (name, version,
# release, architecture, licence, summary, packager, the changelog of every
# version in CHANGELOG.md, no dependency but rpmlib's, no folder but its
# own), its files with their flags, owners, modes and dates, the build date
# and host, no build path in it, the program run from the unpacked payload;
# on x86_64 an install into an empty root, a run there, rpm -V, an install
# without the documents, and the removal; and rpmlint with
# packaging/rpmlint.toml.
# Usage: rpm_test.sh DIST_DIR ARCH(x86_64|aarch64) [EMULATOR...]
# EMULATOR is the command that runs programs of another machine, such as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu".
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
# shellcheck source=SCRIPTDIR/../lib/debian.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/debian.sh"
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
(($# >= 2)) || usage "DIST_DIR ARCH(x86_64|aarch64) [EMULATOR...]"
dist_dir=$1
arch=$2
emulator=("${@:3}")
export LC_ALL=C

# The Debian architecture of the processor, the .deb's, and the ELF machine
# of its programs, as readelf names it. The .rpm is made for these two.
[[ $arch == x86_64 || $arch == aarch64 ]] ||
    usage "DIST_DIR ARCH(x86_64|aarch64) [EMULATOR...]  (unknown architecture '$arch')"
row=$(architecture_of "$arch")
IFS=$'\t' read -r deb_arch machine <<<"$row"

shopt -s nullglob
rpms=("$dist_dir"/person-*."$arch".rpm)
debs=("$dist_dir"/person_*_"$deb_arch".deb)
((${#rpms[@]} == 1 && ${#debs[@]} == 1)) || fail "expected one .rpm for $arch and one .deb for $deb_arch in $dist_dir"
rpm=$(realpath "${rpms[0]}")

# The version and date of the release, as the source says them.
top_entry=$(changelog_top_entry "$source_dir/CHANGELOG.md") || fail "CHANGELOG.md names no release"
read -r version release_date <<<"$top_entry"
epoch=$(release_epoch "$release_date")
maintainer="person maintainers <maintainers@person.invalid>"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# rpm -qp --queryformat FORMAT of the package.
q() { rpm -qp --queryformat "$1" "$rpm"; }

expect "the .rpm is named for $version, release 1, $arch" \
    same "person-$version-1.$arch.rpm" "$(basename "$rpm")"
expect "its header: name, version, release, architecture, licence, summary, packager" \
    same "person $version 1 $arch MIT Prints a one-line description of a sample individual|$maintainer" \
    "$(q '%{NAME} %{VERSION} %{RELEASE} %{ARCH} %{LICENSE} %{SUMMARY}|%{PACKAGER}')"
expect "its description says what the program does" \
    grep -q '^person models a person as a record of four values' <(q '%{DESCRIPTION}')
expect "it is not relocatable" same "(none)" "$(q '%{PREFIXES}')"
expect "it was built on the release date, by the fixed build host" \
    same "$epoch reproducible" "$(q '%{BUILDTIME} %{BUILDHOST}')"

# The changelog: an entry for each heading of CHANGELOG.md, newest first,
# with its date and version, pointing to the file.
changelog_entries=$(changelog_entries "$source_dir/CHANGELOG.md" |
    while read -r entry_version entry_date; do
        echo "$(date -u -d "$entry_date" '+%a %b %d %Y')|$maintainer - $entry_version-1|- Release $entry_version; see /usr/share/doc/person/CHANGELOG.md"
    done)
expect "its changelog: every version of CHANGELOG.md, dated, newest ($version, $release_date) first" \
    same "$changelog_entries" "$(q '[%{CHANGELOGTIME:day}|%{CHANGELOGNAME}|%{CHANGELOGTEXT}\n]')"

expect "it requires nothing but rpmlib's features" \
    same "" "$(rpm -qp --requires "$rpm" | grep -v '^rpmlib(' || true)"

# The files: the install tree under /usr, the manual page gzipped by
# rpmbuild, the documents and licences flagged so; the one folder it owns
# is its own documents' (the filesystem package owns the others).
expected_files=$(install_tree static | sed 's|^|/usr/|; s|\.1$|.1.gz|'; echo /usr/share/doc/person)
expected_files=$(sort <<<"$expected_files")
expect "it holds exactly its files" same "$expected_files" "$(rpm -qpl "$rpm")"
expect "the one folder it owns is /usr/share/doc/person" \
    same "/usr/share/doc/person" "$(q '[%{FILEMODES:perms} %{FILENAMES}\n]' | sed -n 's/^d[^ ]* //p')"
expected_flags=' /usr/bin/person
 /usr/share/doc/person
d /usr/share/doc/person/CHANGELOG.md
dl /usr/share/doc/person/LICENSE
dl /usr/share/doc/person/NOTICE
d /usr/share/doc/person/README.md
d /usr/share/man/man1/person.1.gz'
expect "the documents are %doc, LICENSE and NOTICE %license" \
    same "$expected_flags" "$(q '[%{FILEFLAGS:fflags} %{FILENAMES}\n]')"
expect "every file root's, 0755 or 0644, dated the release" \
    same "" "$(q '[%{FILEMODES:octal} %{FILEUSERNAME}:%{FILEGROUPNAME} %{FILEMTIMES} %{FILENAMES}\n]' |
        grep -vE "^(100755|40755|100644) root:root $epoch /" || true)"

# The payload, unpacked.
mkdir "$work/root"
(cd "$work/root" && rpm2cpio "$rpm" | cpio -idm --quiet)
expect "no build path in the package" \
    not grep -rqF "$source_dir" "$rpm" "$work/root" <(rpm2cpio "$rpm")
program=$work/root/usr/bin/person
expect "the program is for $machine" grep -qE "Machine:[[:space:]]+$machine\$" <(readelf -hW "$program")
expect "the program has no program interpreter" not grep -q INTERP <(readelf -lW "$program")
expect "the program is stripped" stripped "$program"
expect "the program is the .deb's" \
    cmp -s "$program" <(dpkg-deb --fsys-tarfile "${debs[0]}" | tar -xO ./usr/bin/person)
expect "the program runs from the unpacked .rpm" prints_the_two_lines "${emulator[@]}" "$program"
expect "the manual page is of $version, dated $release_date, gzipped" \
    grep -qxF ".TH PERSON 1 $release_date \"person $version\" \"User Commands\"" \
    <(gzip -dc "$work/root/usr/share/man/man1/person.1.gz")
expect "LICENSE and NOTICE are the licences" \
    sh -c 'cmp -s "$1/LICENSE" "$2/LICENSE" && grep -q "LGPL-2.1-or-later" "$2/NOTICE"' - \
    "$source_dir" "$work/root/usr/share/doc/person"

# Installed by rpm into an empty root, with its dependencies checked: it
# needs none. The database under var/lib/rpm whatever rpm's default is
# ($HOME/.rpmdb on Debian). rpm and chroot need root, or a user namespace.
if [[ $arch == x86_64 ]]; then
    as=()
    ((EUID == 0)) || as=(unshare --map-root-user)
    root=$work/empty-root
    rpm_root() { "${as[@]}" rpm --root "$root" --dbpath /var/lib/rpm "$@" 2>&1 |
        grep -v -e 'use Alien instead' -e 'assuming you know what you are doing'
        return "${PIPESTATUS[0]}"; }
    # What the root holds besides folders and rpm's database, and anything
    # named for the program.
    leftovers() {
        find "$root" -mindepth 1 \( ! -type d ! -path "$root/var/lib/rpm/*" -o -name '*person*' \) \
            -printf '/%P\n' | sort
    }
    mkdir "$root"
    expect "rpm --initdb makes the database of an empty root" rpm_root --initdb
    expect "rpm -i installs it into the empty root" rpm_root -i "$rpm"
    expect "rpm -q knows it installed" same "person-$version-1.$arch" "$(rpm_root -q person)"
    expect "the program runs in the root" prints_the_two_lines alone_in_root "$root" /usr/bin/person
    expect "rpm -V finds it as installed" rpm_root -V person
    expect "rpm -e removes it" rpm_root -e person
    expect "nothing of it is left in the root" same "" "$(leftovers)"
    rpm_root --excludedocs -i "$rpm" || true
    expect "rpm --excludedocs installs the program and the licences alone" \
        same "$(printf '%s\n' /usr/bin/person /usr/share/doc/person{,/LICENSE,/NOTICE})" "$(leftovers)"
fi

expect "rpmlint, with packaging/rpmlint.toml, reports nothing" rpmlint_clean "$source_dir/packaging/rpmlint.toml" "$rpm"
# The same settings less the filter of a warning: rpmlint exits 0 on a
# warning, and its count fails the verdict.
sed '/no-url-tag/d' "$source_dir/packaging/rpmlint.toml" >"$work/one-warning.toml"
expect "a warning rpmlint exits 0 on fails that verdict" not rpmlint_clean "$work/one-warning.toml" "$rpm" 2>/dev/null

finish
