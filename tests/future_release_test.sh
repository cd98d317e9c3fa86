#!/usr/bin/env bash
# Checks a release dated later than the day it is made, as one made ahead
# of its date is: a clone of HEAD whose top changelog entry is dated a year
# from today makes its release (`cmake --workflow --preset dist`, the
# distcheck of its tarball among it), and tests/dist_test.sh passes on it:
# every file of that version, every entry dated that day.
# May change: a temporary folder of its own.
# Usage: future_release_test.sh
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 0)) || usage ""
root=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
export LC_ALL=C
unset PERSON_SIGNING_KEY SOURCE_DATE_EPOCH

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
clone=$work/person
git clone --quiet --no-local "$root" "$clone"
read -r version date < <(changelog_top_entry "$clone/CHANGELOG.md")
future=$(date -u -d 'now + 1 year' +%F)
sed -i "0,/^## $version - $date\$/ s//## $version - $future/" "$clone/CHANGELOG.md"
expect "the clone's release is dated $future, a year from today" \
    same "$version $future" "$(changelog_top_entry "$clone/CHANGELOG.md")"
git -C "$clone" -c user.name=test -c user.email=test@person.invalid commit --quiet -am "Dated $future"

echo "future_release_test.sh: making the release of $version, dated $future"
made() { (cd "$clone" && cmake --workflow --preset dist) >"$work/release.log" 2>&1 || { tail -n 40 "$work/release.log" >&2 && false; }; }
expect "a release dated $future is made, its distcheck passed" made
expect "tests/dist_test.sh passes on it" bash "$clone/tests/dist_test.sh" "$clone/build/dist/files" "$work/release.log"

finish
