# The binary .tar.gz of a top-level build, by CPack: the install tree under
# one folder, rewritten by the scripts below to be the same bytes from the
# same sources and tools. The .deb and the .rpm are Debian's and RPM's own
# builds of the source (debian/, person.spec: packaging/build-packages).
set(CPACK_GENERATOR TGZ)
set(CPACK_PACKAGE_VENDOR "the person authors")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "one-line description of a sample person")
set(CPACK_STRIP_FILES ON)
# The processor built for, by the name rpm gives it too (x86_64, aarch64):
# packaging/build-packages makes the .deb and the .rpm for it.
set(CPACK_PERSON_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
# The .tar.gz of any machine but x86_64 says which it is in its name.
if(NOT CMAKE_SYSTEM_PROCESSOR STREQUAL "x86_64")
    set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CPACK_PERSON_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_PERSON_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/strip.cmake)
# The same package from the same source, whoever makes it where and when.
set(CPACK_PERSON_SOURCE_DATE_EPOCH ${PERSON_SOURCE_DATE_EPOCH})
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/reproducible.cmake)
include(CPack)
