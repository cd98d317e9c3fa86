#!/usr/bin/env bash
# Checks packaging/normalize on small packages of its own: a .tar.gz made
# twice from the same files, created in opposite orders, at other times and
# under another umask, one copy on a tmpfs (/dev/shm, where there is one)
# and one in TMPDIR, whose file systems may list them in other orders:
# normalized, the two are the same bytes, their entries in name order,
# whatever order the file system lists, each root's, dated SOURCE_DATE_EPOCH.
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

# tree DIR UMASK DATE NAME...: the package's tree in DIR/tar/t-1.0, its
# files made in the order given, packed into DIR/t-1.0.tar.gz and normalized.
tree() {
    local dir=$1 mask=$2 date=$3 name
    shift 3
    (
        umask "$mask"
        mkdir -p "$dir/tar/t-1.0/share/t"
        for name in "$@"; do
            echo "$name" >"$dir/tar/t-1.0/share/t/$name"
            touch -d "$date" "$dir/tar/t-1.0/share/t/$name"
        done
    )
    tar -C "$dir/tar" -czf "$dir/t-1.0.tar.gz" t-1.0
    bash "$normalize" "$dir/t-1.0.tar.gz"
}
tree "$first" 0022 "2020-01-01 00:00 UTC" "${names[@]}"
reversed=()
for ((i = ${#names[@]} - 1; i >= 0; i--)); do reversed+=("${names[i]}"); done
tree "$second" 0002 "2024-06-01 12:00 UTC" "${reversed[@]}"

in_name_order() { same "$(sort <<<"$1")" "$1"; }
expect "the .tar.gz's entries are in name order" in_name_order "$(tar -tzf "$first/t-1.0.tar.gz")"
expect "the .tar.gz made in the other order, time, umask and file system is the same bytes" \
    cmp "$first/t-1.0.tar.gz" "$second/t-1.0.tar.gz"
expect "every entry root's, 0755 or 0644, dated SOURCE_DATE_EPOCH" \
    same "" "$(TZ=UTC tar --numeric-owner --full-time -tvzf "$first/t-1.0.tar.gz" |
        grep -vE '^(drwxr-xr-x|-rw-r--r--) 0/0 +[0-9]+ 2023-11-14 22:13:20 ' || true)"
finish
