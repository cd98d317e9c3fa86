#!/usr/bin/env bash
# Installs a build with `cmake --install --strip` into an empty prefix and
# checks the tree: exactly the program, its manual page and its documents
# (with the notice of the libraries linked in, for a linkage that links
# them in), as the README's install table lists them; the program stripped,
# and running from there; the manual page of this version and of the date
# the changelog gives it, showing the exact output, every section within 80
# columns, its examples printing what they show, and found by man through
# PATH. Then the README's install and uninstall commands, run as written
# into a prefix that holds files of its own: it must be left as it was.
# Usage: install_test.sh CMAKE SOURCE_DIR BUILD_DIR VERSION LINKAGE [EMULATOR...]
# CMAKE is the cmake that configured the build.
# A cross build gives the command that runs a target program, such as
# "qemu-aarch64 -L /usr/aarch64-linux-gnu".
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# >= 5)) || usage "CMAKE SOURCE_DIR BUILD_DIR VERSION LINKAGE [EMULATOR...]"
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
readme_files=$(table_column "$source_dir/README.md" "## Installing and removing" 1 |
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
# Each line of the page rendered 80 columns wide, as man does for a
# terminal of 80 (in UTF-8, whose quotes are one column each, and in
# ASCII), is at most 80 columns; the lines that are not are shown under the
# heading of their section.
fits_80_columns() {
    local rendered
    rendered=$(LC_ALL=C.UTF-8 groff -man -T"$1" -P-cbou -rLL=80n "$man_page" 2>/dev/null) || return 1
    [[ -n $rendered ]] || return 1
    # Characters, not bytes: perl (perl-base, in every Debian system).
    perl -CSD -ne 'chomp; $section = $_ if /^[A-Z]/;
        if (length > 80) { print STDERR "$section: $_\n"; $long = 1 } END { exit $long }' <<<"$rendered"
}
expect "every section of the manual page fits 80 columns, in UTF-8" fits_80_columns utf8
expect "every section of the manual page fits 80 columns, in ASCII" fits_80_columns ascii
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
read -r top_version release_date < <(changelog_top_entry "$prefix/share/doc/person/CHANGELOG.md")
expect "the changelog's top entry is version $version" same "$version" "$top_version"
expect "the manual page is of version $version, dated $release_date" \
    man_page_is "$version" "$release_date" "$man_page"
# man-db finds the page in share/man beside a bin on PATH.
if command -v man >/dev/null; then
    expect "man finds the manual page through PATH" \
        same "$man_page" "$(env -u MANPATH PATH="$prefix/bin:/usr/bin:/bin" man -w person)"
fi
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

# The README's install and uninstall commands, exactly as written, with
# HOME a folder of its own, from a source folder whose build/release is this
# build: the prefix, which holds a program and a manual page of another
# package, ends as it began.
home=$prefix/home
mkdir -p "$home/.local/bin" "$home/.local/share/man/man1" "$home/src/build"
echo other >"$home/.local/bin/other"
echo other >"$home/.local/share/man/man1/other.1"
ln -s "$(realpath "$build_dir")" "$home/src/build/release"
tree() { (cd "$home/.local" && find . -printf '%y %p\n' | LC_ALL=C sort); }
before=$(tree)
run_marked() {
    local commands
    commands=$(marked_block "$source_dir/README.md" "$1") || return 1
    # "cmake" in them is the one that configured the build.
    (cd "$home/src" && HOME=$home PATH="$(dirname "$cmake"):$PATH" bash -euo pipefail -c "$commands") \
        >/dev/null
}
installs() { run_marked install && test -x "$home/.local/bin/person"; }
restores() { run_marked uninstall && same "$1" "$(tree)"; }
expect "the README's install command installs the program" installs
expect "the README's uninstall command leaves the prefix as it was" restores "$before"
# And into a prefix that was empty: it stays, empty.
rm -rf "$home/.local" && mkdir "$home/.local"
reinstalled_restores() { installs && restores "d ."; }
expect "the README's uninstall command leaves an empty prefix empty" reinstalled_restores

finish
