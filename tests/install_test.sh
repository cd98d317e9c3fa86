#!/usr/bin/env bash
# Installs a build with `cmake --install --strip` into an empty prefix and
# checks the tree: exactly the program, its manual page and its documents,
# the program stripped, and running from there.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build_dir=$1

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

failures=0
expect() {
    local what=$1
    shift
    if "$@"; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        failures=$((failures + 1))
    fi
}

cmake --install "$build_dir" --prefix "$prefix" --strip >/dev/null

expected_files='bin/person
share/doc/person/CHANGELOG.md
share/doc/person/LICENSE
share/doc/person/README.md
share/man/man1/person.1'
files=$(cd "$prefix" && find . -mindepth 1 -not -type d -printf '%P\n' | LC_ALL=C sort)
if ! expect "installs exactly the program, its manual page and its documents" \
    test "$files" == "$expected_files"; then
    diff <(echo "$expected_files") <(echo "$files") || true
fi

expect "the program is executable" test -x "$prefix/bin/person"
expect "the program is stripped" \
    bash -c '! readelf -SW "$1" | grep -q "\.symtab"' _ "$prefix/bin/person"

first='My name is Kovi Quillfern and I am 18 years old, and I am not alive.'
second='SUMMARY: My name is Kovi Quillfern and I am 18 years old, and I am not alive.'
output=$("$prefix/bin/person")
expect "the installed program prints the two lines" test "$output" == "$first"$'\n'"$second"
expect "the manual page shows the exact output" \
    grep -qxF -e "$first" "$prefix/share/man/man1/person.1"
expect "the manual page shows the exact prefixed line" \
    grep -qxF -e "$second" "$prefix/share/man/man1/person.1"

exit $((failures > 0))
