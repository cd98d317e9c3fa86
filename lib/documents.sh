# shellcheck shell=bash
# Sourced by the gate, the tests and the release: the one reader of each fact
# that the documents, the changelog and the build files state, so that no
# two scripts read one differently. Changes nothing.
#   changelog_entries FILE    "VERSION DATE" of each entry of the changelog
#   changelog_top_entry FILE  "VERSION DATE" of the changelog's top entry
#   project_version FILE      the VERSION of project() in CMakeLists.txt FILE
#   release_epoch DATE        SOURCE_DATE_EPOCH when set, else midnight UTC
#                             of DATE (YYYY-MM-DD): the time of a release
#   release_time DATE         that time as tar -tv shows it in UTC
#   table_column FILE HEADING COLUMN   a column of a table, by number or
#                             by header
#   backticked                the words in backticks on standard input
#   marks FILE WORD           the rest of each mark "<!-- ci: WORD REST -->"
#   marked_blocks FILE MARK, marked_block FILE MARK   fenced blocks by mark
#   apt_get_packages          the packages of apt-get install lines
# Its failures say why as lib/report.sh says it (complain).
declare -F complain >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/report.sh"

# changelog_heading FILE HEADING: "VERSION DATE" of the heading of an entry
# of the changelog FILE, "## VERSION - YYYY-MM-DD"; fails, saying so, on
# another form. (cmake/changelog.cmake reads it so in CMake: .ci/checks-test
# holds the two to the same verdicts.)
changelog_heading() {
    if ! [[ $2 =~ ^##\ ([^ ]+)\ -\ ([0-9]{4}-[0-9]{2}-[0-9]{2})$ ]]; then
        complain "$1: the entry '$2' is not '## VERSION - YYYY-MM-DD'"
        return 1
    fi
    echo "${BASH_REMATCH[1]} ${BASH_REMATCH[2]}"
}

# changelog_entries FILE: "VERSION DATE" of each entry of the changelog
# FILE, newest first, one a line; fails, saying so, on a heading of another
# form or none.
changelog_entries() {
    local heading found=0
    while IFS= read -r heading; do
        changelog_heading "$1" "$heading" || return 1
        found=1
    done < <(grep '^## ' "$1")
    ((found)) || { complain "$1: no entry '## VERSION - YYYY-MM-DD'"; return 1; }
}

# The version and date of the top entry of the changelog FILE, printed as
# "VERSION DATE"; fails, saying so, on another form.
changelog_top_entry() {
    local top
    top=$(grep -m 1 '^## ' "$1") || top=""
    changelog_heading "$1" "$top"
}

# The version that project() gives in the CMakeLists.txt FILE, on its own
# line "    VERSION X.Y.Z"; fails, saying so, when there is none.
project_version() {
    local version
    version=$(sed -n 's/^    VERSION \([0-9][0-9.]*\)$/\1/p' "$1" | head -n 1)
    [[ -n $version ]] || { complain "$1: no line '    VERSION X.Y.Z' in project()"; return 1; }
    echo "$version"
}

# The time of the release, in seconds since the epoch: SOURCE_DATE_EPOCH
# when it is set, which must then be a number, else midnight UTC of DATE.
release_epoch() {
    if [[ -n ${SOURCE_DATE_EPOCH:-} ]]; then
        [[ $SOURCE_DATE_EPOCH =~ ^[0-9]+$ ]] ||
            { complain "SOURCE_DATE_EPOCH is '$SOURCE_DATE_EPOCH', not a number"; return 1; }
        echo "$SOURCE_DATE_EPOCH"
    else
        date -u -d "$1 00:00:00" +%s
    fi
}

# The time of the release as tar -tv shows it in UTC, "YYYY-MM-DD HH:MM".
release_time() {
    local epoch
    epoch=$(release_epoch "$1") || return 1
    TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M'
}
# table_column FILE HEADING COLUMN: the cell, trimmed, in the column COLUMN
# (a number from 1, or the text of its header) of each row of the first
# table under the line HEADING (such as "## Layout"), before the next
# heading; a "\|" in a cell is a "|". Fails when there is no such table or
# column.
table_column() {
    awk -v heading="$2" -v column="$3" '
        function cells(    i, c) {
            gsub(/\\\|/, "\037")
            n = split($0, cell, "|")
            for (i = 1; i <= n; i++) {
                c = cell[i]
                gsub(/^ +| +$/, "", c)
                gsub(/\037/, "|", c)
                cell[i] = c
            }
        }
        /^#+ / { if (inside) exit; inside = ($0 == heading); next }
        inside && /^\|/ {
            cells()
            if (++row == 1) {
                want = column ~ /^[0-9]+$/ ? column + 1 : 0
                for (i = 2; i < n && !want; i++) if (cell[i] == column) want = i
                if (!want) exit
            }
            if (row > 2) print cell[want]
            next
        }
        inside && row > 0 { exit }
        END { exit row < 3 || !want }' "$1"
}
# The words in backticks on standard input, one a line.
backticked() { grep -o '`[^`]*`' | tr -d '`'; }
# marks FILE WORD: the rest of each mark "<!-- ci: WORD REST -->" of FILE
# (the TASK of each "<!-- ci: prerequisites TASK -->"), one a line.
marks() {
    sed -n "s/^<!-- ci: $2 \([^ ]*\) -->\$/\1/p" "$1"
}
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
        complain "$1: $count blocks marked '<!-- ci: $2 -->', not one"
        return 1
    fi
    marked_blocks "$1" "$2" || { complain "$1: no fenced block right after '<!-- ci: $2 -->'"; return 1; }
}

# The packages that the apt-get install lines on standard input install,
# one a line: the words after "install" that are not options, a line ending
# in "\" continued on the next.
apt_get_packages() {
    sed -e ':join' -e '/\\$/ { N; s/\\\n/ /; b join }' |
        awk '{ for (i = 1; i < NF; ++i) if ($i == "apt-get" && $(i + 1) == "install") break
               for (i += 2; i <= NF; ++i) if ($i !~ /^-/) print $i }'
}
