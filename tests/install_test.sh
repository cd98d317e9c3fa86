#!/usr/bin/env bash
# Installs a build with `cmake --install --strip` into an empty prefix and
# checks the tree: exactly the program, its manual page and its documents
# (with the notice of the libraries linked in, for a linkage that links
# them in), as the README's install table lists them; the program stripped,
# and running from there; the manual page of this version and of the date
# the changelog gives it, showing the exact output, its examples within 80
# columns and printing what they show.
# Usage: install_test.sh CMAKE SOURCE_DIR BUILD_DIR VERSION LINKAGE [EMULATOR...]
# CMAKE is the cmake that configured the build.
# A cross build gives the command that runs a target program, such as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu".
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
cmake=$1
source_dir=$2
build_dir=$3
version=$4
linkage=$5
emulator=("${@:6}")

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

"$cmake" --install "$build_dir" --prefix "$prefix" --strip >/dev/null

expected_files=$(install_tree "$linkage")
files=$(cd "$prefix" && find . -mindepth 1 -not -type d -printf '%P\n' | LC_ALL=C sort)
expect "installs exactly the program, its manual page and its documents" \
    same "$expected_files" "$files"

# The paths in the first column of the README's install table, which
# lists the notice of the linkages that link libraries in; a name without a
# folder is in the folder of the path before it in its cell.
readme_files=$(awk '/^## / { inside = ($0 == "## Install"); next }
    inside && /^\| `/ { split($0, cell, "|"); print cell[2] }' "$source_dir/README.md" |
    awk '{ n = split($0, path, "`"); dir = ""
           for (i = 2; i <= n; i += 2) {
               if (path[i] ~ /\//) { dir = path[i]; sub(/[^\/]*$/, "", dir); print path[i] }
               else print dir path[i] } }' | LC_ALL=C sort)
expect "the README's install table lists what is installed" \
    same "$(install_tree static)" "$readme_files"

expect "the program is executable" test -x "$prefix/bin/person"
expect "the program is stripped" stripped "$prefix/bin/person"
expect "the installed program prints the two lines" \
    prints_the_two_lines "${emulator[@]}" "$prefix/bin/person"

man_page=$prefix/share/man/man1/person.1
shows_each_line() {
    local line
    while IFS= read -r line; do
        grep -qxF -e "$line" "$man_page" || return 1
    done <<<"${expected_output%$'\n'}"
}
expect "the manual page shows the exact output" shows_each_line
examples_fit_80_columns() {
    groff -man -Tascii -P-cbou -rLL=80n "$man_page" 2>/dev/null |
        sed -n '/^EXAMPLES$/,/^[A-Z]/p' | awk 'length > 80 { print; long = 1 } END { exit !NR || long }'
}
expect "the manual page's examples fit 80 columns" examples_fit_80_columns
# Each "$ COMMAND" of the examples, run with the installed program first on
# PATH (through the emulator, for a cross build), prints (standard error
# included) the lines shown under it.
mkdir "$prefix/path"
printf '#!/bin/sh\nexec %s "$@"\n' "$(printf '%q ' "${emulator[@]}" "$prefix/bin/person")" \
    >"$prefix/path/person"
chmod +x "$prefix/path/person"
examples_print_what_they_show() {
    local line command="" shown="" count=0
    while IFS= read -r line; do
        line=${line#"${line%%[! ]*}"}
        if [[ $line == '$ '* ]]; then
            command=${line#'$ '} shown=""
        elif [[ -n $command && -n $line ]]; then
            shown+=$line$'\n'
        elif [[ -n $command ]]; then
            same "${shown%$'\n'}" "$(PATH=$prefix/path:$PATH bash -c "$command" 2>&1)" || return 1
            command="" count=$((count + 1))
        fi
    done < <(groff -man -Tascii -P-cbou -rLL=80n "$man_page" 2>/dev/null | sed -n '/^EXAMPLES$/,$p')
    ((count > 0))
}
expect "the manual page's examples print what it shows" examples_print_what_they_show
# The top entry of the changelog is this version's, and its date is the
# manual page's.
top_entry=$(grep -m 1 '^## ' "$prefix/share/doc/person/CHANGELOG.md")
release_date=${top_entry##* - }
expect "the changelog's top entry is version $version" same "## $version - $release_date" "$top_entry"
expect "the manual page is of version $version, dated $release_date" \
    grep -qxF ".TH PERSON 1 $release_date \"person $version\" \"User Commands\"" "$man_page"
if [[ $linkage != shared ]]; then
    notice=$prefix/share/doc/person/NOTICE
    expect "the notice names the licence of libstdc++ and libgcc" \
        grep -qx '  GPL-3.0-or-later WITH GCC-exception-3.1' "$notice"
    if [[ $linkage == static ]]; then
        expect "the notice names the licence of the C library" grep -qx '  LGPL-2.1-or-later' "$notice"
    else
        expect "the notice does not name the shared C library" not grep -q 'GNU C library' "$notice"
    fi
    expect "the notice says where the libraries' source is" \
        grep -q 'Debian source packages of the versions' "$notice"
fi

finish
