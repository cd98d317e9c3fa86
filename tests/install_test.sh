#!/usr/bin/env bash
# Installs a build with `cmake --install --strip` into an empty prefix and
# checks the tree: exactly the program, its manual page and its documents,
# the program stripped, and running from there; the manual page of this
# version, showing the exact output.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
build_dir=$1
version=$2

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null

expected_files='bin/person
share/doc/person/CHANGELOG.md
share/doc/person/LICENSE
share/doc/person/README.md
share/man/man1/person.1'
files=$(cd "$prefix" && find . -mindepth 1 -not -type d -printf '%P\n' | LC_ALL=C sort)
expect "installs exactly the program, its manual page and its documents" \
    same "$expected_files" "$files"

expect "the program is executable" test -x "$prefix/bin/person"
expect "the program is stripped" stripped "$prefix/bin/person"
expect "the installed program prints the two lines" prints_the_two_lines "$prefix/bin/person"

man_page=$prefix/share/man/man1/person.1
shows_each_line() {
    local line
    while IFS= read -r line; do
        grep -qxF -e "$line" "$man_page" || return 1
    done <<<"${expected_output%$'\n'}"
}
expect "the manual page shows the exact output" shows_each_line
expect "the manual page is of version $version" grep -q "^\.TH PERSON 1 .* \"person $version\"" "$man_page"

finish
