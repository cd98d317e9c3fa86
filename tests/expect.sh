# Sourced by the shell tests and by the .ci scripts. `expect WHAT COMMAND...`
# runs the command and prints "ok: WHAT" or "FAILED: WHAT"; `finish` exits 1
# when any failed. Below them, the one reader of each fact that several
# scripts share: the changelog's top entry, a Markdown table, a marked block
# of a document, the release's archive entries, the manual page's .TH line,
# lintian's verdict.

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

# The version and date of the top entry of the changelog FILE, "## VERSION -
# YYYY-MM-DD", printed as "VERSION DATE"; fails, saying so, on another form.
changelog_top_entry() {
    local top
    top=$(grep -m 1 '^## ' "$1") || top=""
    if ! [[ $top =~ ^##\ ([^ ]+)\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
        echo "$1: the top entry is '$top', not '## VERSION - YYYY-MM-DD'" >&2
        return 1
    fi
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# table_column FILE HEADING N: the Nth cell, trimmed, of each row of the
# first table under the line HEADING (such as "## Layout"), before the next
# heading; a "\|" in a cell is a "|". Fails when there is no such table.
table_column() {
    awk -v heading="$2" -v n="$3" '
        /^#+ / { if (inside) exit; inside = ($0 == heading); next }
        inside && /^\|/ {
            if (++row <= 2) next
            gsub(/\\\|/, "\037")
            split($0, cell, "|")
            c = cell[n + 1]
            gsub(/^ +| +$/, "", c)
            gsub(/\037/, "|", c)
            print c
            next
        }
        inside && row > 0 { exit }
        END { exit row < 3 }' "$1"
}

# The words in backticks on standard input, one a line.
backticked() { grep -o '`[^`]*`' | tr -d '`'; }

# marked_blocks FILE MARK: the lines of each fenced block whose opening fence
# is the line right after "<!-- ci: MARK -->". Fails when there is none.
marked_blocks() {
    awk -v mark="<!-- ci: $2 -->" '
        inside && /^```/ { inside = 0; next }
        inside { print; next }
        armed && /^```/ { inside = 1; ++count }
        { armed = ($0 == mark) }
        END { exit !count }' "$1"
}

# marked_block FILE MARK: the lines of the one block so marked; fails, naming
# the mark, when there is none or more than one.
marked_block() {
    local count
    count=$(grep -cxF -e "<!-- ci: $2 -->" "$1") || true
    if ((count != 1)); then
        echo "$1: $count blocks marked '<!-- ci: $2 -->', not one" >&2
        return 1
    fi
    marked_blocks "$1" "$2" || { echo "$1: no fenced block right after '<!-- ci: $2 -->'" >&2 && false; }
}

# The packages that the apt-get install lines on standard input install,
# one a line: the words after "install" that are not options, a line ending
# in "\" continued on the next.
apt_get_packages() {
    sed -e ':join' -e '/\\$/ { N; s/\\\n/ /; b join }' |
        awk '{ for (i = 1; i < NF; ++i) if ($i == "apt-get" && $(i + 1) == "install") break
               for (i += 2; i <= NF; ++i) if ($i !~ /^-/) print $i }'
}

# The time of the release as tar -tv shows it in UTC, "YYYY-MM-DD HH:MM":
# SOURCE_DATE_EPOCH when set, else midnight of the date $1.
release_time() {
    if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
        TZ=UTC date -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M'
    else
        echo "$1 00:00"
    fi
}

# normal_entries TIME [TOP]: true when the tar archive on standard input has
# entries, each owned by root, with mode 0755 or 0644, dated TIME (as
# release_time prints it), in name order, and all under the folder TOP if
# given; shows the entries that are not.
normal_entries() {
    local listing names
    listing=$(TZ=UTC tar --numeric-owner -tv) || return 1
    [[ -n $listing ]] || return 1
    ! grep -vE "^(d|-)(rwxr-xr-x|rw-r--r--) 0/0 +[0-9]+ $1 ${2:+$2(/|\$)}" <<<"$listing" >&2 || return 1
    names=$(awk '{ print $NF }' <<<"$listing")
    same "$(LC_ALL=C sort <<<"$names")" "$names"
}

# man_page_is VERSION DATE FILE: true when the manual page FILE is of
# version VERSION, dated DATE.
man_page_is() {
    grep -qxF ".TH PERSON 1 $2 \"person $1\" \"User Commands\"" "$3"
}

# True when lintian, pedantic, reports nothing on the .deb $1 but the
# overrides it was told of. As root it says it would rather not be; that
# is all it says then.
lintian_clean() {
    lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$1" 2>&1 |
        grep -v '^running with root privileges'
    return "${PIPESTATUS[0]}"
}
