# shellcheck shell=bash
# Sourced by the scripts that make the apt and dnf repositories from release
# folders: what both take from a release and how both sign. Needs gpg and
# gpgv, the release key in GNUPGHOME and its fingerprint in
# PERSON_SIGNING_KEY, as packaging/sign uses them. Each function fails,
# saying why, on standard error.
#   release_key WORK           checks the key; writes WORK/release.gpg, its
#                              public key as gpgv reads it
#   release_files WORK DIR GLOB   the files of the release folder DIR that
#                              match GLOB, copied into a new folder in
#                              WORK (which release_key wrote), each only
#                              once SHA256SUMS.asc is a good signature by
#                              the key and the copy has the sum that
#                              SHA256SUMS gives it; their paths, one a line
#   release_date WORK DIR      SOURCE_DATE_EPOCH of the build record of DIR,
#                              taken as release_files takes a file
#   record_field RECORD NAME, record_epoch RECORD [NAME]   a field of a
#                              build record, and its SOURCE_DATE_EPOCH
#   sign_at EPOCH GPG_ARGUMENTS...   gpg signing by the key at EPOCH, the
#                              release's time, so that the same key, data
#                              and time give the same bytes (ed25519
#                              signatures are deterministic)
#   signed_text FILE           the text FILE signs, when it is clearsigned
#                              (its dash-escaping undone), else FILE itself
# May change: WORK, a folder of the caller's.
# Its failures say why as lib/report.sh says it (complain).
declare -F complain >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/report.sh"

release_key() {
    local work=$1 listing
    command -v gpg >/dev/null && command -v gpgv >/dev/null ||
        { complain "gpg and gpgv are needed (packages gnupg, gpgv)"; return 1; }
    [[ ${PERSON_SIGNING_KEY:-} =~ ^([0-9A-Fa-f]{40}|[0-9A-Fa-f]{64})$ ]] ||
        { complain "PERSON_SIGNING_KEY is '${PERSON_SIGNING_KEY:-}', not the fingerprint of the release key"; return 1; }
    listing=$(gpg --batch --with-colons --list-secret-keys -- "$PERSON_SIGNING_KEY" 2>/dev/null) ||
        { complain "no secret key $PERSON_SIGNING_KEY in GNUPGHOME=${GNUPGHOME:-~/.gnupg}"; return 1; }
    gpg --batch --export "$PERSON_SIGNING_KEY" >"$work/release.gpg"
    # sec and ssb: field 6 the creation time, field 12 the capabilities.
    release_key_created=$(awk -F: '($1 == "sec" || $1 == "ssb") && $12 ~ /s|S/ { print $6 }' <<<"$listing" |
        sort -n | head -n 1)
    [[ -n $release_key_created ]] || { complain "the key $PERSON_SIGNING_KEY cannot sign"; return 1; }
}

release_files() {
    local work=$1 dir=$2 glob=$3 path name sum stage
    [[ -f $dir/SHA256SUMS && -f $dir/SHA256SUMS.asc ]] ||
        { complain "$dir: no SHA256SUMS and SHA256SUMS.asc: only a signed release goes into a repository"; return 1; }
    # The copies are what is checked and taken, so that nothing changes
    # between the check and the use.
    stage=$(mktemp -d "$work/release.XXXXXX")
    cp "$dir/SHA256SUMS" "$dir/SHA256SUMS.asc" "$stage/"
    gpgv --keyring "$work/release.gpg" "$stage/SHA256SUMS.asc" "$stage/SHA256SUMS" 2>/dev/null ||
        { complain "$dir/SHA256SUMS.asc is not a good signature of its SHA256SUMS by $PERSON_SIGNING_KEY"; return 1; }
    for path in "$dir"/$glob; do
        [[ -f $path ]] || { complain "$dir: no file $glob"; return 1; }
        name=${path##*/}
        sum=$(awk -v name="$name" '$2 == name || $2 == "*" name { print $1 }' "$stage/SHA256SUMS")
        [[ $sum =~ ^[0-9a-f]{64}$ ]] || { complain "$dir/SHA256SUMS has no sum of $name"; return 1; }
        cp "$path" "$stage/$name" || { complain "cannot copy $path into $stage"; return 1; }
        [[ $(sha256sum <"$stage/$name") == "$sum  -" ]] ||
            { complain "$dir/$name does not have the sum SHA256SUMS gives it"; return 1; }
        echo "$stage/$name"
    done
}

# record_field RECORD NAME: the value of the field NAME of the build record
# RECORD (a .buildinfo), or the lines of a multi-line field less their
# leading space. The one reader of the record's fields.
record_field() {
    awk -v name="$2" '
        index($0, name ":") == 1 { found = 1; value = substr($0, length(name) + 2); sub(/^ /, "", value)
            if (value != "") print value; next }
        found && /^ / { print substr($0, 2); next }
        { found = 0 }' "$1"
}

# record_epoch RECORD [NAME]: the SOURCE_DATE_EPOCH of the build record's
# Environment; fails, saying so (of NAME, RECORD if not given), unless it
# gives exactly one number.
record_epoch() {
    local epoch
    epoch=$(record_field "$1" Environment | sed -n 's/^SOURCE_DATE_EPOCH="\(.*\)"$/\1/p')
    [[ $epoch =~ ^[0-9]+$ ]] ||
        { complain "${2:-$1} gives not one SOURCE_DATE_EPOCH but $(grep -c . <<<"$epoch")"; return 1; }
    echo "$epoch"
}

release_date() {
    local record
    record=$(release_files "$1" "$2" 'person_*.buildinfo') || return 1
    record_epoch "$record" "$2/${record##*/}"
}

sign_at() {
    local epoch=$1
    shift
    if ((release_key_created > epoch)); then
        complain "the key $PERSON_SIGNING_KEY was created at $(date -u -d "@$release_key_created" '+%F %T') UTC, after the release's time $(date -u -d "@$epoch" '+%F %T') UTC: it cannot sign at that time (RELEASING.md: the key's creation time)"
        return 1
    fi
    gpg --batch --yes --quiet --faked-system-time "$epoch!" --digest-algo SHA512 \
        --local-user "$PERSON_SIGNING_KEY" "$@" 2>/dev/null ||
        { complain "gpg could not sign with $PERSON_SIGNING_KEY"; return 1; }
}

signed_text() {
    awk 'NR == 1 && $0 != "-----BEGIN PGP SIGNED MESSAGE-----" { plain = 1 } plain { print; next }
        !body { if ($0 == "") body = 1; next } $0 == "-----BEGIN PGP SIGNATURE-----" { exit }
        { sub(/^- /, ""); print }' "$1"
}
