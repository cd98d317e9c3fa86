#!/usr/bin/env bash
# Checks how the build behaves when it is configured in ways other than the
# presets': included in another project, reconfigured after the compiler
# is fixed, with a compiler that finds lld only by -B, cross-built for
# aarch64 where lld cannot link, run with another cmake first on PATH or
# under an LD_PRELOAD interposer, with a SOURCE_DATE_EPOCH that is not a
# number, with a Debian changelog or an rpm spec of another version or
# date, and with
# GoogleTest built from source with warnings as errors.
# Usage: configure_test.sh CMAKE SOURCE_DIR WORK_DIR GENERATOR CXX READELF OBJDUMP
# May change: WORK_DIR, made anew, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
(($# == 7)) || usage "CMAKE SOURCE_DIR WORK_DIR GENERATOR CXX READELF OBJDUMP"
cmake=$1
source_dir=$2
work=$3
generator=$4
cxx=$5
readelf=$6
objdump=$7
tests=$(dirname "${BASH_SOURCE[0]}")

rm -rf "$work"
mkdir -p "$work"
log=$work/log

# In another project, by add_subdirectory: the parent keeps its own build
# type and packaging, and person builds no tests of its own.
mkdir "$work/parent"
cat >"$work/parent/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(parent CXX)
add_subdirectory("$source_dir" person)
EOF
expect "configures inside another project" \
    "$cmake" -S "$work/parent" -B "$work/parent/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx"
expect "leaves the parent's build type unset" \
    grep -qx 'CMAKE_BUILD_TYPE:STRING=' "$work/parent/build/CMakeCache.txt"
expect "writes no packaging of its own into the parent's" \
    not test -e "$work/parent/build/CPackConfig.cmake"
expect "builds no tests of its own in the parent's build" not test -e "$work/parent/build/person/tests"

# A compiler that cannot link a static PIE, or with lld, while a marker
# file exists: what the configure step found out must not outlive the fix.
# With lld-by-B, it finds lld only in a folder given by -B that holds
# ld.lld, as Debian 12's cross compilers do.
cat >"$work/cxx" <<EOF
#!/bin/sh
for argument; do
    case \$argument in
    -static-pie) [ -e "$work/no-static-pie" ] && exit 1 ;;
    -fuse-ld=lld)
        [ -e "$work/no-lld" ] && exit 1
        if [ -e "$work/lld-by-B" ]; then
            found=no
            for prefix; do
                case \$prefix in -B*) [ -x "\${prefix#-B}ld.lld" ] && found=yes ;; esac
            done
            [ \$found = yes ] || exit 1
        fi
        ;;
    -static-libstdc++) [ -e "$work/no-libstdc++.a" ] && exit 1 ;;
    -fsanitize=*) [ -e "$work/no-sanitizers" ] && exit 1 ;;
    -print-file-name=rcrt1.o) [ -e "$work/no-rcrt1.o" ] && echo rcrt1.o && exit 0 ;;
    esac
done
exec "$cxx" "\$@"
EOF
chmod +x "$work/cxx"
build=$work/fixed
# True when the configure step's log says TEXT; CMake wraps its messages
# where the path lengths put the ends of lines.
said() { tr '\n' ' ' <"$log" | tr -s ' ' | grep -qF -- "$1"; }
configure() { "$cmake" -S "$source_dir" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$work/cxx" "$@" >"$log" 2>&1; }
touch "$work/no-static-pie" "$work/no-lld"
expect "refuses a compiler that cannot link a static PIE" not configure
expect "and names the linkage to use" said '-DPERSON_LINKAGE=static-runtime'
touch "$work/no-rcrt1.o"
expect "names the missing start file of static PIEs" not configure
expect "rcrt1.o" said 'start file for static PIEs, rcrt1.o'
rm "$work/no-rcrt1.o"
touch "$work/no-libstdc++.a"
expect "refuses a static-runtime link without a static libstdc++" \
    not configure -DPERSON_LINKAGE=static-runtime
expect "and names libstdc++.a and the linkage to use" said 'it lacks libstdc++.a'
expect "and the linkage to use" said 'use -DPERSON_LINKAGE=shared'
touch "$work/no-sanitizers"
expect "refuses the sanitizers without their runtime" not configure -DPERSON_SANITIZE=ON
expect "and says to configure without them" said 'configure without -DPERSON_SANITIZE=ON'
rm "$work/no-static-pie" "$work/no-libstdc++.a" "$work/no-sanitizers"
expect "configures in the same folder once the compiler links a static PIE" \
    configure -DPERSON_LINKAGE=static -DPERSON_SANITIZE=OFF
expect "builds without lld" "$cmake" --build "$build" --target person
expect "links with the default linker" not grep -q LLD <("$readelf" -p .comment "$build/person")
rm "$work/no-lld"
expect "configures in the same folder once lld links" configure
expect "builds" "$cmake" --build "$build" --target person
expect "links with lld" grep -q LLD <("$readelf" -p .comment "$build/person")
# A date that is not a number of seconds stops the configure step and the
# packages, rather than dating files by a part of it.
dated() { SOURCE_DATE_EPOCH=$1 "${@:2}"; }
expect "refuses a SOURCE_DATE_EPOCH that is not a number" not dated 17e8 configure
expect "and says so" said "SOURCE_DATE_EPOCH is '17e8', not a number"
expect "configures again without it" configure
package() { "$(dirname "$cmake")/cpack" --config "$build/CPackConfig.cmake" -B "$work/packages" -G TGZ >"$log" 2>&1; }
expect "the packages refuse it too" not dated 17e8 package
expect "and say so" said "SOURCE_DATE_EPOCH is '17e8', not a number"
touch "$work/lld-by-B"
expect "configures with a compiler that finds lld only by -B" configure
expect "builds" "$cmake" --build "$build" --target person
expect "links with lld, by a link of the build's own" grep -q LLD <("$readelf" -p .comment "$build/person")
rm "$work/lld-by-B"
# A cross build for a machine with an order file of its own (aarch64, here
# named by hand) is linked by lld or not at all.
fixed=$build
build=$work/cross
touch "$work/no-lld"
expect "refuses a cross build for aarch64 that lld cannot link" \
    not configure -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64
expect "and says it is linked by lld" said 'build is linked by lld'
rm "$work/no-lld"
build=$fixed

# Another cmake first on PATH: the tests use the one that configured them.
mkdir "$work/bin"
printf '#!/bin/sh\necho "not the cmake of the build" >&2\nexit 1\n' >"$work/bin/cmake"
chmod +x "$work/bin/cmake"
expect "the install test runs with another cmake first on PATH" \
    env PATH="$work/bin:$PATH" bash "$tests/install_test.sh" "$cmake" "$source_dir" "$build" \
    "$(project_version "$source_dir/CMakeLists.txt")" static
# The linkage test, too, and under an LD_PRELOAD interposer (as faketime
# and fakeroot are): the sanitizers' runtime must not be made to fail.
printf 'int person_interposer;\n' >"$work/interposer.c"
cc -shared -fPIC -o "$work/interposer.so" "$work/interposer.c"
expect "the sanitize linkage test passes with another cmake first on PATH, under LD_PRELOAD" \
    env PATH="$work/bin:$PATH" LD_PRELOAD="$work/interposer.so" bash "$tests/linkage_test.sh" \
    "$cmake" "$source_dir" "$work/sanitize" sanitize "$generator" "$cxx" 0 "$readelf" "$objdump"

# The release is made from a commit: where git cannot say which, or is
# missing, it stops before it makes anything.
mkdir "$work/not-a-checkout" "$work/no-git"
cp "$source_dir/CMakeLists.txt" "$work/not-a-checkout/"
for tool in bash dirname realpath mkdir rm; do ln -s "$(command -v "$tool")" "$work/no-git/$tool"; done
dist() {
    env GIT_CEILING_DIRECTORIES="$work" SOURCE_DATE_EPOCH=0 "$@" bash "$source_dir/packaging/dist" \
        "$work/not-a-checkout" "$work/release" 0 >"$log" 2>&1
}
expect "the release refuses a source that git cannot read" not dist
expect "and says so" grep -qF "git cannot read the checkout" "$log"
expect "the release refuses to start without git" not dist PATH="$work/no-git"
expect "and names the package" grep -qF "git is not installed (apt-get install git)" "$log"
expect "having made nothing" not test -e "$work/release"

# A Debian changelog or an rpm spec whose version or top changelog entry is
# another than CHANGELOG.md's stops the configure step: the package would
# carry another version or date than the release.
# edited FILE SED_SCRIPT: configures a copy of what the check reads, FILE
# in it changed by SED_SCRIPT, which must change it.
edited() {
    local copy=$work/edited
    rm -rf "$copy"
    mkdir -p "$copy/debian" "$copy/cmake"
    for file in CMakeLists.txt CHANGELOG.md person.spec debian/changelog cmake/changelog.cmake; do
        cp "$source_dir/$file" "$copy/$file"
    done
    sed -i "$2" "$copy/$1"
    if cmp -s "$source_dir/$1" "$copy/$1"; then fail "the sed script '$2' changes nothing in $1"; fi
    "$cmake" -S "$copy" -B "$copy/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" >"$log" 2>&1
}
version=$(sed -n '1s/^person (\([^)]*\)).*/\1/p' "$source_dir/debian/changelog")
release_date=$(sed -n '0,/^ -- /s/^ -- .*  \(.*\)$/\1/p' "$source_dir/debian/changelog")
rpm_date=$(LC_ALL=C date -u -d "$release_date" '+%a %b %d %Y')
expect "refuses a Debian changelog of another version" not edited debian/changelog "1s/^person ($version)/person (0.0.1)/"
expect "and says so" said "is person (0.0.1), not person ($version): a new version changes it too"
expect "refuses a Debian changelog dated another time" \
    not edited debian/changelog "0,/^ -- /s/ 00:00:00 +0000\$/ 12:00:00 +0000/"
expect "and says so" said "dated '${release_date/00:00:00/12:00:00}', not $release_date"
expect "refuses an rpm spec of another version" not edited person.spec "s/^Version:\( *\)$version\$/Version:\10.0.1/"
expect "and says so" said "says 'Version: 0.0.1', not version $version: a new version changes it too"
expect "refuses an rpm spec whose changelog's top entry is dated otherwise" \
    not edited person.spec "0,/^\* $rpm_date /s/^\* $rpm_date /* Thu Jan 01 1970 /"
expect "and says so" said "not of $version, dated $rpm_date"

# GoogleTest built from its sources, warnings as errors: the project's own
# targets are compiled with -Werror, GoogleTest's are not.
build=$work/werror
if ! "$cmake" -S "$source_dir" -B "$build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
    -DPERSON_BUILD_TESTS=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON \
    -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >"$log" 2>&1; then
    cat "$log"
    fail "configure with GoogleTest from source failed"
fi
# The compile command of the source whose path ends in $1.
command_of() {
    awk -v file="$1" '/"command":/ { command = $0 }
        /"file":/ && index($0, file "\"") { print command }' "$build/compile_commands.json"
}
expect "the unit tests are compiled with warnings as errors" \
    grep -q -- '-Werror' <(command_of /tests/person_test.cpp)
expect "GoogleTest is compiled without" \
    not grep -q -- '-Werror' <(command_of /gtest-all.cc)
expect "GoogleTest is there to be compiled" grep -q . <(command_of /gtest-all.cc)

finish
