# What a statically linked person carries of other projects. Debian's policy
# asks a package linked statically to name, in Built-Using, the exact source
# packages of the libraries linked in, and their licences bind whoever
# passes the binary on. person_linked_in() looks up, with dpkg, the package
# of each static library the compiler links and its source version, and sets
# in the caller:
#   PERSON_BUILT_USING  "glibc (= 2.36-9), gcc-12 (= 12.2.0-14)", or empty
#   PERSON_NOTICE       a file naming those libraries, their licences and
#                       where their source is, or empty
# Without dpkg (not a Debian system) both stay empty.
function(person_linked_in linkage)
    set(PERSON_BUILT_USING "" PARENT_SCOPE)
    set(PERSON_NOTICE "" PARENT_SCOPE)
    if(linkage STREQUAL "static")
        set(libraries libc.a libstdc++.a libgcc.a libgcc_eh.a)
    elseif(linkage STREQUAL "static-runtime")
        set(libraries libstdc++.a libgcc.a libgcc_eh.a)
    else()
        return()
    endif()
    find_program(PERSON_DPKG dpkg)
    find_program(PERSON_DPKG_QUERY dpkg-query)
    if(NOT PERSON_DPKG OR NOT PERSON_DPKG_QUERY)
        message(STATUS "No dpkg: the packages do not name the static libraries linked in")
        return()
    endif()

    set(sources "")
    foreach(library IN LISTS libraries)
        execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${library}
            OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
        # The compiler names a library it cannot find by its bare name.
        if(NOT IS_ABSOLUTE "${path}")
            message(FATAL_ERROR "${CMAKE_CXX_COMPILER} finds no ${library} to link in")
        endif()
        # dpkg knows the file by its path without "..".
        file(REAL_PATH "${path}" path)
        execute_process(COMMAND ${PERSON_DPKG} -S ${path}
            OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
        # "libc6-dev:amd64: /usr/lib/x86_64-linux-gnu/libc.a"
        if(failed OR NOT owner MATCHES "^([^:,\n]+(:[a-z0-9-]+)?): ")
            message(WARNING "No Debian package holds ${path}; "
                "the packages cannot name the source of what is linked in")
            return()
        endif()
        execute_process(COMMAND ${PERSON_DPKG_QUERY} -W
                "-f=\${source:Package} (= \${source:Version})" ${CMAKE_MATCH_1}
            OUTPUT_VARIABLE source COMMAND_ERROR_IS_FATAL ANY)
        list(APPEND sources "${source}")
    endforeach()
    list(REMOVE_DUPLICATES sources)
    list(JOIN sources ", " built_using)
    set(PERSON_BUILT_USING "${built_using}" PARENT_SCOPE)

    set(glibc "")
    if(linkage STREQUAL "static")
        set(glibc "- the GNU C library (glibc): the GNU Lesser General Public License,
  version 2.1 or later (LGPL-2.1-or-later);
")
    endif()
    set(notice ${PROJECT_BINARY_DIR}/NOTICE)
    file(WRITE ${notice}
"The program person is linked statically. It holds parts of these libraries,
each under its own licence:

${glibc}- the GNU C++ library (libstdc++) and the GCC runtime library (libgcc):
  the GNU General Public License, version 3 (GPL-3), with the GCC Runtime
  Library Exception, version 3.1.

Their corresponding source is in the Debian source packages of the versions
person was built with: ${built_using}.
Debian keeps them, for example with `apt-get source glibc=VERSION` or at
https://snapshot.debian.org/. On Debian the licence texts are in
/usr/share/common-licenses/LGPL-2.1 and /usr/share/common-licenses/GPL-3; the
exception is in the gcc source package.

person's own source, under the MIT licence, is the release's source
tarball, person-${PROJECT_VERSION}.tar.gz, so that the program can be
relinked with changed libraries.
")
    set(PERSON_NOTICE ${notice} PARENT_SCOPE)
endfunction()
