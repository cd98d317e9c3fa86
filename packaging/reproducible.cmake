# Run by CPack on each package it has made: rewrites it so that the same
# source gives the same bytes whoever makes it, where and when (see
# packaging/normalize).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    set(epoch $ENV{SOURCE_DATE_EPOCH})
else()
    set(epoch ${CPACK_PERSON_SOURCE_DATE_EPOCH})
endif()
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    execute_process(
        COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
            "PERSON_BUILT_USING=${CPACK_PERSON_BUILT_USING}"
            bash ${CPACK_PERSON_SOURCE_DIR}/packaging/normalize ${package}
        COMMAND_ERROR_IS_FATAL ANY)
endforeach()
