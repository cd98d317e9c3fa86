#!/usr/bin/env bash
# The release's signature, in two calls:
#   signature_test.sh --make KEY_HOME   makes a throwaway signing key (no
#       passphrase, created a day before the release's time) in the GNUPGHOME
#       KEY_HOME, made anew, and the release
#       signed by it, as `cmake --workflow --preset dist` makes it in
#       build/dist; gpg's agent for KEY_HOME is ended when it is done.
#   signature_test.sh DIST_DIR KEY_HOME checks that release as a user
#       checks it: gpgv accepts SHA256SUMS.asc with the exported public
#       key, and refuses a changed SHA256SUMS or another key's signature;
#       it accepts the Debian source package's .dsc, signed at the
#       release's time, and signed_text reads the text it signs as gpgv
#       does, dash-escaped lines undone;
#       the README's check of the folder, as it stands, prints OK for each
#       file and stops at a key of another fingerprint, saying so;
#       sha256sum -c refuses a changed release file. A key that is not
#       there, a name that is not a fingerprint, no gpg at all, or a
#       checkout with uncommitted changes fails a release before it builds
#       anything, naming what is wrong; the signature made again is the same
#       bytes, at the release's time, and a key made after it, expired or
#       revoked refuses to sign, and a signature that gpg made by another
#       key than the one it was given is refused and not left; without a
#       key the release's last line says it is unsigned.
# May change: KEY_HOME and build/dist (--make); a temporary folder, and a
# scratch build of the release in it (the check), which changes a copy of
# DIST_DIR there, never DIST_DIR itself.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/release.sh"
cd "$(dirname "${BASH_SOURCE[0]}")/.."
export LC_ALL=C
unset PERSON_SIGNING_KEY

# new_key UID [TIME]: a new signing key, created at TIME (seconds since the
# epoch) when given, so that it can sign at any time from then on.
new_key() {
    gpg --batch --quiet --passphrase '' ${2:+--faked-system-time "$2!"} \
        --quick-generate-key "$1" ed25519 sign never 2>/dev/null
    gpg --batch --with-colons --list-secret-keys -- "$1" 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }'
}
release_uid="person release test <release-test@person.invalid>"

if [[ ${1:-} == --make ]]; then
    (($# == 2)) || usage "--make KEY_HOME | DIST_DIR KEY_HOME"
    GNUPGHOME=$(realpath -m "$2")
    export GNUPGHOME
    rm -rf "$GNUPGHOME"
    mkdir -p "$GNUPGHOME"
    chmod 0700 "$GNUPGHOME"
    trap 'gpgconf --kill gpg-agent 2>/dev/null || true' EXIT
    # Created a day before the release's time, not now: gpg signs nothing
    # before a key's creation, and the repositories are signed at the time
    # of their release, the repository tests' earlier release a day before.
    read -r _ date < <(changelog_top_entry CHANGELOG.md)
    key=$(new_key "$release_uid" "$(($(release_epoch "$date") - 86400))")
    [[ -n $key ]] || fail "gpg made no key in $GNUPGHOME"
    echo "signature_test.sh: making the release signed by $key"
    PERSON_SIGNING_KEY=$key cmake --workflow --preset dist | tee "$GNUPGHOME/release.log"
    exit 0
fi
(($# == 2)) || usage "--make KEY_HOME | DIST_DIR KEY_HOME"
dist=$(realpath -e "$1")
key_home=$(realpath -e "$2")
key=$(GNUPGHOME=$key_home gpg --batch --with-colons --list-secret-keys -- "$release_uid" 2>/dev/null |
    awk -F: '$1 == "fpr" { print $10; exit }')
[[ -n $key ]] || fail "no release key in $key_home (make it with --make)"

# The release folder as it was: the checks below change a copy of it only.
sums() { (cd "$dist" && find . -type f -print0 | sort -z | xargs -0 sha256sum); }
before=$(sums)

work=$(mktemp -d)
export GNUPGHOME=$work/gnupg
trap 'gpgconf --kill gpg-agent 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -m 0700 "$GNUPGHOME"
other_key=$(new_key "someone else <someone-else@person.invalid>")

# fails_naming TEXT COMMAND...: fails_saying TEXT COMMAND..., and the
# release did not get as far as building.
fails_naming() {
    fails_saying "$@" && not grep -q -- '--> dist: source tarball' <<<"$last_output"
}
# A PATH with every program of this one but gpg.
mkdir "$work/bin"
IFS=: read -ra path_dirs <<<"$PATH"
for dir in "${path_dirs[@]}"; do
    for program in "$dir"/*; do
        name=${program##*/}
        [[ $name == gpg || -e $work/bin/$name || ! -x $program ]] || ln -s "$program" "$work/bin/$name"
    done
done

# The release command, in a build folder of this test's own.
scratch_release() {
    cmake -S . --preset dist -B "$work/dist" && cmake --build "$work/dist" --target dist
}
absent=0123456789ABCDEF0123456789ABCDEF01234567
expect "a key not in the keyring fails the release before it builds, naming the key" \
    fails_naming "no secret key $absent" env PERSON_SIGNING_KEY=$absent bash -c "$(declare -f scratch_release); work=$work; scratch_release"
expect "a name that is not a fingerprint fails the release, saying so" \
    fails_naming "not the fingerprint of a key" \
    env PERSON_SIGNING_KEY=release-test@person.invalid bash -c "$(declare -f scratch_release); work=$work; scratch_release"
git clone --quiet . "$work/dirty"
echo "a change" >>"$work/dirty/README.md"
expect "a checkout with uncommitted changes fails the release before it builds, saying so" \
    fails_naming "the checkout has uncommitted changes; the source tarball is the commit, so commit first" \
    sh -c 'cmake -S "$1" --preset dist -B "$1/build/dist" >/dev/null && cmake --build "$1/build/dist" --target dist' \
    - "$work/dirty"
expect "without gpg a signed release fails, naming the package gnupg" \
    fails_naming "package gnupg" env PATH="$work/bin" PERSON_SIGNING_KEY="$key" bash -c "$(declare -f scratch_release); work=$work; scratch_release"

expect "the signed release's last line names the key and the signature" \
    same "--> dist: SHA256SUMS signed by $key: $dist/SHA256SUMS.asc" "$(tail -n 1 "$key_home/release.log")"
expect "SHA256SUMS.asc is an armoured detached signature" \
    same "-----BEGIN PGP SIGNATURE-----" "$(head -n 1 "$dist/SHA256SUMS.asc")"
expect "SHA256SUMS does not sum its own signature" not grep -q 'SHA256SUMS' "$dist/SHA256SUMS"

# The user's side: the public key alone, and the downloaded folder.
GNUPGHOME=$key_home gpg --batch --export "$key" >"$work/person-release.gpg"
cp -r "$dist" "$work/download"
cd "$work/download"
expect "gpgv accepts the signature with the exported public key" \
    gpgv --keyring "$work/person-release.gpg" SHA256SUMS.asc SHA256SUMS
expect "sha256sum -c accepts the files" sha256sum --quiet -c SHA256SUMS
# What packaging/rebuild takes the signed .dsc by: the text it signs, as
# gpgv reads it, and a file unsigned as it is.
gpgv --quiet --keyring "$work/person-release.gpg" --output "$work/dsc.text" person_*.dsc 2>/dev/null
expect "signed_text gives the text of the signed .dsc, as gpgv reads it" \
    cmp <(signed_text person_*.dsc) "$work/dsc.text"
expect "gpgv accepts the Debian source package's signature, the release's time" \
    sh -c 'gpgv --status-fd 1 --keyring "$1" "$2" 2>/dev/null | grep -q "^\[GNUPG:\] VALIDSIG .* $3 "' \
    - "$work/person-release.gpg" person_*.dsc "$(dist_epoch "$dist")"
# The README's check of the folder, as it stands, the key fetched beside
# the files: every file OK; and its stop at a key of another fingerprint.
GNUPGHOME=$key_home gpg --batch --armor --export "$key" >person-release.asc
readme_check=$(marked_block "$OLDPWD/README.md" getting-folder)
expect "the README's check of the release folder prints OK for each file" \
    same "$(cd "$dist" && find . -maxdepth 1 -type f ! -name 'SHA256SUMS*' -printf '%f: OK\n' | sort)" \
    "$(bash -c "${readme_check//FINGERPRINT/$key}" 2>/dev/null | sort)"
expect "and stops at a key of another fingerprint, saying so" \
    fails_saying "person-release.asc is not the key $other_key: stop here" bash -c "${readme_check//FINGERPRINT/$other_key}"
rm person-release.asc person-release.gpg
cp SHA256SUMS "$work/SHA256SUMS.orig"
sed -i "1 s/^[0-9a-f]*/$(printf '%064d' 0)/" SHA256SUMS
expect "gpgv refuses a changed SHA256SUMS" \
    not gpgv --keyring "$work/person-release.gpg" SHA256SUMS.asc SHA256SUMS
cp "$work/SHA256SUMS.orig" SHA256SUMS
printf '\0' >>person_*_amd64.deb
expect "sha256sum -c refuses a changed release file" not sha256sum --quiet -c SHA256SUMS
gpg --batch --yes --armor --detach-sign --local-user "$other_key" --output SHA256SUMS.asc SHA256SUMS
expect "gpgv refuses a signature by another key" \
    not gpgv --keyring "$work/person-release.gpg" SHA256SUMS.asc SHA256SUMS
rm SHA256SUMS.asc
# A key whose primary key only certifies and signs by a subkey, as many
# release keys do: the release is signed by the subkey, and gpgv accepts it
# with the exported key; named by the subkey's fingerprint, the same.
# Made a day before the release, which is signed at its own time.
made=$(($(dist_epoch "$dist") - 86400))
primary=$(gpg --batch --quiet --passphrase '' --faked-system-time "$made!" \
    --quick-generate-key "subkey signer <subkey@person.invalid>" ed25519 cert never 2>/dev/null &&
    gpg --batch --with-colons --list-secret-keys -- "subkey signer" | awk -F: '$1 == "fpr" { print $10; exit }')
gpg --batch --quiet --passphrase '' --faked-system-time "$made!" --quick-add-key "$primary" ed25519 sign never 2>/dev/null
subkey=$(gpg --batch --with-colons --list-secret-keys -- "$primary" 2>/dev/null | awk -F: '$1 == "fpr" && ++n == 2 { print $10 }')
gpg --batch --export "$primary" >"$work/subkey-signer.gpg"
signed_by_subkey() {
    local line status
    rm -f SHA256SUMS.asc
    line=$(PERSON_SIGNING_KEY=$1 bash "$OLDPWD/packaging/sign" .) &&
        same "--> dist: SHA256SUMS signed by $1: ./SHA256SUMS.asc" "$line" &&
        status=$(gpgv --status-fd 1 --keyring "$work/subkey-signer.gpg" SHA256SUMS.asc SHA256SUMS 2>/dev/null) &&
        same "$subkey $primary" "$(awk '$2 == "VALIDSIG" { print $3, $NF }' <<<"$status")"
}
expect "the primary key has a signing subkey of its own" test -n "$subkey" -a "$subkey" != "$primary"
expect "a key that signs by its subkey signs the release, by the subkey, as gpgv checks it" \
    signed_by_subkey "$primary"
expect "named by the subkey's fingerprint, the same" signed_by_subkey "$subkey"
# Made again by the release key: the same bytes, dated the release's time.
rm -f SHA256SUMS.asc
cp "$work/SHA256SUMS.orig" SHA256SUMS
# In a copy of the key's home, so that its gpg agent is this test's own.
mkdir -m 0700 "$work/release-gnupg"
cp -r "$key_home"/pubring.kbx "$key_home"/trustdb.gpg "$key_home"/private-keys-v1.d "$work/release-gnupg/"
expect "the release's signature made again by its key is the same bytes" \
    sh -c 'GNUPGHOME=$1 PERSON_SIGNING_KEY=$2 bash "$3/packaging/sign" . >/dev/null && cmp SHA256SUMS.asc "$4/SHA256SUMS.asc"' \
    - "$work/release-gnupg" "$key" "$OLDPWD" "$dist"
GNUPGHOME=$work/release-gnupg gpgconf --kill gpg-agent 2>/dev/null || true
expect "and made at the release's time" \
    same "$(dist_epoch "$dist")" "$(gpg --batch --list-packets SHA256SUMS.asc 2>/dev/null | sed -n 's/^.*created \([0-9]*\),.*/\1/p' | head -n 1)"
# A second after the release's time (a key dated ahead of the clock signs nothing).
new=$(new_key "made later <made-later@person.invalid>" "$(($(dist_epoch "$dist") + 1))")
expect "a key made after the release's time refuses to sign it, saying so" \
    fails_naming "after the release's time" env PERSON_SIGNING_KEY="$new" bash "$OLDPWD/packaging/sign" .
# A gpg that signs with another key than the one it is given: what it made
# is not taken.
given=$(new_key "given <given@person.invalid>" "$made")
wrong=$(new_key "wrong signer <wrong-signer@person.invalid>" "$made")
# signed_text on a line gpg escapes, signed by a key of this test's own,
# and on a file that is not signed.
printf '%s\n' 'Files:' '- a line that begins with a dash' >"$work/dashes"
gpg --batch --quiet --local-user "$given" --clearsign --output "$work/dashes.asc" "$work/dashes"
expect "signed_text undoes gpg's dash-escaping, and gives an unsigned file as it is" \
    same "$(cat "$work/dashes")
$(cat "$work/dashes")" "$(signed_text "$work/dashes.asc")
$(signed_text "$work/dashes")"
wrong_signer "$work/wrong-signer"
expect "a signature gpg made by another key is refused, saying so" \
    fails_naming "the signature gpg made does not verify as one by $given" \
    env PATH="$work/wrong-signer:$PATH" REAL_GPG="$(command -v gpg)" WRONG_OPTION=--detach-sign OTHER_KEY="$wrong" \
    PERSON_SIGNING_KEY="$given" bash "$OLDPWD/packaging/sign" .
expect "and no signature is left" test ! -e SHA256SUMS.asc
# A key that expired yesterday, and one revoked by its own certificate.
# shellcheck disable=SC2034 # both read as ${!case}
expired=$(gpg --batch --quiet --passphrase '' --faked-system-time "$(($(date +%s) - 3 * 86400))!" \
    --quick-generate-key "expired <expired@person.invalid>" ed25519 sign 2d 2>/dev/null &&
    gpg --batch --with-colons --list-secret-keys -- expired@person.invalid 2>/dev/null | awk -F: '$1 == "fpr" { print $10; exit }')
revoked=$(new_key "revoked <revoked@person.invalid>" "$made")
sed 's/^:-----/-----/' "$GNUPGHOME/openpgp-revocs.d/$revoked.rev" | gpg --batch --quiet --import 2>/dev/null
for case in expired revoked; do
    expect "a key that is $case refuses to sign, saying so" \
        fails_naming "cannot sign (expired, revoked, or no signing key)" \
        env PERSON_SIGNING_KEY="${!case}" bash "$OLDPWD/packaging/sign" .
done
rm -f SHA256SUMS.asc
unsigned=$(bash "$OLDPWD/packaging/sign" .)
expect "without PERSON_SIGNING_KEY the line says the release is unsigned" \
    same "unsigned: set PERSON_SIGNING_KEY to the fingerprint of a key in GNUPGHOME to sign SHA256SUMS" \
    "$unsigned"
expect "without PERSON_SIGNING_KEY no signature is written" test ! -e SHA256SUMS.asc
expect "the release folder is as it was, each file the same" same "$before" "$(sums)"

finish
