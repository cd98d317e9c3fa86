# shellcheck shell=bash
# Sourced by the packaging scripts and the tests that ask this Debian
# system about its files and its architectures: the one lookup of each, so
# that no two scripts answer one differently. Changes nothing.
#   package_of PATH...        the packages that hold each PATH, one a line
#   package_of --by-path PATH...   the same as "PATH<tab>PACKAGE" lines
#   dpkg_owner_names, merged_usr_names   the two steps of package_of
#   package_field PACKAGE FORMAT   dpkg-query's FORMAT of the installed
#                             PACKAGE, this machine's instance of it when
#                             another architecture's is installed too
#   static_library_packages   the packages of the static libraries the
#                             release's compilers link its programs with
#   architectures             the architectures person is packaged for
#   machine_of ARCHITECTURE   "MACHINE<tab>ELF_MACHINE" of a Debian architecture
#   architecture_of MACHINE   "ARCHITECTURE<tab>ELF_MACHINE" of a processor
# Its failures say why as lib/report.sh says it (complain).
declare -F complain >/dev/null || source "$(dirname "${BASH_SOURCE[0]}")/report.sh"

# The packages of the static libraries (libc.a, libstdc++.a, libgcc.a,
# libgcc_eh.a) that each compiler of the release links its programs with,
# the compiler run as the build runs it (the arm64 one finds the arm64
# archive's C library first, cmake/aarch64-linux-gnu.cmake), one a line,
# sorted, as package_of names them. Fails when no package holds one.
static_library_packages() {
    local cxx archive path owner
    for cxx in g++ "aarch64-linux-gnu-g++ -B/usr/lib/aarch64-linux-gnu/ -L/usr/lib/aarch64-linux-gnu"; do
        for archive in libc.a libstdc++.a libgcc.a libgcc_eh.a; do
            # shellcheck disable=SC2086 # the compiler and its options
            path=$(realpath "$($cxx -print-file-name="$archive")") || return 1
            owner=$(package_of "$path") || return 1
            printf '%s\n' "${owner%%$'\n'*}"
        done
    done | LC_ALL=C sort -u
}

# The packages that hold each PATH, one a line, without this machine's
# architecture (libc6-dev, not libc6-dev:amd64; but libc6-dev:arm64), as
# apt and the build record name them; a package
# that holds several is printed for each. One dpkg looks all of them up, so
# that its database is read once. dpkg knows a file of a merged /usr by the
# path its package ships it at (tar's /bin/tar, libc6-dev's
# /usr/include/stdio.h): a path it does not find is looked up again under
# its other name, then as the file it resolves to and that file's other
# name (for a symbolic link that no package holds, such as the alternative
# /usr/bin/c++). Fails, naming each, when no package holds a PATH. With
# --by-path, each line is "PATH<tab>PACKAGE", PATH as it was given.
package_of() {
    local by_path=0
    [[ ${1:-} != --by-path ]] || { by_path=1 && shift; }
    (($# > 0)) || return 1
    local listing line path candidate status=0
    local -a candidates
    local -A held=()
    # "libc6-dev:amd64: /usr/include/stdio.h", "a:amd64, b:amd64: /usr/share/x";
    # dpkg's notes of a diverted file ("diversion by ...") name no owner.
    listing=$(printf '%s\n' "$@" | xargs -d '\n' dpkg -S 2>/dev/null | grep -v '^diversion by') || true
    while IFS= read -r line; do
        [[ $line == *': /'* ]] || continue
        held[${line#*: }]=1
        package_of_owners "${line#*: }" "${line%%: /*}"
    done <<<"$listing"
    for path in "$@"; do
        [[ -z ${held[$path]:-} ]] || continue
        mapfile -t candidates < <(merged_usr_names "$path" && merged_usr_names "$(realpath -m -- "$path")")
        for candidate in "${candidates[@]}"; do
            [[ $candidate != "$path" ]] || continue
            if line=$(dpkg -S "$candidate" 2>/dev/null | grep -v '^diversion by' | grep -m 1 ': /'); then
                package_of_owners "$path" "${line%%: /*}"
                continue 2
            fi
        done
        complain "no Debian package holds $path" || status=1
    done
    return "$status"
}

# package_of_owners PATH OWNERS: the names of OWNERS, each behind PATH and
# a tab when package_of is called --by-path.
package_of_owners() {
    local name
    while IFS= read -r name; do
        if ((by_path)); then printf '%s\t%s\n' "$1" "$name"; else echo "$name"; fi
    done < <(dpkg_owner_names "$2")
}

# The package names of dpkg -S's "a:amd64, b" (what comes before ": PATH"),
# one a line, without this machine's architecture: a package of another
# (libc6-dev:arm64, beside libc6-dev) keeps it, as apt and dpkg-query need
# it to tell the two apart.
dpkg_owner_names() {
    tr ',' '\n' <<<"$1" | sed "s/^ *//; s/:$(dpkg --print-architecture)\$//"
}

# package_field PACKAGE FORMAT: dpkg-query's FORMAT (no newline) for
# PACKAGE as package_of names it: exactly that one (libc6-dev:arm64), or,
# for a name without an architecture, this machine's (libc6-dev:amd64 when
# libc6-dev:arm64 is installed beside it, which a bare dpkg-query -W
# libc6-dev would print too). Fails when it is not in dpkg's database.
package_field() {
    local native name fields
    native=$(dpkg --print-architecture)
    while IFS=$'\t' read -r name fields; do
        if [[ $name == "$1" || $name == "$1:$native" ]]; then
            printf '%s' "$fields"
            return 0
        fi
    done < <(dpkg-query -W -f="\${binary:Package}\t$2\n" "$1" 2>/dev/null)
    return 1
}

# The path $1 and its name on the other side of a merged /usr, one a line:
# /bin/tar and /usr/bin/tar.
merged_usr_names() {
    echo "$1"
    if [[ $1 == /usr/* ]]; then echo "${1#/usr}"; else echo "/usr$1"; fi
}

# The architectures person is packaged for, one a line, separated by tabs:
# the Debian architecture (dpkg --print-architecture, the .deb's), the
# processor (uname -m; the .rpm's and the .tar.gz's name for it), and the
# ELF machine as readelf -h names it.
architectures() {
    printf '%s\t%s\t%s\n' \
        amd64 x86_64 'Advanced Micro Devices X86-64' \
        arm64 aarch64 AArch64 \
        s390x s390x 'IBM S/390'
}

# machine_of ARCHITECTURE: "MACHINE<tab>ELF_MACHINE" of the Debian
# architecture ARCHITECTURE; fails, saying so, when person has none such.
machine_of() {
    architectures | awk -F '\t' -v name="$1" '$1 == name { print $2 "\t" $3; found = 1 } END { exit !found }' ||
        { complain "unknown Debian architecture '$1'"; return 1; }
}

# architecture_of MACHINE: "ARCHITECTURE<tab>ELF_MACHINE" of the processor
# MACHINE (as uname -m names it); fails, saying so, when person has none such.
architecture_of() {
    architectures | awk -F '\t' -v name="$1" '$2 == name { print $1 "\t" $3; found = 1 } END { exit !found }' ||
        { complain "unknown machine '$1'"; return 1; }
}

# build_processor BUILD_DIR: the processor (as uname -m names it) that the
# top-level CMake build BUILD_DIR builds for, as its package settings say
# it; fails, saying so, where they say none.
build_processor() {
    local processor
    processor=$(sed -n 's/^set(CPACK_PERSON_PROCESSOR "\(.*\)")$/\1/p' "$1/CPackConfig.cmake" 2>/dev/null)
    [[ -n $processor ]] || { complain "$1/CPackConfig.cmake names no processor"; return 1; }
    echo "$processor"
}
