#!/usr/bin/env bash
# Checks lib/output.sh, the way the scripts that write an output folder
# take it, through a small writer of its own that copies its input folder
# into OUT as they do (output_check, output_stage, output_replace, and
# output_discard on exit): a new OUT and an older one of its own replaced,
# nothing left beside it; an OUT that is, holds or lies inside the input,
# that holds other files, that is a file, or that is a mount point refused,
# changing nothing; a user's folder named like the staged one left alone;
# a writer that fails midway, or on a full disk, leaves the older OUT as it
# was and nothing beside it. The mounts are made in a mount namespace of
# the test's own (root's, or a user namespace's as anyone else).
# May change: a temporary folder of its own.
# Usage: output_test.sh
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 0)) || usage ""
library=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../lib/output.sh")
export LC_ALL=C

work=$(mktemp -d)
trap 'rm -rf --one-file-system "$work"' EXIT

# The writer: OUT, its mark MADE, a copy of INPUT's files; with FAIL set, it
# fails once half of them are written.
cat >"$work/writer" <<EOF
set -euo pipefail
source "$(dirname "$library")/report.sh"
source "$library"
report_name=writer
out=\$1 input=\$2
output_check "\$out" MADE "\$input" || exit 1
trap output_discard EXIT
output_stage || exit 1
echo made >"\$output_new/MADE"
half=0
for file in "\$input"/*; do
    cp "\$file" "\$output_new/" || fail "cannot copy \$file"
    half=\$((half + 1))
    [[ -z \${FAIL:-} || \$half -lt 2 ]] || fail "failing midway"
done
output_replace || exit 1
EOF
writer() { bash "$work/writer" "$@"; }

# input NAME: the folder $work/NAME of four files.
input() {
    mkdir -p "$work/$1"
    for n in 1 2 3 4; do echo "$1 $n" >"$work/$1/file$n"; done
}
# older NAME: $work/NAME, an older output of the writer.
older() {
    mkdir -p "$work/$1"
    echo made >"$work/$1/MADE"
    echo "older" >"$work/$1/file0"
}
beside() { find "$(dirname "$1")" -mindepth 1 -maxdepth 1 -name ".${1##*/}.*" -printf '%f\n'; }
holds_the_copy() { same "$(printf '%s\n' MADE file1 file2 file3 file4)" "$(ls "$1")" && cmp -s "$work/in/file3" "$1/file3"; }
nothing_beside() { same "" "$(beside "$1")"; }

input in
expect "a new OUT is made, holding the copy" writer "$work/new" "$work/in"
expect "which it holds" holds_the_copy "$work/new"
expect "with nothing left beside it" nothing_beside "$work/new"
expect "OUT takes the umask's mode, not mktemp's 0700" same 755 "$(stat -c %a "$work/new")"

older replaced
expect "an older OUT of the writer's is replaced" writer "$work/replaced" "$work/in"
expect "by the new copy alone" holds_the_copy "$work/replaced"
expect "nothing is left beside it" nothing_beside "$work/replaced"
mkdir "$work/empty"
expect "an empty folder is taken" writer "$work/empty" "$work/in"

# refused OUT TEXT: the writer refuses OUT, saying TEXT, and nothing in this
# test's folder changes.
refused() { fails_keeping "$work" "$2" writer "$1" "$work/in"; }
expect "OUT the input is refused, the input kept" refused "$work/in" "writer: $work/in is the input $work/in"
expect "OUT the folder above the input is refused" refused "$work" "writer: $work holds the input $work/in"
expect "OUT / is refused" fails_saying "writer: / holds the input $work/in" writer / "$work/in"
expect "OUT inside the input is refused" refused "$work/in/out" "writer: $work/in/out lies inside the input $work/in"
ln -s in "$work/link"
expect "OUT the input through a symbolic link is refused" refused "$work/link" "is the input $work/in"
mkdir "$work/theirs"
echo "a user's file" >"$work/theirs/notes"
expect "OUT holding files but no mark is refused, as not the writer's" \
    refused "$work/theirs" "writer: $work/theirs holds files but no MADE, so it is not an output of writer"
echo "a file" >"$work/file"
expect "OUT a file is refused" refused "$work/file" "writer: $work/file is not a folder"
expect "no input is refused" fails_saying "writer: no input $work/none" writer "$work/out" "$work/none"

older user
mkdir "$work/user.new" "$work/.user.new"
echo "the user's" >"$work/user.new/keep"
echo "the user's" >"$work/.user.new/keep"
expect "folders of the user's named OUT.new and .OUT.new are left alone" \
    sh -c 'bash "$1" "$2/user" "$2/in" && cat "$2/user.new/keep" "$2/.user.new/keep" | grep -c "the user'"'"'s" | grep -qx 2' \
    - "$work/writer" "$work"

older midway
expect "a writer that fails midway fails, and leaves the older OUT as it was" \
    fails_keeping "$work/midway" "writer: failing midway" env FAIL=1 bash "$work/writer" "$work/midway" "$work/in"
expect "and nothing beside it" nothing_beside "$work/midway"

# In a mount namespace of the test's own: OUT a mount point, and OUT on a
# file system with no room for the new tree.
unshare=(unshare --mount --propagation private)
((EUID == 0)) || unshare=(unshare --map-root-user --mount --propagation private)
if "${unshare[@]}" true 2>/dev/null; then
    in_mounts() {
        "${unshare[@]}" bash -euo pipefail -c "$(declare -f tree_listing beside same ran fails_saying fails_keeping); $1" \
            - "$work" "$library"
    }
    expect "OUT a mount point holding an older output is refused and kept" in_mounts '
        mkdir "$1/mp" && mount -t tmpfs -o size=1m tmpfs "$1/mp" && echo made >"$1/mp/MADE"
        fails_keeping "$1/mp" "writer: $1/mp is or holds a mount point ($1/mp): name a new folder inside it" \
            bash "$1/writer" "$1/mp" "$1/in" && same "" "$(beside "$1/mp")"'
    expect "OUT holding a mount point is refused, nothing removed through it" in_mounts '
        older=$1/holds && mkdir -p "$older/mp" && echo made >"$older/MADE"
        mount -t tmpfs -o size=1m tmpfs "$older/mp" && echo "theirs" >"$older/mp/keep"
        ! bash "$1/writer" "$older" "$1/in" 2>/dev/null && same theirs "$(cat "$older/mp/keep")"'
    # A file system that holds the older output, with no room for the new.
    expect "on a full disk it fails, the older OUT kept whole and nothing left beside it" in_mounts '
        mkdir "$1/full" && mount -t tmpfs -o size=64k tmpfs "$1/full"
        mkdir "$1/full/out" && echo made >"$1/full/out/MADE" && head -c 40000 /dev/urandom >"$1/full/out/file0"
        mkdir "$1/big" && head -c 30000 /dev/urandom >"$1/big/file1" && cp "$1/big/file1" "$1/big/file2"
        fails_keeping "$1/full/out" "No space left on device" bash "$1/writer" "$1/full/out" "$1/big" &&
            same "" "$(beside "$1/full/out")"'
else
    expect "a mount namespace of the test's own (unshare --mount)" "${unshare[@]}" true
fi

finish
