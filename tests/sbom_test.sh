#!/usr/bin/env bash
# Checks the bill of materials of the release in DIST_DIR against the
# official CycloneDX 1.5 JSON schema, with the CycloneDX library's strict
# validator, installed from npm for this run only into a temporary folder;
# and against the release itself: the SHA-256 of every file, a program for
# the architecture of each .deb that depends on exactly the sources its
# Built-Using names, and each library's licence and package URL.
# Usage: sbom_test.sh DIST_DIR
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 1)) || usage "DIST_DIR"
dist=$(realpath "$1")
export LC_ALL=C
for tool in jq node npm dpkg-deb; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
boms=("$dist"/person-*.cdx.json)
[[ -f ${boms[0]} && ${#boms[@]} == 1 ]] || fail "no one person-*.cdx.json in $dist"
bom=${boms[0]}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The validator and the schemas it ships, at fixed versions.
npm install --prefix "$work" --no-save --no-package-lock --no-audit --no-fund --loglevel=error \
    @cyclonedx/cyclonedx-library@10.5.1 ajv@8.20.0 ajv-formats@3.0.1 ajv-formats-draft2019@1.6.1 >/dev/null
validate() {
    node - "$work/node_modules/@cyclonedx/cyclonedx-library" "$1" <<'EOF'
const cdx = require(process.argv[2]);
const text = require('fs').readFileSync(process.argv[3], 'utf8');
new cdx.Validation.JsonStrictValidator(cdx.Spec.Version.v1dot5).validate(text).then((errors) => {
    if (errors !== null) {
        console.error(JSON.stringify(errors, null, 1));
        process.exit(1);
    }
}, (error) => { console.error(error); process.exit(2); });
EOF
}
expect "${bom##*/} is valid CycloneDX 1.5 (strict schema)" validate "$bom"
# The validator itself: it refuses a field the schema does not know.
jq '.components[0].unknown = 1' "$bom" >"$work/extra.json"
expect "the validator refuses a field outside the schema" not validate "$work/extra.json" 2>/dev/null

# Every release file but the sums, their signature and the bill itself.
expected=$(cd "$dist" && for file in *; do
    case $file in SHA256SUMS | SHA256SUMS.asc | "${bom##*/}") continue ;; esac
    sum=$(sha256sum <"$file")
    echo "$file ${sum%% *}"
done)
expect "the bill gives the SHA-256 of every release file" same "$expected" \
    "$(jq -r '.components[] | select(.type == "file") | "\(.name) \(.hashes[] | select(.alg == "SHA-256") | .content)"' "$bom" | sort)"

# The bill, the notice in each .deb's copyright file and its Built-Using
# come from one list of what is linked in: the bill names for each program
# the sources the notice names, and among them those of Built-Using.
for deb in "$dist"/*.deb; do
    architecture=$(dpkg-deb -f "$deb" Architecture)
    built_using=$(dpkg-deb -f "$deb" Built-Using | tr ',' '\n' | sed 's/^ *//' | sort)
    notice_sources=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/person/copyright |
        sed -n 's/^ *\([^ ]*\) \([^ :]*\): apt-get source \1=\2$/\1 (= \2)/p' | sort)
    billed=$(jq -r --arg arch "$architecture" '
            (.components | map({ key: ."bom-ref", value: . }) | from_entries) as $by_ref
            | .dependencies[] | select(.ref | endswith("?arch=" + $arch)) | .dependsOn[]
            | $by_ref[.] | "\(.name) (= \(.version))"' "$bom" | sort)
    expect "${deb##*/}: the program for $architecture depends on the sources its notice names" \
        same "$notice_sources" "$billed"
    expect "${deb##*/}: its Built-Using is among them" \
        same "" "$(comm -23 <(echo "$built_using") <(echo "$billed"))"
    expect "${deb##*/}: it has a Built-Using" test -n "$built_using"
done
expect "person depends on the program of each .deb's architecture" same \
    "$(for deb in "$dist"/*.deb; do dpkg-deb -f "$deb" Architecture; done | sort)" \
    "$(jq -r '.metadata.component."bom-ref" as $root | .dependencies[] | select(.ref == $root)
        | .dependsOn[] | sub(".*[?]arch="; "")' "$bom" | sort)"

# Each library: NAME VERSION LICENCE PURL, checked against the licence of
# its source and the package URL of its name and version.
libraries=$(jq -r '.components[] | select(.type == "library")
    | [.name, .version, (.licenses | map(.expression // .license.id) | join(" AND ")), .purl] | join("|")' "$bom")
expect "the bill names libraries" test -n "$libraries"
right_library() {
    local name version licence purl expected_licence
    IFS='|' read -r name version licence purl <<<"$1"
    case $name in
    glibc) expected_licence="LGPL-2.1-or-later" ;;
    gcc-[0-9]*) expected_licence="GPL-3.0-or-later WITH GCC-exception-3.1" ;;
    *) echo "an unknown library $name" >&2; return 1 ;;
    esac
    same "$expected_licence" "$licence" &&
        same "pkg:deb/debian/$name@$(jq -rn --arg v "$version" '$v | @uri')?arch=source" "$purl"
}
while IFS= read -r library; do
    expect "$(cut -d '|' -f 1,2 --output-delimiter ' ' <<<"$library"): its licence and package URL" \
        right_library "$library"
done <<<"$libraries"

finish
