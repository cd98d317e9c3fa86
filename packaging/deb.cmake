# Run by CPack on the staged files of each package before it is made. The
# .deb gets what Debian's policy asks of a package on top of the install
# tree: a compressed manual page, a copyright file in Debian's format, a
# Debian changelog, and the lintian overrides of the linkage. The
# copyright file carries the licence and, for a static build, the notice of
# what is linked in: the two files do not go in the .deb a second time.
if(NOT CPACK_GENERATOR STREQUAL "DEB")
    return()
endif()

# What decides what the .deb says must be there: a .deb labelled with the
# build machine's architecture, or declaring no dependency, would look right.
if(NOT CPACK_DEBIAN_PACKAGE_ARCHITECTURE)
    message(FATAL_ERROR "No .deb: its architecture is unknown, as ${CPACK_PERSON_DEB_ARCHITECTURE_UNKNOWN}")
endif()
if(CPACK_DEBIAN_PACKAGE_SHLIBDEPS)
    find_program(dpkg_shlibdeps dpkg-shlibdeps)
    find_program(file file)
    if(NOT dpkg_shlibdeps)
        message(FATAL_ERROR "No .deb: dpkg-shlibdeps, which names the libraries it depends on, "
            "is not installed (apt-get install dpkg-dev)")
    endif()
    if(NOT file)
        message(FATAL_ERROR "No .deb: file, which CPack needs to find the programs whose "
            "libraries it depends on, is not installed (apt-get install file)")
    endif()
endif()

set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(doc ${usr}/share/doc/${CPACK_PACKAGE_NAME})
set(source ${CPACK_PERSON_SOURCE_DIR})

function(gzip file)
    execute_process(COMMAND gzip -9nf ${file} COMMAND_ERROR_IS_FATAL ANY)
endfunction()

gzip(${usr}/share/man/man1/person.1)
# Documents of more than 4 kB are compressed, as the upstream changelog is.
gzip(${doc}/README.md)
gzip(${doc}/CHANGELOG.md)

file(READ ${source}/LICENSE license)
if(NOT license MATCHES "^MIT License\n\nCopyright \\(c\\) [^\n]+\n\n")
    message(FATAL_ERROR "LICENSE does not start with 'MIT License' and a copyright line")
endif()
string(REGEX REPLACE "^MIT License\n\nCopyright \\(c\\) ([^\n]*)\n\n" "" license_text "${license}")
set(copyright_holder "${CMAKE_MATCH_1}")
# Each line of the licence text indented by one space, blank lines as " .".
string(REGEX REPLACE "\n$" "" license_text "${license_text}")
string(REPLACE "\n\n" "\n.\n" license_text "${license_text}")
string(REPLACE "\n" "\n " license_text "${license_text}")
file(REMOVE ${doc}/LICENSE)

# The notice of the libraries linked in, as the header's comment: each line
# indented by one space, blank lines as " .".
set(comment "")
if(CPACK_PERSON_NOTICE)
    file(READ ${CPACK_PERSON_NOTICE} notice)
    file(REMOVE ${doc}/NOTICE)
    string(REGEX REPLACE "\n$" "" notice "${notice}")
    string(REPLACE "\n\n" "\n.\n" notice "${notice}")
    string(REPLACE "\n" "\n " notice "${notice}")
    set(comment "Comment:\n ${notice}\n")
endif()
file(WRITE ${doc}/copyright
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ${CPACK_PACKAGE_NAME}
${comment}
Files: *
Copyright: ${copyright_holder}
License: Expat

License: Expat
 ${license_text}
")

# The Debian changelog of this native package, dated as CHANGELOG.md dates
# the release.
include(${source}/cmake/changelog.cmake)
person_changelog_top(${source}/CHANGELOG.md top_version top_date)
if(NOT top_version STREQUAL CPACK_PACKAGE_VERSION)
    message(FATAL_ERROR "The top entry of CHANGELOG.md is ${top_version}, not ${CPACK_PACKAGE_VERSION}")
endif()
execute_process(COMMAND date -u -R -d "${top_date} 00:00:00"
    OUTPUT_VARIABLE release_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(WRITE ${doc}/changelog
"${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Release ${CPACK_PACKAGE_VERSION}; see CHANGELOG.md.gz beside this file.

 -- ${CPACK_DEBIAN_PACKAGE_MAINTAINER}  ${release_date}
")
gzip(${doc}/changelog)

# The overrides of a linkage that has any, each with its reason.
set(overrides ${source}/packaging/lintian-overrides.${CPACK_PERSON_LINKAGE})
if(EXISTS ${overrides})
    file(MAKE_DIRECTORY ${usr}/share/lintian/overrides)
    file(COPY_FILE ${overrides} ${usr}/share/lintian/overrides/${CPACK_PACKAGE_NAME})
endif()
