#!/usr/bin/env bash
# Checks packaging/distcheck on source tarballs of a small project of its
# own, whose packaging/build-packages makes, for each preset, a .deb and a
# .tar.gz from the project's one file in seconds: the release's own tarball
# passes; it fails on a tarball whose package differs from the release's, on
# a release with a package that the tarball does not make again, and on a
# build that writes into the unpacked tree, and on an install that is not
# the binary .tar.gz's files; a tarball dated a year ahead
# passes (chmod a-w does not stop root, so
# this runs as root too). A WORK_DIR that is, holds or lies inside the
# release folder or the tarball, or that holds files of another's, is
# refused before anything changes; a missing release folder is named first.
# May change: a temporary folder of its own.
# Usage: distcheck_test.sh
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 0)) || usage ""
distcheck=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../packaging/distcheck")
export LC_ALL=C

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT

# tarball NAME HELLO [CMAKE_LINE [PACKAGING_LINE]]: $work/NAME/fixture-1.0.tar.gz,
# a project whose one file says HELLO; CMAKE_LINE ends its CMakeLists.txt,
# PACKAGING_LINE ends its packaging/build-packages.
tarball() {
    local top=$work/$1/src/fixture-1.0
    mkdir -p "$top/packaging"
    echo "$2" >"$top/hello"
    cat >"$top/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(fixture VERSION 1.0 LANGUAGES NONE)
enable_testing()
add_test(NAME hello COMMAND grep -q . \${PROJECT_SOURCE_DIR}/hello)
install(FILES hello DESTINATION share/fixture)
${3:-}
EOF
    cat >"$top/CMakePresets.json" <<'EOF'
{ "version": 3, "configurePresets": [ { "name": "test", "generator": "Ninja",
  "cacheVariables": { "CMAKE_INSTALL_PREFIX": "/usr" } } ] }
EOF
    # For each preset, the same files as the install: a .tar.gz and a
    # .deb, each made from hello alone, the same bytes each time.
    cat >"$top/packaging/build-packages" <<EOF
#!/usr/bin/env bash
set -euo pipefail
source_dir=\$1 out=\$3
shift 3
for preset in "\$@"; do
    top=fixture-1.0-\$preset
    rm -rf "\$out/\$preset" "\$out/\$preset.stage"
    mkdir -p "\$out/\$preset" "\$out/\$preset.stage/\$top/share/fixture"
    cp "\$source_dir/hello" "\$out/\$preset.stage/\$top/share/fixture/"
    chmod -R u+w,go-w "\$out/\$preset.stage"
    tar -C "\$out/\$preset.stage" --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf - "\$top" |
        gzip -n >"\$out/\$preset/\$top.tar.gz"
    { echo "package of \$preset"; cat "\$source_dir/hello"; } >"\$out/\$preset/fixture_1.0_\$preset.deb"
done
${4:-}
EOF
    tar -C "$work/$1/src" --sort=name -czf "$work/$1/fixture-1.0.tar.gz" fixture-1.0
}

# release NAME PRESET...: $work/NAME/release, tarball NAME and the packages
# that its build-packages makes for the presets.
release() {
    local name=$1
    shift
    mkdir "$work/$name/release"
    cp "$work/$name/fixture-1.0.tar.gz" "$work/$name/release/"
    bash "$work/$name/src/fixture-1.0/packaging/build-packages" "$work/$name/src/fixture-1.0" \
        "$work/$name/fixture-1.0.tar.gz" "$work/$name/made" "$@"
    for preset in "$@"; do
        cp "$work/$name/made/$preset"/* "$work/$name/release/"
    done
}

# checked STATUS TEXT TARBALL_NAME RELEASE_NAME PRESET...: distcheck of the
# tarball against the release exits STATUS and prints the line TEXT.
checked() {
    exits_saying "$1" "$2" bash "$distcheck" "$work/$3/fixture-1.0.tar.gz" "$work/check" "$work/$4/release" "${@:5}"
}

tarball same "hello"
release same one two
expect "the release's own tarball passes" \
    checked 0 "--> distcheck: passed" same same one two
expect "having compared each package of each preset" \
    checked 0 "--> distcheck: fixture_1.0_two.deb: the same as the release's" same same one two

tarball other "hello, changed"
expect "a tarball whose package differs fails, naming the package" \
    checked 1 "distcheck: fixture-1.0-one.tar.gz made from the tarball differs from the checkout's" other same one two
expect "a release with a package the tarball does not make again fails" \
    checked 1 "distcheck: the packages made from the tarball are not those of $work/same/release" same same one

# Made ahead of its date: every entry of the tarball dated a year from
# today. Unpacked as dated, ninja would regenerate its build files forever.
tarball future "hello"
tar -C "$work/future/src" --sort=name --mtime="@$(date -d 'now + 1 year' +%s)" \
    -czf "$work/future/fixture-1.0.tar.gz" fixture-1.0
release future one
expect "a tarball dated a year from today passes, as one released ahead of its date" \
    checked 0 "--> distcheck: passed" future future one

tarball configures "hello" 'file(WRITE ${PROJECT_SOURCE_DIR}/configured "")'
release configures one
if ((EUID == 0)); then
    # Root writes into the read-only tree; the tree compared catches it.
    expect "a configure step that writes into the tree fails, as root" \
        checked 1 "distcheck: the build wrote into the source tree $work/check/fixture-1.0" configures configures one
else
    expect "a configure step that writes into the tree fails" \
        checked 1 "distcheck: the unpacked tarball does not configure and build" configures configures one
fi
tarball packages "hello" "" 'chmod u+w "$source_dir/hello" && echo more >>"$source_dir/hello"'
release packages one
expect "a packaging step that makes its file writable and changes it fails" \
    checked 1 "distcheck: the build wrote into the source tree $work/check/fixture-1.0" packages packages one

tarball installs "hello" 'install(FILES hello DESTINATION share/extra)'
release installs one
expect "an install that puts a file the binary .tar.gz lacks fails, naming the .tar.gz" \
    checked 1 "distcheck: the DESTDIR install does not hold the files of fixture-1.0-one.tar.gz under /usr" \
    installs installs one

# kept WORK_DIR TEXT: distcheck of the release "same" in WORK_DIR fails at
# once saying TEXT, and the folder of the release, the tarball and WORK_DIR
# are as they were.
kept() {
    fails_keeping "$work/same" "$2" bash "$distcheck" "$work/same/fixture-1.0.tar.gz" "$1" "$work/same/release" one
}
expect "WORK_DIR the folder above the release is refused, the release kept" \
    kept "$work/same" "distcheck: $work/same holds the input $work/same/fixture-1.0.tar.gz"
expect "WORK_DIR the release folder is refused" \
    kept "$work/same/release" "distcheck: $work/same/release is the input $work/same/release"
expect "WORK_DIR inside the release folder is refused" \
    kept "$work/same/release/check" "distcheck: $work/same/release/check lies inside the input $work/same/release"
expect "WORK_DIR the tarball is refused" \
    kept "$work/same/fixture-1.0.tar.gz" "distcheck: $work/same/fixture-1.0.tar.gz is the input"
mkdir "$work/same/notes"
echo "a user's" >"$work/same/notes/keep"
expect "WORK_DIR holding another's files is refused, and kept" \
    kept "$work/same/notes" "distcheck: $work/same/notes holds files but no .distcheck"
expect "a missing release folder is named before anything is built" \
    fails_saying "distcheck: no release folder $work/none" \
    bash "$distcheck" "$work/same/fixture-1.0.tar.gz" "$work/none-check" "$work/none" one
expect "and no WORK_DIR made" test ! -e "$work/none-check"

finish
