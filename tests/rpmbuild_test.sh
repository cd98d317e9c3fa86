#!/usr/bin/env bash
# The release's rpms as rpmbuild makes them from its source tarball alone:
# the README's commands (rpm-package), `rpmbuild -tb --nodeps` of the
# tarball in DIST_DIR (Debian has no rpm database of its packages), make
# the x86_64 rpm, and with `--target aarch64` the aarch64 one, each the
# release's byte for byte; made ahead of its date, every file of that date;
# rpmlint, with the project's settings, reports nothing on the tarball's spec.
# May change: a temporary folder of its own.
# Usage: rpmbuild_test.sh DIST_DIR
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/documents.sh"
(($# == 1)) || usage "DIST_DIR"
dist=$(realpath -e "$1")
root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
tarball=$(release_source "$dist") || fail "cannot take the release in $dist"
name=$(basename "$tarball" .tar.gz)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The README's commands, as written, beside a copy of the tarball, with a
# home of their own (rpmbuild builds in ~/rpmbuild).
commands=$(marked_block "$root/README.md" rpm-package) || fail "README.md has no one rpm-package block"
mkdir "$work/home" "$work/beside"
cp "$tarball" "$work/beside/"
readme_commands() {
    (cd "$work/beside" && HOME=$work/home bash -euo pipefail -c "$commands") >"$work/rpmbuild.log" 2>&1 ||
        { tail -n 20 "$work/rpmbuild.log" >&2 && return 1; }
}
expect "the README's rpmbuild -tb commands pass" readme_commands
for machine in x86_64 aarch64; do
    expect "they make the release's $machine rpm, byte for byte" \
        cmp "$work/home/rpmbuild/RPMS/$machine/$name-1.$machine.rpm" "$dist/$name-1.$machine.rpm"
done
# Made ahead of its date (SOURCE_DATE_EPOCH a year from now, as a release
# prepared early): the build and every file of that date, none of the
# build's own clock.
ahead=$(date -d 'now + 1 year' +%s)
ahead_build() {
    SOURCE_DATE_EPOCH=$ahead rpmbuild -tb --nodeps --define "_topdir $work/ahead" "$work/beside/$name.tar.gz" \
        >"$work/ahead.log" 2>&1 || { tail -n 20 "$work/ahead.log" >&2 && return 1; }
}
expect "rpmbuild -tb with SOURCE_DATE_EPOCH a year from now passes" ahead_build
expect "and dates the build and every file by it" \
    same "" "$(rpm -qp --queryformat '%{BUILDTIME} build\n[%{FILEMTIMES} %{FILENAMES}\n]' \
        "$work/ahead/RPMS/x86_64/$name-1.x86_64.rpm" | grep -v "^$ahead " || true)"
tar -C "$work" -xzf "$tarball" "$name/person.spec"
expect "rpmlint reports nothing on the tarball's spec" \
    rpmlint_clean "$root/packaging/rpmlint.toml" "$work/$name/person.spec"

finish
