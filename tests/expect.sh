# Sourced by the shell tests. `expect WHAT COMMAND...` runs the command and
# prints "ok: WHAT" or "FAILED: WHAT"; `finish` exits 1 when any failed.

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

finish() {
    exit $((failures > 0))
}

not() { ! "$@"; }

# True when the two texts are equal; otherwise shows how they differ.
same() {
    [[ $1 == "$2" ]] && return 0
    diff <(echo "$1") <(echo "$2") >&2 || true
    return 1
}

# True when the ELF file has no symbol table left.
stripped() {
    ! readelf -SW "$1" | grep -q '\.symtab'
}

# The files that `cmake --install` puts under the prefix for the linkage $1,
# sorted: the linkages that link libraries in add the notice of them.
install_tree() {
    {
        printf '%s\n' bin/person share/doc/person/CHANGELOG.md share/doc/person/LICENSE \
            share/doc/person/README.md share/man/man1/person.1
        [[ $1 == shared ]] || echo share/doc/person/NOTICE
    } | LC_ALL=C sort
}

# The 147 bytes of every run.
readonly expected_output='My name is Kovi Quillfern and I am 18 years old, and I am not alive.
SUMMARY: My name is Kovi Quillfern and I am 18 years old, and I am not alive.
'

# True when COMMAND... exits 0 having printed exactly the expected bytes.
prints_the_two_lines() {
    local output
    output=$("$@" && echo .) || return 1
    [[ ${output%.} == "$expected_output" ]]
}
