# Run by CPack on the .tar.gz it has made: rewrites it so that the same
# source and tools give the same bytes whoever makes it, where and when (see
# packaging/normalize), and leaves in the package folder only the .tar.gz
# this run made, none from an earlier one.
#
# The date of every entry: SOURCE_DATE_EPOCH as cpack runs, else as the
# build was configured (the release's midnight).
include(${CPACK_PERSON_SOURCE_DIR}/cmake/changelog.cmake)
person_source_date_epoch(epoch ${CPACK_PERSON_SOURCE_DATE_EPOCH})

foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
            bash ${CPACK_PERSON_SOURCE_DIR}/packaging/normalize ${package}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()

# A .tar.gz left by an earlier run (of another version or architecture)
# would be taken for this run's. CPack copies the packages from its staging
# folder to this one next.
set(made "")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    get_filename_component(name ${package} NAME)
    list(APPEND made ${name})
endforeach()
file(GLOB made_before ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_NAME}-*.tar.gz)
foreach(stale IN LISTS made_before)
    get_filename_component(name ${stale} NAME)
    if(NOT name IN_LIST made)
        message(STATUS "Removing ${stale}, not made by this run")
        file(REMOVE ${stale})
    endif()
endforeach()
