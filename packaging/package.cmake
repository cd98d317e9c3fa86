# The packages of a top-level build: CPack's .deb and .tar.gz, rewritten by
# the scripts below to carry what Debian's policy asks and to be the same
# bytes from the same sources and tools.
set(PERSON_PACKAGE_MAINTAINER "person maintainers <maintainers@person.invalid>"
    CACHE STRING "Maintainer of the .deb package: Name <address>")
set(CPACK_PACKAGE_VENDOR "the person authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-line description of a sample person")
set(CPACK_PACKAGE_DESCRIPTION
"person models a person as a record of four values (an age, a first name, a
last name and whether the person is alive) and prints a one-line description
of one fixed sample person twice: once bare and once behind a prefix.")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PERSON_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The .deb is of the machine the compiler builds for, which is not the
# build machine's when cross-compiling: the Debian architecture of the
# compiler's multiarch name. Without it CPack would take the build
# machine's, so a .deb is then refused (packaging/deb.cmake) rather than
# labelled wrongly; the build and the .tar.gz do not need it.
find_program(PERSON_DPKG_ARCHITECTURE dpkg-architecture)
mark_as_advanced(PERSON_DPKG_ARCHITECTURE)
set(CPACK_PERSON_DEB_ARCHITECTURE_UNKNOWN "")
if(NOT PERSON_DPKG_ARCHITECTURE)
    set(CPACK_PERSON_DEB_ARCHITECTURE_UNKNOWN
        "dpkg-architecture is not installed (apt-get install dpkg-dev, then configure again)")
elseif(NOT CMAKE_LIBRARY_ARCHITECTURE)
    set(CPACK_PERSON_DEB_ARCHITECTURE_UNKNOWN
        "${CMAKE_CXX_COMPILER} names no multiarch triplet for dpkg-architecture")
else()
    execute_process(
        COMMAND ${PERSON_DPKG_ARCHITECTURE} -t${CMAKE_LIBRARY_ARCHITECTURE} -qDEB_HOST_ARCH
        OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE
        ERROR_QUIET COMMAND_ERROR_IS_FATAL ANY)
endif()
# The processor built for, by the name rpm gives it too (x86_64,
# aarch64): packaging/build-packages makes the .rpm for it.
set(CPACK_PERSON_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
# The .tar.gz of any machine but x86_64 says which it is in its name.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
# A static person needs nothing; otherwise dpkg-shlibdeps names the
# libraries it is linked against (packaging/deb.cmake makes sure it can).
if(NOT person_linkage STREQUAL "static")
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
# What Debian's policy asks of a .deb on top of the install tree.
set(CPACK_PERSON_LINKAGE ${person_linkage})
set(CPACK_PERSON_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PERSON_NOTICE ${PERSON_NOTICE})
set(CPACK_PERSON_LINKED_IN ${PERSON_LINKED_IN})
set(CPACK_PERSON_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip.cmake
    ${PROJECT_SOURCE_DIR}/packaging/deb.cmake)
# The same packages from the same source, whoever makes them where and when.
set(CPACK_PERSON_SOURCE_DATE_EPOCH ${PERSON_SOURCE_DATE_EPOCH})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/reproducible.cmake)
include(CPack)
