#!/usr/bin/env bash
# The release's rpms as rpmbuild makes them from its source tarball alone:
# `rpmbuild -tb --nodeps` of the tarball in DIST_DIR (Debian has no rpm
# database of its packages) makes the x86_64 rpm, and with `--target
# aarch64` the aarch64 one, each the release's byte for byte; rpmlint,
# with the project's settings, reports nothing on the tarball's spec.
# May change: a temporary folder of its own.
# Usage: spec_test.sh DIST_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 1)) || usage "DIST_DIR"
dist=$(realpath -e "$1")
root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
tarball=$(find "$dist" -maxdepth 1 -regextype egrep -regex '.*/person-[0-9]+\.[0-9]+\.[0-9]+\.tar\.gz')
[[ -n $tarball && $tarball != *$'\n'* ]] || fail "no one source tarball person-VERSION.tar.gz in $dist"
name=$(basename "$tarball" .tar.gz)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
[[ $work != *' '* ]] || fail "rpmbuild takes no path with a space: TMPDIR=$TMPDIR"

# built MACHINE [OPTION...]: the rpm rpmbuild makes for MACHINE is the release's.
built() {
    local machine=$1
    shift
    rpmbuild -tb --nodeps "$@" --define "_topdir $work/$machine" "$tarball" >"$work/$machine.log" 2>&1 ||
        { tail -n 20 "$work/$machine.log" >&2 && return 1; }
    cmp "$work/$machine/RPMS/$machine/$name-1.$machine.rpm" "$dist/$name-1.$machine.rpm"
}
expect "rpmbuild -tb of the source tarball makes the release's x86_64 rpm, byte for byte" built x86_64
expect "and with --target aarch64 the release's aarch64 rpm" built aarch64 --target aarch64
tar -C "$work" -xzf "$tarball" "$name/person.spec"
expect "rpmlint reports nothing on the tarball's spec" \
    sh -c 'rpmlint -c "$1" "$2" >"$3" 2>&1 && grep -q " 0 errors, 0 warnings" "$3" || { cat "$3" >&2; exit 1; }' \
    - "$root/packaging/rpmlint.toml" "$work/$name/person.spec" "$work/rpmlint.log"

finish
