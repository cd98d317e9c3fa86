# Run by CPack on each package it has made: rewrites it so that the same
# source and tools give the same bytes whoever makes it, where and when (see
# packaging/normalize), and leaves in the package folder only the packages
# this run made, none from an earlier one.
#
# The date of every entry: SOURCE_DATE_EPOCH as cpack runs, else as the
# build was configured (the release's midnight).
include(${CPACK_PERSON_SOURCE_DIR}/cmake/changelog.cmake)
person_source_date_epoch(epoch ${CPACK_PERSON_SOURCE_DATE_EPOCH})

# A .deb of a static person names in Built-Using the sources of what is
# linked in whose licence requires their source to be kept (the C library's
# LGPL; the GCC Runtime Library Exception frees libstdc++ and libgcc of
# that), as the build found them when it linked (packaging/linked-in). The
# notice in the copyright file names every library either way.
set(built_using "")
if(CPACK_GENERATOR STREQUAL "DEB" AND CPACK_PERSON_LINKED_IN)
    if(NOT EXISTS ${CPACK_PERSON_LINKED_IN})
        message(FATAL_ERROR "No ${CPACK_PERSON_LINKED_IN}: build before packaging")
    endif()
    file(STRINGS ${CPACK_PERSON_LINKED_IN} libraries)
    foreach(library IN LISTS libraries)
        string(REPLACE "\t" ";" fields "${library}")
        list(GET fields 0 archive)
        list(GET fields 3 source)
        list(GET fields 4 source_version)
        list(GET fields 6 required)
        if(NOT required STREQUAL "yes")
            continue()
        endif()
        if(source STREQUAL "" OR source_version STREQUAL "")
            message(FATAL_ERROR "The .deb cannot name the source of ${archive} in Built-Using: "
                "the build found no Debian package of it (dpkg)")
        endif()
        list(APPEND built_using "${source} (= ${source_version})")
    endforeach()
    list(REMOVE_DUPLICATES built_using)
    list(JOIN built_using ", " built_using)
endif()

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
            "PERSON_BUILT_USING=${built_using}"
            bash ${CPACK_PERSON_SOURCE_DIR}/packaging/normalize ${package}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# Packages of this generator left by an earlier run (of another version or
# architecture) would be taken for this run's.
set(patterns DEB "${CPACK_PACKAGE_NAME}_*.deb" TGZ "${CPACK_PACKAGE_NAME}-*.tar.gz")
list(FIND patterns ${CPACK_GENERATOR} index)
if(index GREATER_EQUAL 0 AND CPACK_PACKAGE_FILES)
    math(EXPR index "${index} + 1")
    list(GET patterns ${index} pattern)
    # CPack copies the packages from its staging folder to this one next.
    set(made "")
    foreach(package IN LISTS CPACK_PACKAGE_FILES)
        get_filename_component(name ${package} NAME)
        list(APPEND made ${name})
    endforeach()
    file(GLOB made_before ${CPACK_PACKAGE_DIRECTORY}/${pattern})
    foreach(stale IN LISTS made_before)
        get_filename_component(name ${stale} NAME)
        if(NOT name IN_LIST made)
            message(STATUS "Removing ${stale}, not made by this run")
            file(REMOVE ${stale})
        endif()
    endforeach()
endif()
