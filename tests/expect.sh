# shellcheck shell=bash
# Sourced by the shell tests and the .ci scripts: the report helpers, the
# document and release readers of lib/, and what only the tests share: the
# two lines every run prints (tests/output.txt), the install tree, the
# release's archive entries, the manual page's .TH line, lintian's verdict,
# a failure by its message (fails_saying) or by its status and line
# (exits_saying), a refusal that keeps a folder (fails_keeping), a program
# run alone in a root (alone_in_root), the repository scripts' refusals of
# a release folder and of an output folder.
# Changes nothing but the folders it is given.
lib=$(dirname "${BASH_SOURCE[0]}")/../lib
# shellcheck source=lib/report.sh
source "$lib/report.sh"
# shellcheck source=lib/documents.sh
source "$lib/documents.sh"
# shellcheck source=lib/release.sh
source "$lib/release.sh"
unset lib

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

# The bytes of every run, as tests/output.txt holds them: the one place the
# shell tests, the self-test, the bench's reference and the documents'
# checks take the two lines from.
expected_output=$(cat "$(dirname "${BASH_SOURCE[0]}")/output.txt" && echo .) ||
    fail "cannot read $(dirname "${BASH_SOURCE[0]}")/output.txt"
readonly expected_output=${expected_output%.}

# True when COMMAND... exits 0 having printed exactly the expected bytes.
prints_the_two_lines() {
    local output
    output=$("$@" && echo .) || return 1
    [[ ${output%.} == "$expected_output" ]]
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

# True when lintian, pedantic, reports nothing on the .deb or .dsc $1 but
# the overrides it was told of. As root it says it would rather not be; that
# is all it says then. A lintian older than the policy the source follows
# (Debian 12's knows 4.6.2) says only that.
# Its temporary files (lintian leaves some behind) go in a folder of its
# own, which it removes.
lintian_clean() {
    local temp status
    temp=$(mktemp -d) || return 1
    TMPDIR=$temp lintian --pedantic --display-info --fail-on error,warning,info,pedantic \
        --suppress-tags newer-standards-version "$1" 2>&1 |
        { grep -v '^running with root privileges' || true; }
    status=${PIPESTATUS[0]}
    rm -rf "$temp"
    return "$status"
}

# rpmlint_clean CONFIG FILE: true when rpmlint, with the settings CONFIG,
# reports nothing on FILE (an rpm or a spec) but the messages they filter.
rpmlint_clean() {
    local output
    output=$(rpmlint -c "$1" "$2" 2>&1) || { echo "$output" >&2; return 1; }
    grep -q ' 0 errors, 0 warnings, ' <<<"$output" || { echo "$output" >&2; return 1; }
}

# release_source DIST: the one source tarball, person-VERSION.tar.gz, of
# the release folder DIST; fails, saying so, where there is none or more.
release_source() {
    local found
    found=$(find "$1" -maxdepth 1 -regextype egrep -regex '.*/person-[0-9]+\.[0-9]+\.[0-9]+\.tar\.gz')
    [[ -n $found && $found != *$'\n'* ]] || { complain "no one source tarball person-VERSION.tar.gz in $1"; return 1; }
    echo "$found"
}

# fails_saying TEXT COMMAND...: true when COMMAND fails and what it printed
# holds TEXT; else shows the end of what it printed.
fails_saying() {
    local text=$1
    shift
    ran "$@"
    if ((last_status == 0)) || ! grep -qF -- "$text" <<<"$last_output"; then
        printf 'exit status %s:\n%s\n' "$last_status" "$(tail -n 5 <<<"$last_output")" >&2
        return 1
    fi
}

# exits_saying STATUS LINE COMMAND...: true when COMMAND exits with STATUS
# and what it printed holds the line LINE, whole; else shows its status and
# what it printed.
exits_saying() {
    local expected=$1 line=$2
    shift 2
    ran "$@"
    if ((last_status != expected)) || ! grep -qxF -- "$line" <<<"$last_output"; then
        printf 'exit status %s:\n%s\n' "$last_status" "$last_output" >&2
        return 1
    fi
}

# ran COMMAND...: runs COMMAND, leaving what it printed on standard output
# and error in last_output and its status in last_status, for the checks
# that a test adds of its own after fails_saying or exits_saying.
last_output='' last_status=0
ran() {
    last_status=0
    last_output=$("$@" 2>&1) || last_status=$?
}

# fails_keeping DIR TEXT COMMAND...: fails_saying TEXT COMMAND..., and the
# folder DIR is as it was, file for file (tree_listing).
fails_keeping() {
    local dir=$1 before
    shift
    before=$(tree_listing "$dir")
    fails_saying "$@" && same "$before" "$(tree_listing "$dir")"
}

# alone_in_root ROOT [--setuid=UID --setgid=GID] COMMAND...: COMMAND, a
# path inside the folder ROOT, run with ROOT its whole file system, nothing
# mounted, in a PID namespace of its own: as root, or for anyone else as
# the root of a user namespace. No mount namespace: in a chroot (a task's
# root), unshare cannot make / private. A Debian root that a shell script
# runs in, with /proc and /dev, is .ci/root.sh's in_root.
alone_in_root() {
    local root=$1 options=()
    shift
    ((EUID == 0)) || options=(--map-root-user)
    while [[ $1 == --set* ]]; do
        options+=("$1")
        shift
    done
    unshare "${options[@]}" --pid --fork --kill-child --root="$root" -- "$@"
}

# refused_releases TEMP SCRIPT DIST [ARGUMENT...]: the cases in which the
# repository script SCRIPT refuses a release folder, a copy of DIST in TEMP
# each: a package that does not have its sum, a signature by another key
# (TEMP/other.asc signed by the key whose fingerprint OTHER_KEY gives), no
# signature, a build record edited (not summed again) or giving two dates
# (summed and signed again), and DIST given twice (one version in two
# release folders); each fails naming the fault and leaves no repository.
refused_releases() {
    local temp=$1 script=$2 dist=$3 fault package
    shift 3
    for fault in changed other-key unsigned edited-record dated-twice; do
        rm -rf "${temp:?}/$fault"
        cp -r "$dist" "$temp/$fault"
    done
    for package in "$temp"/changed/*.deb "$temp"/changed/*.rpm; do printf '\0' >>"$package"; done
    # The record, whose date the repository takes: edited alone, and giving
    # a second date (its sums and signature made again).
    sed -i 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/ SOURCE_DATE_EPOCH="1\1"/' "$temp"/edited-record/person_*.buildinfo
    sed -i 's/^ SOURCE_DATE_EPOCH="\([0-9]*\)"$/&\n SOURCE_DATE_EPOCH="1\1"/' "$temp"/dated-twice/person_*.buildinfo
    resigned "$temp/dated-twice"
    gpg --batch --yes --quiet --local-user "$OTHER_KEY" --armor --detach-sign \
        --output "$temp/other-key/SHA256SUMS.asc" "$temp/other-key/SHA256SUMS"
    rm "$temp/unsigned/SHA256SUMS.asc"
    expect "$script refuses a package that does not have its sum, naming it" \
        fails_saying "does not have the sum SHA256SUMS gives it" bash "$script" "$temp/out" "$temp/changed" "$@"
    expect "$script refuses a release signed by another key" \
        fails_saying "SHA256SUMS.asc is not a good signature of its SHA256SUMS by $PERSON_SIGNING_KEY" \
        bash "$script" "$temp/out" "$temp/other-key" "$@"
    expect "$script refuses an unsigned release" \
        fails_saying "no SHA256SUMS and SHA256SUMS.asc: only a signed release goes into a repository" \
        bash "$script" "$temp/out" "$temp/unsigned" "$@"
    expect "$script refuses a release whose record does not have its sum, naming it" \
        fails_saying "$temp/edited-record/$(cd "$dist" && echo person_*.buildinfo) does not have the sum SHA256SUMS gives it" \
        bash "$script" "$temp/out" "$temp/edited-record" "$@"
    expect "$script refuses a release whose record gives two dates" \
        fails_saying "$temp/dated-twice/$(cd "$dist" && echo person_*.buildinfo) gives not one SOURCE_DATE_EPOCH but 2" \
        bash "$script" "$temp/out" "$temp/dated-twice" "$@"
    expect "$script refuses one version in two release folders" \
        fails_saying "is in two releases" bash "$script" "$temp/out" "$dist" "$dist"
    expect "$script leaves no repository when it refuses, nor anything beside it" \
        same "changed dated-twice edited-record other-key unsigned" "$(find "$temp" -mindepth 1 -maxdepth 1 -printf "%f\n" | sort | xargs)"
}

# keeps_what_was_there TEMP SCRIPT OLDER CURRENT PACKAGE TEXT RELEASE_DIR...: the
# repository script SCRIPT, given OUT a copy of the repository OLDER and
# the release folders RELEASE_DIR... (of which CURRENT is the repository),
# replaces it by CURRENT exactly; it refuses an OUT that is, holds or lies
# inside a release folder, and one that is a mount point (in a mount
# namespace of its own), and fails on a release whose file PACKAGE is cut
# short, its sums and signature made again, saying "PACKAGE TEXT"; each
# refusal leaves the release folder and the older repository as
# they were.
keeps_what_was_there() {
    local temp=$1 script=$2 older=$3 current=$4 package=$5 text=$6 release=$7
    shift 6
    rm -rf "${temp:?}/again" "$temp/kept" "$temp/cut" "$temp/repo-cut"
    cp -a "$older" "$temp/again"
    expect "$script replaces an older repository in OUT by the new one" \
        sh -c 'bash "$@" >/dev/null' - "$script" "$temp/again" "$@"
    expect "which is the new repository exactly" same "$(tree_listing "$current")" "$(tree_listing "$temp/again")"
    mkdir "$temp/kept"
    cp -a "$release" "$temp/kept/release"
    local before
    before=$(tree_listing "$temp/kept")
    expect "$script refuses OUT the release folder, and keeps it" \
        fails_saying "$temp/kept/release is the input $temp/kept/release" bash "$script" "$temp/kept/release" "$temp/kept/release"
    expect "$script refuses OUT the folder above the release folder" \
        fails_saying "$temp/kept holds the input $temp/kept/release" bash "$script" "$temp/kept" "$temp/kept/release"
    expect "$script refuses OUT inside the release folder" \
        fails_saying "$temp/kept/release/out lies inside the input $temp/kept/release" \
        bash "$script" "$temp/kept/release/out" "$temp/kept/release"
    expect "the release folder is as it was" same "$before" "$(tree_listing "$temp/kept")"

    cp -a "$release" "$temp/cut"
    truncate -s "$(($(stat -c %s "$temp/cut/$package") / 2))" "$temp/cut/$package"
    resigned "$temp/cut"
    cp -a "$older" "$temp/repo-cut"
    expect "$script fails on a package cut short, its sums and signature made again, naming it" \
        fails_saying "$package $text" bash "$script" "$temp/repo-cut" "$temp/cut"
    expect "and keeps the older repository as it was" same "$(tree_listing "$older")" "$(tree_listing "$temp/repo-cut")"

    # OUT a mount point that holds the older repository.
    # shellcheck disable=SC2016 # run by the namespace's bash
    expect "$script refuses OUT a mount point holding the older repository, and keeps it" \
        unshare --mount --propagation private bash -euo pipefail -c "$(declare -f tree_listing same fails_saying ran)"'
            mkdir "$1/mp" && mount -t tmpfs -o mode=0755 tmpfs "$1/mp" && cp -a "$2/." "$1/mp/"
            fails_saying "$1/mp is or holds a mount point" bash "$3" "$1/mp" "$4" &&
                same "$(tree_listing "$2")" "$(tree_listing "$1/mp")"' - "$temp" "$older" "$script" "$release"
}

# wrong_signer DIR: DIR/gpg, a gpg that signs with the key OTHER_KEY
# instead of the one it is given (--local-user, -u) whenever its arguments
# hold WRONG_OPTION (--clearsign, --detach-sign, rpmsign's -sbo), and runs
# REAL_GPG.
wrong_signer() {
    mkdir "$1"
    cat >"$1/gpg" <<'EOF'
#!/usr/bin/env bash
arguments=("$@")
for argument in "$@"; do
    [[ $argument != "$WRONG_OPTION" ]] && continue
    for i in "${!arguments[@]}"; do
        [[ ${arguments[i]} == --local-user || ${arguments[i]} == -u ]] && arguments[i + 1]=$OTHER_KEY
    done
done
exec "$REAL_GPG" "${arguments[@]}"
EOF
    chmod +x "$1/gpg"
}

# signed_wrongly TEMP SCRIPT OLDER RELEASE_DIR OPTION TEXT: the repository
# script SCRIPT, its signatures made by wrong_signer's gpg, OPTION its
# WRONG_OPTION, fails saying TEXT, and keeps OUT, a copy of the repository
# OLDER, as it was.
signed_wrongly() {
    local temp=$1 script=$2 older=$3 release=$4 option=$5 text=$6
    rm -rf "${temp:?}/wrong-signer" "$temp/wrongly"
    wrong_signer "$temp/wrong-signer"
    cp -a "$older" "$temp/wrongly"
    expect "$script checks its signatures: one by another key when gpg is given $option fails it" \
        fails_saying "$text" env PATH="$temp/wrong-signer:$PATH" REAL_GPG="$(command -v gpg)" WRONG_OPTION="$option" \
        bash "$script" "$temp/wrongly" "$release"
    expect "and keeps the older repository as it was" same "$(tree_listing "$older")" "$(tree_listing "$temp/wrongly")"
}

# resigned DIR [FILE]: the release folder DIR's SHA256SUMS made again over
# the files it lists, and FILE (a name in DIR) with them when given, and
# signed again by PERSON_SIGNING_KEY.
resigned() {
    (cd "$1" && rm -f SHA256SUMS.asc && { awk '{ print $2 }' SHA256SUMS; [[ -z ${2:-} ]] || echo "$2"; } |
        xargs sha256sum -- >SHA256SUMS.new && mv SHA256SUMS.new SHA256SUMS &&
        gpg --batch --quiet --local-user "$PERSON_SIGNING_KEY" --armor --detach-sign --output SHA256SUMS.asc SHA256SUMS)
}

# signing_copy KEY_HOME DIR: GNUPGHOME, exported, is DIR, made anew with a
# copy of the keys of KEY_HOME (so that the test's gpg agent is its own),
# and PERSON_SIGNING_KEY, exported, the fingerprint of its key.
signing_copy() {
    export GNUPGHOME=$2
    mkdir -m 0700 "$GNUPGHOME"
    cp -r "$1"/pubring.kbx "$1"/trustdb.gpg "$1"/private-keys-v1.d "$GNUPGHOME/"
    PERSON_SIGNING_KEY=$(gpg --batch --with-colons --list-secret-keys | awk -F: '$1 == "fpr" { print $10; exit }')
    export PERSON_SIGNING_KEY
    [[ -n $PERSON_SIGNING_KEY ]] || fail "no key in $1"
}

# dist_epoch DIST: the SOURCE_DATE_EPOCH of the build record of the release
# folder DIST.
dist_epoch() {
    record_epoch "$1"/person_*.buildinfo
}

# tree_listing DIR: each file's path, type, mode and time, then each file's
# SHA-256, in name order: two trees with the same listing are the same.
tree_listing() {
    (cd "$1" && find . -printf '%p %y %m %T@\n' | sort && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
