# The .rpm, for Fedora, RHEL and openSUSE, made by CPack's RPM generator
# beside the .deb and the .tar.gz. CPack rather than a spec file of our own:
# the RPM is made from the same staged install tree as the other packages,
# by the same package step and pre-build scripts (the .comment section
# dropped), so there is no second list of files to keep in step with the
# install rules; CPack writes the spec and runs rpmbuild, and its settings
# below reach every tag and macro the package needs.
#
# Included from CMakeLists.txt just before include(CPack).

set(CPACK_RPM_PACKAGE_RELEASE 1)
set(CPACK_RPM_PACKAGE_LICENSE MIT)
# rpmlint wants the summary capitalised and without the package's name.
set(CPACK_RPM_PACKAGE_SUMMARY "Prints a one-line description of a sample individual")
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_GROUP "Applications/Text")
# Not relocatable (no Prefix tag): its files are at home under /usr alone.
# CPack's default makes the RPM relocatable, and only the RPM reads it.
set(CPACK_PACKAGE_RELOCATABLE OFF)
# rpmbuild's name for it: person-VERSION-RELEASE.ARCH.rpm.
set(CPACK_RPM_FILE_NAME RPM-DEFAULT)

# The architecture is the target's, which is not the build machine's when
# cross-compiling: CPack would take `uname -m`. rpm names the machines as
# CMake does (x86_64, aarch64, s390x).
set(CPACK_RPM_PACKAGE_ARCHITECTURE ${CMAKE_SYSTEM_PROCESSOR})

# A static person needs nothing, but rpm's dependency generator reads the
# dynamic section that a static PIE keeps for its own relocation and adds
# `Requires: rtld(GNU_HASH)`, which nothing in an empty root provides. The
# other linkages need what the generator finds.
if(person_linkage STREQUAL "static")
    set(CPACK_RPM_PACKAGE_AUTOREQ no)
endif()

# The package owns its files and /usr/share/doc/person, none of the folders
# that the filesystem package and man-db own.
set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
    /usr/share/man /usr/share/man/man1)
# Folders 0755 whatever the umask of the build; files keep the modes that
# the install rules give them (0755 the program, 0644 the rest).
set(CPACK_RPM_DEFAULT_DIR_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The documents, marked as such: `rpm --excludedocs` leaves them out, and
# the licences are kept even then.
set(CPACK_RPM_USER_FILELIST
    "%doc /usr/share/doc/person/README.md"
    "%doc /usr/share/doc/person/CHANGELOG.md"
    "%license /usr/share/doc/person/LICENSE")
if(PERSON_NOTICE)
    list(APPEND CPACK_RPM_USER_FILELIST "%license /usr/share/doc/person/NOTICE")
endif()

# Of rpmbuild's own steps after the install, only brp-compress, which gzips
# the manual page. The program is already stripped, by the target's strip;
# rpm's strip steps would only rewrite it, with the same bytes and the time
# of the build, which is no date in the package when the release is dated
# later. brp-compress is a bash script (`read -d`), which Debian's rpm runs
# as /bin/sh, dash, where it fails halfway and still exits 0: bash runs it.
# A build-id link under /usr/lib/.build-id would be a file of no use
# outside a distribution's debuginfo. The package is the same whoever builds
# it where and when: the build time is SOURCE_DATE_EPOCH (which
# packaging/rpm-stage.cmake sets for rpmbuild), every file's time too, and
# the build host a fixed name.
set(CPACK_RPM_SPEC_MORE_DEFINE
"%define __os_install_post /bin/bash %{__brp_compress}
%define _build_id_links none
%define use_source_date_epoch_as_buildtime 1
%define clamp_mtime_to_source_date_epoch 1
%define _buildhost reproducible
%define packager ${PERSON_PACKAGE_MAINTAINER}")

# The RPM changelog, made from CHANGELOG.md: an entry for each version,
# newest first, dated as its heading dates it, pointing to the file for
# what changed.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md person_rpm_versions REGEX "^## ")
set(person_rpm_changelog "")
foreach(heading IN LISTS person_rpm_versions)
    if(NOT heading MATCHES "^## ([^ ]+) - ([0-9]+-[0-9]+-[0-9]+)$")
        message(FATAL_ERROR "CHANGELOG.md: '${heading}' is not '## VERSION - YYYY-MM-DD'")
    endif()
    set(entry_version ${CMAKE_MATCH_1})
    # rpm reads the day and month by their English names, whatever the
    # language of the build.
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C
            date -u -d "${CMAKE_MATCH_2} 00:00:00" "+%a %b %d %Y"
        OUTPUT_VARIABLE entry_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND person_rpm_changelog
        "* ${entry_date} ${PERSON_PACKAGE_MAINTAINER} - ${entry_version}-${CPACK_RPM_PACKAGE_RELEASE}\n"
        "- Release ${entry_version}; see /usr/share/doc/person/CHANGELOG.md\n\n")
endforeach()
file(WRITE ${PROJECT_BINARY_DIR}/rpm-changelog "${person_rpm_changelog}")
set(CPACK_RPM_CHANGELOG_FILE ${PROJECT_BINARY_DIR}/rpm-changelog)

list(APPEND CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/rpm-stage.cmake)
