#!/usr/bin/env bash
# Checks packaging/normalize on small packages of its own: a .deb and a
# .tar.gz made twice from the same files, created in opposite orders, at
# other times and under another umask, one copy on a tmpfs (/dev/shm, where
# there is one) and one in TMPDIR, whose file systems may list them in
# other orders: normalized, each pair is the same bytes, and the .deb's
# md5sums and every archive's entries are in name order, whatever order the
# file system lists.
# May change: temporary folders of its own.
# Usage: normalize_test.sh
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 0)) || usage ""
normalize=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../packaging/normalize")
export LC_ALL=C SOURCE_DATE_EPOCH=1700000000

first=$(mktemp -d)
parent=/dev/shm
[[ -d $parent && -w $parent ]] || parent=${TMPDIR:-/tmp}
second=$(mktemp -d "$parent/person-normalize.XXXXXX")
trap 'rm -rf "$first" "$second"' EXIT
names=(b a d-file c e.txt f)

# tree DIR UMASK DATE NAME...: the package's tree in DIR/t, its files made
# in the order given.
tree() {
    local dir=$1 mask=$2 date=$3 name
    shift 3
    (
        umask "$mask"
        mkdir -p "$dir/t/DEBIAN" "$dir/t/usr/share/t"
        printf '%s\n' "Package: t" "Version: 1.0" "Architecture: all" "Maintainer: t <t@person.invalid>" \
            "Installed-Size: 999" "Description: a test package" >"$dir/t/DEBIAN/control"
        for name in "$@"; do
            echo "$name" >"$dir/t/usr/share/t/$name"
            touch -d "$date" "$dir/t/usr/share/t/$name"
        done
    )
    dpkg-deb --build "$dir/t" "$dir/t_1.0_all.deb" >/dev/null
    mkdir "$dir/tar"
    cp -a "$dir/t" "$dir/tar/t-1.0"
    rm -r "$dir/tar/t-1.0/DEBIAN"
    tar -C "$dir/tar" -czf "$dir/t-1.0.tar.gz" t-1.0
    bash "$normalize" "$dir/t_1.0_all.deb" "$dir/t-1.0.tar.gz"
}
tree "$first" 0022 "2020-01-01 00:00 UTC" "${names[@]}"
reversed=()
for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[i]}"); done
tree "$second" 0002 "2024-06-01 12:00 UTC" "${reversed[@]}"

in_name_order() { same "$(sort <<<"$1")" "$1"; }
md5sums=$(dpkg-deb --ctrl-tarfile "$first/t_1.0_all.deb" | tar -xO ./md5sums | awk '{ print $2 }')
expect "the .deb's md5sums name every file, in name order" \
    same "$(printf 'usr/share/t/%s\n' "${names[@]}" | sort)" "$md5sums"
expect "the .deb's files are in name order" \
    in_name_order "$(dpkg-deb --fsys-tarfile "$first/t_1.0_all.deb" | tar -t)"
expect "the .tar.gz's entries are in name order" in_name_order "$(tar -tzf "$first/t-1.0.tar.gz")"
expect "the .deb made in the other order, time, umask and file system is the same bytes" \
    cmp "$first/t_1.0_all.deb" "$second/t_1.0_all.deb"
expect "so is the .tar.gz" cmp "$first/t-1.0.tar.gz" "$second/t-1.0.tar.gz"
expect "Installed-Size is counted, not kept" \
    same "$((${#names[@]} + 4))" "$(dpkg-deb -f "$first/t_1.0_all.deb" Installed-Size)"

finish
