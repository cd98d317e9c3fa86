# shellcheck shell=bash
# Sourced by .ci/run and .ci/task: the user's tasks of the documents. Each
# task has a prerequisites line (an apt-get install block marked
# "<!-- ci: prerequisites TASK -->" in README.md or CONTRIBUTING.md), runs
# the marked commands task_marks names, in that order, and needs the
# programs or files task_needs names, which its line must bring. A task
# whose commands need another's first (the manual page is the installed
# program's) also gets that task's line: task_lines, and runs after that
# task in its root, the line of its own added: task_after. "checks" is what only
# the checks need, .ci/run's checks_packages. Changes nothing.
# The arrays are for the scripts that source this.
# shellcheck disable=SC2034
declare -A task_needs=(
    [build-and-test]="git c++ cmake ctest ninja ld.lld make strace groff /usr/include/gtest/gtest.h
        /usr/share/i18n/locales/de_DE"
    [packages]="c++ make cmake ninja ld.lld groff dpkg-buildpackage dpkg-shlibdeps dh"
    [cross-builds]="aarch64-linux-gnu-g++ /usr/lib/aarch64-linux-gnu/libc.a s390x-linux-gnu-g++ ld.lld qemu-aarch64 qemu-s390x
        qemu-aarch64-static cmake ctest cpack ninja strace groff
        /usr/src/googletest/CMakeLists.txt /usr/share/i18n/locales/de_DE"
    [release]="git c++ cmake ctest cpack ninja ld.lld strace groff dpkg-buildpackage dpkg-architecture dh
        rpmbuild jq readelf dpkg-vendor dpkg-genbuildinfo dpkg-source aarch64-linux-gnu-g++ /usr/lib/aarch64-linux-gnu/libc.a
        qemu-aarch64 /usr/include/gtest/gtest.h
        /usr/share/i18n/locales/de_DE"
    [manual-page]="man"
    [checks]="clang++ clang-tidy clang-format cppcheck valgrind lintian mandoc gcc localedef
        mmdebstrap piuparts rpm2cpio rpmlint cpio gpg gpgv node shellcheck unshare
        apt-ftparchive createrepo_c dnf rpmsign rpmbuild skopeo umoci oci-image-tool /usr/bin/python3"
)
declare -A task_marks=(
    [build-and-test]="build-and-run test plain-configure"
    [packages]="packages"
    [cross-builds]="cross-tests cross-builds"
    [release]="release"
    [manual-page]="install manual-page uninstall"
)
declare -A task_lines=(
    [build-and-test]="build-and-test"
    [packages]="packages"
    [cross-builds]="cross-builds"
    [release]="release"
    [manual-page]="build-and-test manual-page"
)
declare -A task_after=(
    [manual-page]="build-and-test"
)
# The documents whose prerequisites lines and marked commands these are.
task_documents=(README.md CONTRIBUTING.md)

# task_packages TASK: the packages that the prerequisites lines of TASK
# install, one a line (lib/documents.sh must be sourced).
task_packages() {
    local line document found=0
    for line in ${task_lines[$1]}; do
        for document in "${task_documents[@]}"; do
            if grep -qxF "<!-- ci: prerequisites $line -->" "$document"; then
                marked_blocks "$document" "prerequisites $line" | apt_get_packages
                found=1
            fi
        done
    done
    ((found)) || { complain "no prerequisites line of the task $1 in ${task_documents[*]}"; return 1; }
}
