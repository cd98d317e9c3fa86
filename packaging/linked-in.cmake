# What a statically linked person carries of other projects. Debian's policy
# asks a package linked statically to name, in Built-Using, the exact source
# packages whose licences require their source to be kept, and the licences
# of what is linked in bind whoever passes the binary on.
#
# person_linked_in(TARGET LINKAGE) finds the static archives the compiler
# links into TARGET for LINKAGE, makes them link dependencies of TARGET (an
# updated library relinks it), and adds a build step, run again whenever an
# archive changes, that writes (packaging/linked-in):
#   linked-in.txt  one line for each archive: its package, the source it was
#                  built from, their versions and its licence
#   NOTICE         those libraries, their licences and where their source is
# It sets in the caller PERSON_LINKED_IN and PERSON_NOTICE to the two files,
# or to nothing for a linkage that links no library in.
function(person_linked_in target linkage)
    set(PERSON_LINKED_IN "" PARENT_SCOPE)
    set(PERSON_NOTICE "" PARENT_SCOPE)
    if(linkage STREQUAL "static")
        set(libraries libc.a libstdc++.a libgcc.a libgcc_eh.a)
    elseif(linkage STREQUAL "static-runtime")
        set(libraries libstdc++.a libgcc.a libgcc_eh.a)
    else()
        return()
    endif()

    set(archives "")
    foreach(library IN LISTS libraries)
        # Asked as the link asks it: a toolchain file may give the compiler
        # the folders of the target's own libraries first.
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${PERSON_TARGET_LIBRARY_FLAGS} -print-file-name=${library}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        # The compiler names a library it cannot find by its bare name.
        if(NOT IS_ABSOLUTE "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no ${library} to link in")
        endif()
        # dpkg knows the file by its path without "..".
        file(REAL_PATH "${path}" path)
        list(APPEND archives ${path})
    endforeach()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${archives})

    set(list ${PROJECT_BINARY_DIR}/linked-in.txt)
    set(notice ${PROJECT_BINARY_DIR}/NOTICE)
    set(script ${PROJECT_SOURCE_DIR}/packaging/linked-in)
    add_custom_command(OUTPUT ${list} ${notice}
        COMMAND bash ${script} ${list} ${notice} ${PROJECT_VERSION} ${archives}
        DEPENDS ${script} ${PROJECT_SOURCE_DIR}/lib/report.sh ${PROJECT_SOURCE_DIR}/lib/debian.sh ${archives}
        COMMENT "Naming the libraries linked into ${target}"
        VERBATIM)
    # Built with the program, which is not installed without them.
    add_custom_target(${target}_linked_in DEPENDS ${list} ${notice})
    add_dependencies(${target} ${target}_linked_in)
    set(PERSON_LINKED_IN ${list} PARENT_SCOPE)
    set(PERSON_NOTICE ${notice} PARENT_SCOPE)
endfunction()
