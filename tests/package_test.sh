#!/usr/bin/env bash
# Checks the packages that packaging/build-packages made for one preset
# (package, package-shared, package-static-runtime, package-arm64) in
# PACKAGES_DIR, its build beside it in PACKAGES_DIR.build: their names, the
# files of the .deb (dpkg-buildpackage's) and the .tar.gz (CPack's), the
# .deb's architecture, its dependencies and Built-Using for its linkage and
# its maintainer, the static program's packed relocations and, for arm64,
# its segments on 64 KiB boundaries, the program run from each unpacked
# package, the archives' owners, modes and dates (the release's, or
# SOURCE_DATE_EPOCH where it is set), and lintian on the .deb.
# Usage: package_test.sh PACKAGES_DIR LINKAGE(static|static-runtime|shared) [ARCH [EMULATOR...]]
# ARCH is the Debian architecture the packages are for, the build machine's
# when not given; packages for another one give the command that runs its
# programs, such as "qemu-aarch64 -L /usr/aarch64-linux-gnu".
# May change: a temporary folder of its own, nothing else.
set -euo pipefail
# shellcheck source=SCRIPTDIR/expect.sh
source "$(dirname "${BASH_SOURCE[0]}")/expect.sh"
# shellcheck source=SCRIPTDIR/../lib/debian.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/debian.sh"
usage_arguments="PACKAGES_DIR LINKAGE(static|static-runtime|shared) [ARCH [EMULATOR...]]"
maintainer="person maintainers <maintainers@person.invalid>"
(($# >= 2)) || usage "$usage_arguments"
packages_dir=$1
build_dir=$1.build
linkage=$2
arch=${3:-$(dpkg --print-architecture)}
emulator=("${@:4}")
case $linkage in
static | static-runtime | shared) ;;
*) usage "$usage_arguments  (unknown linkage '$linkage')" ;;
esac

# The processor of the architecture, as the .tar.gz's name gives it, and the
# ELF machine of its programs, as readelf names it.
row=$(machine_of "$arch") || usage "$usage_arguments  (unknown architecture '$arch')"
IFS=$'\t' read -r cpu machine <<<"$row"

shopt -s nullglob
debs=("$packages_dir"/person_*.deb)
tarballs=("$packages_dir"/person-*.tar.gz)
((${#debs[@]} == 1 && ${#tarballs[@]} == 1)) || fail "expected one .deb and one .tar.gz in $packages_dir"
[[ -f $build_dir/build.ninja ]] || fail "no build in $build_dir"
deb=${debs[0]}
tarball=${tarballs[0]}

# True when COMMAND... exits 1 with its standard output on /dev/full.
exits_1_on_dev_full() {
    local status=0
    "$@" >/dev/full 2>/dev/null || status=$?
    ((status == 1))
}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The .deb: the install tree under /usr, with what Debian's policy adds,
# CHANGELOG.md under Debian's name for an upstream changelog.
expected_deb='usr/bin/person
usr/share/doc/person/README.md.gz
usr/share/doc/person/changelog.Debian.gz
usr/share/doc/person/changelog.gz
usr/share/doc/person/copyright
usr/share/man/man1/person.1.gz'
# The linkages with libraries linked in each have a lintian override.
if [[ $linkage != shared ]]; then
    expected_deb+=$'\nusr/share/lintian/overrides/person'
fi
expected_deb=$(LC_ALL=C sort <<<"$expected_deb")
deb_files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sed 's|^\./||' | LC_ALL=C sort)
expect "the .deb holds exactly its files" same "$expected_deb" "$deb_files"

version=$(dpkg-deb -f "$deb" Version)
expect "the .deb is named for $arch" same "person_${version}_$arch.deb" "$(basename "$deb")"
# The x86_64 .tar.gz keeps the name it always had.
if [[ $cpu == x86_64 ]]; then
    tarball_name=person-$version-Linux.tar.gz
else
    tarball_name=person-$version-Linux-$cpu.tar.gz
fi
expect "the .tar.gz is named for $cpu" same "$tarball_name" "$(basename "$tarball")"
expect "the .deb is for $arch" same "$arch" "$(dpkg-deb -f "$deb" Architecture)"

# Built-Using names the exact source of each library linked in whose
# licence requires its source to be kept: the C library's, in the static
# linkage. A source is known when an installed package is built from it or,
# for a cross library, names it in its own Built-Using.
known_sources=$(dpkg-query -W -f='${source:Package} (= ${source:Version})\n${Built-Using}\n' |
    sed 's/, */\n/g' | grep -v '^$' | sort -u)
built_using=$(dpkg-deb -f "$deb" Built-Using)
is_known_source() { grep -qxF -e "$1" <<<"$known_sources"; }
copyright=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/person/copyright)
# The notice's sources, one line each: "  NAME VERSION: apt-get source NAME=VERSION".
notice_sources=$(sed -n 's/^ *\([^ ]*\) \([^ :]*\): apt-get source \1=\2$/\1 (= \2)/p' <<<"$copyright")
# True when each source the notice names is known, and named once.
notice_names_each_source_once() {
    local source
    [[ -n $notice_sources ]] || return 1
    same "$(sort -u <<<"$notice_sources")" "$(sort <<<"$notice_sources")" || return 1
    while IFS= read -r source; do
        is_known_source "$source" || { complain "unknown source: $source"; return 1; }
    done <<<"$notice_sources"
}
c_library_source='^glibc \(= [^)]+\)$'
gcc_source='^gcc-[0-9]+ \(= [^)]+\)$'

# The libraries the notice names, each with its archives, as the copyright
# file gives them.
notice_libraries=$(sed -n 's/^ - \(the .*, from .*\):$/\1/p' <<<"$copyright")
runtime_libraries='the GNU C++ library (libstdc++), from libstdc++.a
the GCC runtime library (libgcc), from libgcc.a, libgcc_eh.a'
# The compiler of the program's link, as the build runs it.
link_compiler() {
    ninja -C "$build_dir" -t commands person | tail -n 1 | sed 's/^: && //' | awk '{ print $1 }'
}
# The options of that link by which the compiler finds start files and
# libraries (-B, -L: the arm64 archive's C library first), one a line.
link_finds() {
    ninja -C "$build_dir" -t commands person | tail -n 1 | tr ' ' '\n' | grep -E '^-(B|L)' || true
}
# Built-Using as Debian's policy writes it: "glibc (= VERSION)", VERSION the
# source of the package whose libc.a the compiler links in (for a cross C
# library, the glibc that its own Built-Using names).
expected_built_using() {
    local cxx package
    cxx=$(link_compiler)
    # shellcheck disable=SC2046 # one option a word
    package=$(package_of "$(realpath -e "$("$cxx" $(link_finds) -print-file-name=libc.a)")" | head -n 1) || return 1
    if [[ $(package_field "$package" '${source:Package}') == glibc ]]; then
        package_field "$package" '${source:Package} (= ${source:Version})'
    else
        package_field "$package" '${Built-Using}' | sed 's/, */\n/g' | grep '^glibc (= '
    fi
}
# Each archive that the compiler of the program's link finds for the
# linkage is an input of that link in the build's graph: an update of it
# links the program again.
links_again_when_updated() {
    local cxx inputs archive path
    cxx=$(link_compiler)
    [[ -x $cxx ]] || { complain "no compiler in the link of person: '$cxx'"; return 1; }
    inputs=$(ninja -C "$build_dir" -t query person) || return 1
    for archive in "$@"; do
        # shellcheck disable=SC2046 # one option a word
        path=$(realpath -e "$("$cxx" $(link_finds) -print-file-name="$archive")") || return 1
        grep -qxF "    | $path" <<<"$inputs" || { complain "the link of person does not depend on $path"; return 1; }
    done
}
depends=$(dpkg-deb -f "$deb" Depends)
case $linkage in
static)
    expect "the .deb depends on nothing" same "" "$depends"
    expect "Built-Using names the C library's source alone" grep -qE "$c_library_source" <<<"$built_using"
    expect "Built-Using names a source that was installed" is_known_source "$built_using"
    expect "Built-Using is exactly the C library's source at its version, as the policy writes it" \
        same "$(expected_built_using)" "$built_using"
    expect "the notice names each source linked in once, as installed" notice_names_each_source_once
    expect "the notice names the C library's source" grep -qE "$c_library_source" <<<"$notice_sources"
    expect "the notice names GCC's source" grep -qE "$gcc_source" <<<"$notice_sources"
    expect "the copyright file names the C library's licence" \
        grep -qx '   LGPL-2.1-or-later' <<<"$copyright"
    expect "the copyright file names libstdc++'s licence and its exception" \
        grep -qx '   GPL-3.0-or-later WITH GCC-exception-3.1' <<<"$copyright"
    expect "the notice names the C library, libstdc++ and libgcc, each from its archives" \
        same "the GNU C library (glibc), from libc.a"$'\n'"$runtime_libraries" "$notice_libraries"
    expect "an update of libc.a, libstdc++.a, libgcc.a or libgcc_eh.a links the program again" \
        links_again_when_updated libc.a libstdc++.a libgcc.a libgcc_eh.a
    ;;
static-runtime)
    expect "the .deb depends on the C library" grep -q '\blibc6\b' <<<"$depends"
    expect "the .deb does not depend on libstdc++" not grep -q libstdc++6 <<<"$depends"
    expect "the .deb has no Built-Using (GCC's runtime exception)" same "" "$built_using"
    expect "the notice names each source linked in once, as installed" notice_names_each_source_once
    expect "the notice names GCC's source alone" same "" "$(grep -vE "$gcc_source" <<<"$notice_sources")"
    expect "the notice names libstdc++ and libgcc, each from its archives" \
        same "$runtime_libraries" "$notice_libraries"
    expect "an update of libstdc++.a, libgcc.a or libgcc_eh.a links the program again" \
        links_again_when_updated libstdc++.a libgcc.a libgcc_eh.a
    ;;
shared)
    expect "the .deb depends on the C library" grep -q '\blibc6\b' <<<"$depends"
    expect "the .deb depends on libstdc++" grep -q '\blibstdc++6\b' <<<"$depends"
    expect "the .deb has no Built-Using" same "" "$built_using"
    ;;
esac
# dpkg's own parser of control files reads the copyright file: a header,
# the files and the licence.
parses_as_dpkg_does() {
    perl -MDpkg::Control::HashCore -e '
        my $n = 0;
        for (;;) {
            my $paragraph = Dpkg::Control::HashCore->new;
            last unless $paragraph->parse(\*STDIN, "copyright");
            $n++;
        }
        exit($n == 3 ? 0 : 1);' <<<"$copyright"
}
expect "the copyright file parses as dpkg parses control files" parses_as_dpkg_does

expect "the .deb's maintainer is $maintainer" same "$maintainer" "$(dpkg-deb -f "$deb" Maintainer)"

dpkg-deb -x "$deb" "$work/deb"
program=$work/deb/usr/bin/person
expect "the program in the .deb is for $machine" \
    grep -qE "Machine:[[:space:]]+$machine\$" <(readelf -hW "$program")
if [[ $linkage == static ]]; then
    expect "the program in the .deb has no program interpreter" \
        not grep -q INTERP <(readelf -lW "$program")
    # lld packs them, and GNU ld for x86_64; the arm64 build is linked by
    # lld or not at all.
    expect "the program in the .deb packs its relative relocations (RELR)" \
        grep -qF '(RELR)' <(readelf -dW "$program")
fi
if [[ $arch == arm64 ]]; then
    expect "the program in the .deb has each segment on a 64 KiB boundary" \
        awk '$1 == "LOAD" { ++n; if ($2 !~ /0000$/ || $3 !~ /0000$/ || $NF != "0x10000") bad = 1 }
            END { exit n == 0 || bad }' <(readelf -lW "$program")
fi
expect "the program runs from the unpacked .deb" prints_the_two_lines "${emulator[@]}" "$program"
expect "the program in the .deb exits 1 when its output fails" \
    exits_1_on_dev_full "${emulator[@]}" "$program"
expect "the program in the .deb is stripped" stripped "$program"

# The .tar.gz: the install tree, under one top-level folder, with the
# notice of the libraries linked in.
expected_tarball=$(install_tree "$linkage")
top=$(basename "$tarball" .tar.gz)
tarball_files=$(tar -tzf "$tarball" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort)
expect "the .tar.gz holds exactly the install tree" same "$expected_tarball" "$tarball_files"
tar --touch -xzf "$tarball" -C "$work"
expect "the program runs from the unpacked .tar.gz" \
    prints_the_two_lines "${emulator[@]}" "$work/$top/bin/person"
expect "the program in the .tar.gz is stripped" stripped "$work/$top/bin/person"
expect "the program in the .tar.gz is the .deb's, byte for byte" cmp "$program" "$work/$top/bin/person"
expect "and has no .comment section" not sh -c 'readelf -SW "$1" | grep -qF .comment' - "$work/$top/bin/person"

# Every archive holds the same bytes whoever made it, where and when:
# entries owned by root, writable by the owner alone, dated the release
# (the top entry of the changelog, or SOURCE_DATE_EPOCH when set), in name
# order; the ar members of the .deb dated the same.
read -r _ release_date < <(changelog_top_entry <(gzip -dc "$work/deb/usr/share/doc/person/changelog.gz"))
release_time=$(release_time "$release_date")
release_epoch=$(date -u -d "$release_time" +%s)
expect "the .deb's files: root's, 0755 or 0644, dated the release, in order" \
    normal_entries "$release_time" < <(dpkg-deb --fsys-tarfile "$deb")
expect "the .deb's control files: the same" normal_entries "$release_time" < <(dpkg-deb --ctrl-tarfile "$deb")
expect "the .tar.gz: the same" normal_entries "$release_time" "$top" < <(gzip -dc "$tarball")
ar_dated_the_release() {
    local listing
    listing=$(TZ=UTC ar tv "$deb") || return 1
    ! grep -v "^rw-r--r-- 0/0 .* $(TZ=UTC date -d "@$release_epoch" '+%b %e %H:%M %Y') " \
        <<<"$listing" >&2
}
expect "the .deb's ar members: root's, 0644, dated the release" ar_dated_the_release
expect "the .tar.gz's gzip header has no file name and no time" \
    same "0000000000" "$(od -An -tx1 -j3 -N5 "$tarball" | tr -d ' ')"

mkdir "$work/tmp"
TMPDIR=$work/tmp expect "lintian, pedantic, reports nothing" lintian_clean "$deb"
expect "and leaves nothing in TMPDIR" same "" "$(ls -A "$work/tmp")"

finish
