#!/usr/bin/env bash
# Checks the release's container image, person-VERSION.oci.tar in DIST_DIR,
# as a user gets it:
#   - the archive: an OCI layout, its entries root's, 0755 or 0644, dated
#     the release, in name order; every blob named by its digest, each
#     named by a descriptor, every JSON document canonical;
#   - oci-image-tool validates the index, each manifest and each config, and
#     each platform's image as a layout of its own;
#   - for linux/amd64 and linux/arm64 (variant v8), as skopeo inspect
#     --override-arch finds them: the manifest, the config (os,
#     architecture, Entrypoint, User 65534:65534, created) and the one layer exactly, the
#     layer's files, owners, modes and dates, its program the release's
#     bytes (the binary tarball's and the .deb's) for that machine, the
#     licence and the notice;
#   - umoci unpacks each platform's image, its process the unprivileged
#     user 65534, and its program runs in the root (amd64 in namespaces of
#     its own as that user, arm64 by qemu-aarch64),
#     printing the two lines with status 0. podman cannot run containers
#     here (crun cannot set rlimits), so the run of the unpacked root is
#     the run test;
#   - skopeo copy takes the archive, into a layout and into a container
#     store of its own (as podman load does); a changed layer, config or
#     manifest is refused (digest mismatch) by skopeo and by oci-image-tool,
#     a changed image index by oci-image-tool (skopeo reads that one
#     unchecked);
#   - packaging/oci-image, run twice on the release's binary tarballs (the
#     second a second later, under another umask and time zone), makes the
#     release's archive byte for byte, and the same from tarballs whose
#     entries are dated a year ahead, printing nothing but its line; given
#     a tarball with the other machine's program or without the notice, or
#     none for arm64, or run without jq, tar, gzip or sha256sum, or with a
#     gzip that cuts the layer short (so that the image would not hold the
#     release's program), it fails
#     saying what (naming the package of a missing tool) and writes
#     nothing; it refuses OUT_DIR the release folder or above it, and on a
#     full disk (a tmpfs in a mount namespace of its own) fails, the older
#     image in OUT_DIR whole and nothing left beside it.
# May change: nothing but a temporary folder (skopeo's cache in it).
# Usage: image_test.sh DIST_DIR
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
source "$(dirname "${BASH_SOURCE[0]}")/../lib/debian.sh"
source_dir=$(realpath "$(dirname "${BASH_SOURCE[0]}")/..")
export LC_ALL=C
(($# == 1)) || usage "DIST_DIR"
dist=$(realpath "$1")
for tool in jq:jq skopeo:skopeo umoci:umoci oci-image-tool:oci-image-tool qemu-aarch64:qemu-user \
    readelf:binutils dpkg-deb:dpkg unshare:util-linux; do
    command -v "${tool%%:*}" >/dev/null || fail "${tool%%:*} is not installed (apt-get install ${tool#*:})"
done

archives=$(find "$dist" -maxdepth 1 -name 'person-*.oci.tar' -printf '%f\n')
[[ -n $archives && $archives != *$'\n'* ]] || fail "expected one person-VERSION.oci.tar in $dist"
name=${archives%.oci.tar}
version=${name#person-}
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
# skopeo keeps a cache of blobs, for root under /var/lib/containers: as
# for a user, it goes under XDG_DATA_HOME, here the temporary folder.
export _CONTAINERS_ROOTLESS_UID=65534 XDG_DATA_HOME=$work/data
echo '{"default":[{"type":"insecureAcceptAnything"}]}' >"$work/policy.json"
skopeo=(skopeo --policy "$work/policy.json")

# The release's date, from its source's changelog.
tar -C "$work" --touch -xzf "$dist/$name.tar.gz" "$name/CHANGELOG.md" "$name/LICENSE"
read -r _ release_date < <(changelog_top_entry "$work/$name/CHANGELOG.md")
epoch=$(release_epoch "$release_date")
created=$(TZ=UTC date -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)
dated=$(TZ=UTC date -d "@$epoch" '+%Y-%m-%d %H:%M:%S')

expect "$name.oci.tar: root's, 0755 or 0644, dated $(release_time "$release_date"), in order" \
    normal_entries "$(release_time "$release_date")" <"$dist/$name.oci.tar"
layout=$work/layout
mkdir "$layout"
tar -C "$layout" --touch -xf "$dist/$name.oci.tar"
blobs=$layout/blobs/sha256
expect "oci-layout is the layout version 1.0.0" \
    same '{"imageLayoutVersion":"1.0.0"}' "$(cat "$layout/oci-layout")"
expect "the archive holds the layout alone" \
    same "$(printf '%s\n' blobs blobs/sha256 index.json oci-layout)" \
    "$(find "$layout" -mindepth 1 ! -path "$blobs/*" -printf '%P\n' | sort)"

digest_ok() { [[ $(sha256sum <"$blobs/$1") == "$1 "* ]]; }
canonical() { [[ $(jq -S -c -j . "$1") == "$(cat "$1")" ]]; }
for blob in "$blobs"/*; do
    expect "blob ${blob##*/}: its digest is its name" digest_ok "${blob##*/}"
done
expect "index.json is canonical JSON" canonical "$layout/index.json"

# index.json names the image index, which names a manifest for each
# platform.
index_entry=$(jq -c '.manifests[0]' "$layout/index.json")
index=$(jq -r .digest <<<"$index_entry")
index=${index#sha256:}
expect "index.json: one image index, named person:$version, its size right" \
    same "{\"annotations\":{\"org.opencontainers.image.ref.name\":\"person:$version\"},\"digest\":\"sha256:$index\",\"mediaType\":\"application/vnd.oci.image.index.v1+json\",\"size\":$(stat -c %s "$blobs/$index")}
2" "$(jq -c '.manifests[0]' "$layout/index.json")
$(jq '.schemaVersion' "$layout/index.json")"
expect "oci-image-tool validates index.json" oci-image-tool validate --type imageIndex "$layout/index.json"
expect "oci-image-tool validates the image index" oci-image-tool validate --type imageIndex "$blobs/$index"
expect "the image index is canonical JSON" canonical "$blobs/$index"
expect "the image index: amd64, then arm64 v8, each once" \
    same '{"architecture":"amd64","os":"linux"}
{"architecture":"arm64","os":"linux","variant":"v8"}' "$(jq -c '.manifests[].platform' "$blobs/$index")"
described=$(printf '%s\n' "$index" "$(jq -r '.manifests[].digest' "$blobs/$index")" |
    sed 's/^sha256://')

# one_platform MANIFEST LAYOUT FOLDER: a layout in FOLDER of LAYOUT's blobs,
# its index.json naming the one image MANIFEST (of the size it has in
# LAYOUT's image index), as person.
one_platform() {
    mkdir -p "$3"
    cp -r "$2/oci-layout" "$2/blobs" "$3/"
    jq -n -c --arg digest "sha256:$1" --argjson size "$(stat -c %s "$blobs/$1")" '{schemaVersion: 2,
        manifests: [{mediaType: "application/vnd.oci.image.manifest.v1+json", digest: $digest,
            size: $size, annotations: {"org.opencontainers.image.ref.name": "person"}}]}' >"$3/index.json"
}
# change_byte FILE: adds one to the byte in the middle of FILE.
change_byte() {
    local offset byte
    offset=$(($(stat -c %s "$1") / 2))
    byte=$(od -An -tu1 -j "$offset" -N1 "$1")
    # shellcheck disable=SC2059 # the format is the byte's octal escape
    printf "\\$(printf %03o $(((byte + 1) % 256)))" | dd of="$1" bs=1 seek="$offset" count=1 conv=notrunc status=none
}
# True when COMMAND... fails saying that a digest does not match.
refused() {
    fails_saying "" "$@" || return 1
    grep -qiE 'digest did not match|digest mismatch|does not match (provided manifest digest|expected sha256:)' <<<"$last_output" ||
        { echo "$last_output" >&2 && return 1; }
}
# umoci, the store and chroot make files of root and need root: as anyone
# else, they run as root in a user namespace of their own.
as_root=()
((EUID == 0)) || as_root=(unshare --map-root-user)
unpacked_listing() {
    "${as_root[@]}" find "$1" -mindepth 1 -printf '%M %U/%G %Ts %P\n' | sort -k 4
}
# runs_in_root ROOTFS ARCHITECTURE UID GID: the program of ROOTFS run as
# the user UID and group GID in it, as a runtime runs the image's process;
# the arm64 one by qemu-aarch64 from outside the root, which that user
# could not reach in this test's folder, so as this test's user.
runs_in_root() {
    local rootfs=$1 architecture=$2 uid=$3 gid=$4
    if [[ $architecture == arm64 ]]; then
        prints_the_two_lines qemu-aarch64 -L "$rootfs" "$rootfs/usr/bin/person"
    else
        prints_the_two_lines alone_in_root "$rootfs" --setuid="$uid" --setgid="$gid" /usr/bin/person
    fi
}

# architecture, the suffix of its binary tarball, its variant
platforms='amd64		
arm64	-aarch64	v8'
while IFS=$'\t' read -r architecture suffix variant; do
    machine=$(machine_of "$architecture" | cut -f2)
    tarball=$name-Linux$suffix.tar.gz
    unpacked=$work/$architecture/tarball
    mkdir -p "$unpacked"
    tar -C "$unpacked" --touch -xzf "$dist/$tarball"
    top=$unpacked/$name-Linux$suffix
    deb_program=$work/$architecture/deb-person
    dpkg-deb --fsys-tarfile "$dist/person_${version}_$architecture.deb" | tar -xO ./usr/bin/person >"$deb_program"

    manifest=$(jq -r --arg a "$architecture" '.manifests[] | select(.platform.architecture == $a) | .digest' \
        "$blobs/$index")
    manifest=${manifest#sha256:}
    inspected=$("${skopeo[@]}" inspect --override-arch "$architecture" "oci:$layout")
    expect "$architecture: skopeo inspect --override-arch finds linux/$architecture in the index, created $created" \
        same "sha256:$index linux $architecture $created" \
        "$(jq -r '"\(.Digest) \(.Os) \(.Architecture) \(.Created)"' <<<"$inspected")"
    expect "$architecture: oci-image-tool validates its manifest" \
        oci-image-tool validate --type manifest "$blobs/$manifest"
    config=$(jq -r .config.digest "$blobs/$manifest")
    config=${config#sha256:}
    layer=$(jq -r '.layers[0].digest' "$blobs/$manifest")
    layer=${layer#sha256:}
    described+=$'\n'"$config"$'\n'"$layer"
    expect "$architecture: its manifest exactly: the config, one gzip layer, their sizes" \
        same "{\"config\":{\"digest\":\"sha256:$config\",\"mediaType\":\"application/vnd.oci.image.config.v1+json\",\"size\":$(stat -c %s "$blobs/$config")},\"layers\":[{\"digest\":\"sha256:$layer\",\"mediaType\":\"application/vnd.oci.image.layer.v1.tar+gzip\",\"size\":$(stat -c %s "$blobs/$layer")}],\"mediaType\":\"application/vnd.oci.image.manifest.v1+json\",\"schemaVersion\":2}" \
        "$(cat "$blobs/$manifest")"
    expect "$architecture: skopeo inspect names the manifest's layer" \
        same "[\"sha256:$layer\"]" "$(jq -c .Layers <<<"$inspected")"

    diff_id=$(gzip -dc "$blobs/$layer" | sha256sum)
    diff_id=sha256:${diff_id%% *}
    expect "$architecture: its config exactly: linux/$architecture${variant:+ $variant}, the Entrypoint /usr/bin/person, the user 65534:65534, created $created, the layer's diff_id" \
        same "{\"architecture\":\"$architecture\",\"config\":{\"Entrypoint\":[\"/usr/bin/person\"],\"User\":\"65534:65534\"},\"created\":\"$created\",\"history\":[{\"created\":\"$created\",\"created_by\":\"packaging/oci-image\"}],\"os\":\"linux\",\"rootfs\":{\"diff_ids\":[\"$diff_id\"],\"type\":\"layers\"}${variant:+,\"variant\":\"$variant\"}}" \
        "$(cat "$blobs/$config")"
    expect "$architecture: skopeo inspect --config gives that config" \
        same "$(jq -S -c . "$blobs/$config")" \
        "$("${skopeo[@]}" inspect --override-arch "$architecture" --config "oci:$layout" | jq -S -c .)"
    expect "$architecture: oci-image-tool validates its config" \
        oci-image-tool validate --type config "$blobs/$config"

    expect "$architecture: the layer's gzip header holds no name and no time" \
        same " 08 00 00 00 00 00" "$(od -An -tx1 -j2 -N6 "$blobs/$layer")"
    expect "$architecture: the layer holds the program, its licence and notice alone, root's, dated $dated" \
        same "drwxr-xr-x 0/0 $dated usr/
drwxr-xr-x 0/0 $dated usr/bin/
-rwxr-xr-x 0/0 $dated usr/bin/person
drwxr-xr-x 0/0 $dated usr/share/
drwxr-xr-x 0/0 $dated usr/share/doc/
drwxr-xr-x 0/0 $dated usr/share/doc/person/
-rw-r--r-- 0/0 $dated usr/share/doc/person/LICENSE
-rw-r--r-- 0/0 $dated usr/share/doc/person/NOTICE" \
        "$(TZ=UTC tar --numeric-owner --full-time -tvzf "$blobs/$layer" | awk '{ print $1, $2, $4, $5, $6 }')"
    files=$work/$architecture/layer
    mkdir -p "$files"
    tar -C "$files" --touch -xzf "$blobs/$layer"
    expect "$architecture: its program is $tarball's bin/person" cmp "$top/bin/person" "$files/usr/bin/person"
    expect "$architecture: its program is person_${version}_$architecture.deb's" cmp "$deb_program" "$files/usr/bin/person"
    expect "$architecture: its program is for $machine" \
        grep -qE "^ +Machine: +$machine\$" <(readelf -h "$files/usr/bin/person")
    expect "$architecture: its LICENSE is the source's, its NOTICE the tarball's" \
        sh -c 'cmp "$1" "$2" && cmp "$3" "$4"' - "$work/$name/LICENSE" "$files/usr/share/doc/person/LICENSE" \
        "$top/share/doc/person/NOTICE" "$files/usr/share/doc/person/NOTICE"

    one=$work/$architecture/one
    one_platform "$manifest" "$layout" "$one"
    expect "$architecture: oci-image-tool validates its image as a layout of its own" \
        oci-image-tool validate --type image "$one"
    bundle=$work/$architecture/bundle
    expect "$architecture: umoci unpacks it" "${as_root[@]}" umoci --log error unpack --image "$one:person" "$bundle"
    expect "$architecture: the unpacked root holds the layer's files, root's, dated the release" \
        same "drwxr-xr-x 0/0 $epoch usr
drwxr-xr-x 0/0 $epoch usr/bin
-rwxr-xr-x 0/0 $epoch usr/bin/person
drwxr-xr-x 0/0 $epoch usr/share
drwxr-xr-x 0/0 $epoch usr/share/doc
drwxr-xr-x 0/0 $epoch usr/share/doc/person
-rw-r--r-- 0/0 $epoch usr/share/doc/person/LICENSE
-rw-r--r-- 0/0 $epoch usr/share/doc/person/NOTICE" "$(unpacked_listing "$bundle/rootfs")"
    expect "$architecture: the runtime's process is the Entrypoint" \
        same '["/usr/bin/person"]' "$(jq -c .process.args "$bundle/config.json")"
    expect "$architecture: the runtime's process runs as the unprivileged user 65534, group 65534" \
        same '{"gid":65534,"uid":65534}' "$(jq -S -c .process.user "$bundle/config.json")"
    how="in the root as that user"
    [[ $architecture == amd64 ]] || how="under qemu-aarch64"
    expect "$architecture: its program runs $how, printing the two lines, status 0" \
        runs_in_root "$bundle/rootfs" "$architecture" 65534 65534

    copy=$work/$architecture/copy
    expect "$architecture: skopeo copy takes the archive" \
        "${skopeo[@]}" copy --quiet --override-arch "$architecture" "oci-archive:$dist/$name.oci.tar" "oci:$copy:person"
    expect "$architecture: the copy is the image: its manifest and its layer" \
        sh -c 'jq -e --arg d "sha256:$2" ".manifests[0].digest == \$d" "$1/index.json" >/dev/null &&
            cmp "$1/blobs/sha256/$3" "$4/$3"' - "$copy" "$manifest" "$layer" "$blobs"
    # Into a container store of its own, as podman load does.
    store="containers-storage:[vfs@$work/$architecture/store+$work/$architecture/store-run]localhost/person:$version"
    expect "$architecture: skopeo copy puts it into a container store" \
        "${as_root[@]}" "${skopeo[@]}" copy --quiet --override-arch "$architecture" "oci-archive:$dist/$name.oci.tar" "$store"
    expect "$architecture: the store's image is linux/$architecture, its layer the image's, its Entrypoint the program" \
        same "linux $architecture [\"sha256:$layer\"] [\"/usr/bin/person\"]" \
        "$("${as_root[@]}" "${skopeo[@]}" inspect "$store" | jq -r '"\(.Os) \(.Architecture) \(.Layers | tojson)"') $("${as_root[@]}" "${skopeo[@]}" inspect --config "$store" | jq -c .config.Entrypoint)"

    # A changed blob, its name kept, in a copy of the layout: by skopeo
    # through the index, by oci-image-tool in a layout of that image alone.
    for changed in layer:"$layer" config:"$config" manifest:"$manifest"; do
        bad=$work/$architecture/bad-${changed%%:*}
        cp -r "$layout" "$bad"
        change_byte "$bad/blobs/sha256/${changed#*:}"
        expect "$architecture: skopeo refuses a changed ${changed%%:*}" \
            refused "${skopeo[@]}" copy --quiet --override-arch "$architecture" "oci:$bad" "oci:$bad-copy:person"
        one_platform "$manifest" "$bad" "$bad-alone"
        expect "$architecture: oci-image-tool refuses a changed ${changed%%:*}" \
            refused oci-image-tool validate --type image "$bad-alone"
    done
done <<<"$platforms"
bad=$work/bad-index
cp -r "$layout" "$bad"
change_byte "$bad/blobs/sha256/$index"
expect "oci-image-tool refuses a changed image index" refused oci-image-tool validate --type image "$bad"
expect "every blob is named by a descriptor, each once" \
    same "$(sort <<<"$described")" "$(find "$blobs" -type f -printf '%f\n' | sort)"
# canonical_if_json BLOB: true when the blob BLOB is not JSON, or canonical.
canonical_if_json() { [[ $(head -c 1 "$blobs/$1") != '{' ]] || canonical "$blobs/$1"; }
for blob in $(sed 1d <<<"$described"); do
    expect "blob ${blob:0:12} is canonical JSON, or not JSON" canonical_if_json "$blob"
done

# Made again from the release's own binary tarballs, twice, the second
# under another umask and time zone: the same bytes, the release's.
mkdir "$work/release"
cp "$dist/$name-Linux.tar.gz" "$dist/$name-Linux-aarch64.tar.gz" "$work/release/"
expect "packaging/oci-image makes the image again" bash "$source_dir/packaging/oci-image" "$work/again" "$work/release"
# A second later, so that a time of the clock differs.
sleep 1
expect "packaging/oci-image makes it again under umask 0077 and TZ=Pacific/Chatham" \
    env TZ=Pacific/Chatham bash -c 'umask 0077 && bash "$1" "$2" "$3"' - \
    "$source_dir/packaging/oci-image" "$work/again-umask" "$work/release"
expect "the two runs make the same archive" cmp "$work/again/$name.oci.tar" "$work/again-umask/$name.oci.tar"
expect "they make the release's archive" cmp "$dist/$name.oci.tar" "$work/again/$name.oci.tar"
expect "they make the release's layout" diff -r "$layout" "$work/again/$name.oci"

# A release prepared ahead of its date: every entry of its binary tarballs
# dated a year from today. The image is the same, and nothing but its line
# is printed (tar warns of such entries as it unpacks them).
mkdir "$work/ahead" "$work/ahead-release"
ahead=$(date -d 'now + 1 year' +%s)
for tarball in "$work"/release/*.tar.gz; do
    top=$(tar -tzf "$tarball" | awk "NR == 1")
    tar -C "$work/ahead" --touch -xzf "$tarball"
    tar -C "$work/ahead" --sort=name --mtime="@$ahead" --owner=0 --group=0 --numeric-owner -czf \
        "$work/ahead-release/${tarball##*/}" "${top%%/*}"
    rm -rf "${work:?}/ahead/${top%%/*}"
done
ran bash "$source_dir/packaging/oci-image" "$work/ahead-out" "$work/ahead-release"
expect "tarballs dated a year ahead make the same image" cmp "$work/again/$name.oci.tar" "$work/ahead-out/$name.oci.tar"
expect "printing its line alone" same "" "$(grep -v '^--> oci-image: ' <<<"$last_output")"

# OUT_DIR the release folder, or above it: refused, the release kept.
expect "OUT_DIR the release folder is refused, the release kept" fails_keeping "$work/release" \
    "oci-image: $work/release is the input" bash "$source_dir/packaging/oci-image" "$work/release" "$work/release"
expect "OUT_DIR above the release folder is refused, the release kept" fails_keeping "$work/release" \
    "oci-image: $work holds the input $work/release" bash "$source_dir/packaging/oci-image" "$work" "$work/release"
mkdir -p "$work/theirs/$name.oci"
echo "a user's" >"$work/theirs/$name.oci/notes"
expect "a $name.oci in OUT_DIR that is not an image layout is refused, and kept" \
    sh -c '! bash "$1" "$2/theirs" "$2/release" 2>/dev/null && [ "$(cat "$2/theirs/$3.oci/notes")" = "a user'"'"'s" ] &&
        [ "$(ls -A "$2/theirs")" = "$3.oci" ]' - "$source_dir/packaging/oci-image" "$work" "$name"
# On a file system without room for a second image (a tmpfs in a mount
# namespace of its own): it fails, the older image whole, nothing left.
# shellcheck disable=SC2016 # run by the namespace's bash
expect "on a full disk it fails, the older image kept whole and nothing left beside it" \
    "${as_root[@]}" unshare --mount --propagation private bash -euo pipefail -c "$(declare -f tree_listing same fails_saying ran)"'
        mkdir "$1/full" && cp -a "$1/again" "$1/full-older"
        size=$(du -sk --apparent-size "$1/again" | cut -f1)
        mount -t tmpfs -o size=$((size + size / 4))k tmpfs "$1/full" && cp -a "$1/again/." "$1/full/"
        fails_saying "No space left on device" bash "$2" "$1/full" "$1/release" &&
        same "$(tree_listing "$1/full-older/$3.oci")" "$(tree_listing "$1/full/$3.oci")" &&
            cmp "$1/full-older/$3.oci.tar" "$1/full/$3.oci.tar" &&
            same "$3.oci $3.oci.tar" "$(find "$1/full" -mindepth 1 -maxdepth 1 -printf "%f\n" | sort | xargs)"' \
    - "$work" "$source_dir/packaging/oci-image" "$name"

# A release folder that lacks what the image needs: it fails, saying what,
# and writes nothing.
# shellcheck disable=SC2016 # each change is run by bash -c
broken_cases='a program for the other machine	cp amd64/person-*/bin/person arm64/person-*/bin/person	NAME-Linux-aarch64.tar.gz: bin/person is not a program for arm64 (AArch64)
no NOTICE	rm amd64/person-*/share/doc/person/NOTICE	NAME-Linux.tar.gz has no share/doc/person/NOTICE, which the image must carry
no arm64 tarball	rm -r arm64	RELEASE has no NAME-Linux-aarch64.tar.gz, the program for arm64'
while IFS=$'\t' read -r case change message; do
    broken=$work/broken
    rm -rf "$broken"
    mkdir -p "$broken/amd64" "$broken/arm64" "$broken/release"
    tar -C "$broken/amd64" --touch -xzf "$dist/$name-Linux.tar.gz"
    tar -C "$broken/arm64" --touch -xzf "$dist/$name-Linux-aarch64.tar.gz"
    (cd "$broken" && bash -c "$change")
    for architecture in amd64 arm64; do
        [[ ! -d $broken/$architecture ]] || (cd "$broken/$architecture" && tar -czf "$broken/release/$(ls).tar.gz" -- *)
    done
    message=${message//NAME/$name}
    message=${message//RELEASE/$broken/release}
    refuses() {
        local output
        output=$(bash "$source_dir/packaging/oci-image" "$broken/out" "$broken/release" 2>&1) && return 1
        same "oci-image: $message" "$output" && [[ ! -e $broken/out ]]
    }
    expect "a release with $case: packaging/oci-image fails saying so, and writes nothing" refuses
done <<<"$broken_cases"

# A gzip that cuts each layer short: the image would not hold the release's
# program, which the script checks before it keeps anything.
mkdir "$work/cutting-gzip"
cat >"$work/cutting-gzip/gzip" <<'EOF'
#!/bin/sh
if [ "$*" = "-n -9" ]; then head -c 4096 | "$REAL_GZIP" -n -9; else exec "$REAL_GZIP" "$@"; fi
EOF
chmod +x "$work/cutting-gzip/gzip"
cut_layer() {
    fails_saying "oci-image: the program in the amd64 image is not $name-Linux.tar.gz's bin/person" \
        env PATH="$work/cutting-gzip:$PATH" REAL_GZIP="$(command -v gzip)" \
        bash "$source_dir/packaging/oci-image" "$work/out-cut" "$work/release" && [[ ! -e $work/out-cut ]]
}
expect "a layer that does not hold the release's program fails, saying so, and writes nothing" cut_layer

# Without each tool it needs, it fails naming the package, and writes nothing.
for missing in jq:jq tar:tar gzip:gzip sha256sum:coreutils; do
    tool=${missing%%:*}
    path=$work/without-$tool
    mkdir "$path"
    for dir in /usr/local/bin /usr/bin /bin; do
        for program in "$dir"/*; do
            [[ ${program##*/} == "$tool" || -e $path/${program##*/} ]] || ln -s "$program" "$path/"
        done
    done
    without() {
        local output
        output=$(PATH=$path bash "$source_dir/packaging/oci-image" "$work/out-$tool" "$work/release" 2>&1) &&
            return 1
        same "oci-image: $tool is not installed (apt-get install ${missing#*:})" "$output" &&
            [[ ! -e $work/out-$tool ]]
    }
    expect "without $tool it fails naming the package ${missing#*:}, and writes nothing" without
done

finish
