# person_changelog_top(FILE VERSION_VAR DATE_VAR): the version and date of
# the top entry of the changelog FILE, "## VERSION - YYYY-MM-DD", or a fatal
# error saying what the entry is instead. The one reader of that entry in
# CMake: the build and the .deb's changelog both take it from here.
function(person_changelog_top file version_var date_var)
    file(STRINGS ${file} top REGEX "^## " LIMIT_COUNT 1)
    if(NOT top MATCHES "^## ([^ ]+) - ([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])$")
        message(FATAL_ERROR "The top entry of ${file} is '${top}', not '## VERSION - YYYY-MM-DD'")
    endif()
    set(${version_var} ${CMAKE_MATCH_1} PARENT_SCOPE)
    set(${date_var} ${CMAKE_MATCH_2} PARENT_SCOPE)
endfunction()

# person_source_date_epoch(VAR DEFAULT): the time stamp of every file the
# build and packages write, in seconds since the epoch: SOURCE_DATE_EPOCH
# from the environment when it is set, else DEFAULT (the release's midnight,
# as the build was configured); a fatal error when it is not a number. The
# one reader of SOURCE_DATE_EPOCH in CMake and CPack.
function(person_source_date_epoch var default)
    if(DEFINED ENV{SOURCE_DATE_EPOCH})
        set(epoch $ENV{SOURCE_DATE_EPOCH})
    else()
        set(epoch ${default})
    endif()
    if(NOT epoch MATCHES "^[0-9]+$")
        message(FATAL_ERROR "SOURCE_DATE_EPOCH is '${epoch}', not a number")
    endif()
    set(${var} ${epoch} PARENT_SCOPE)
endfunction()

# person_debian_changelog_check(FILE VERSION DATE): a fatal error unless the
# top entry of the Debian changelog FILE is VERSION, dated DATE (YYYY-MM-DD)
# at midnight UTC, as dpkg-buildpackage takes SOURCE_DATE_EPOCH from it: the
# Debian package is of the release's version and date, or none is made.
function(person_debian_changelog_check file version date)
    file(STRINGS ${file} heading LIMIT_COUNT 1)
    file(STRINGS ${file} trailer REGEX "^ -- " LIMIT_COUNT 1)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -R -d "${date} 00:00:00"
        OUTPUT_VARIABLE expected_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT heading MATCHES "^person \\(([^)]+)\\) ")
        message(FATAL_ERROR "The top line of ${file} is not 'person (VERSION) ...'")
    endif()
    if(NOT CMAKE_MATCH_1 STREQUAL version)
        message(FATAL_ERROR "The top entry of ${file} is person (${CMAKE_MATCH_1}), not person (${version}): "
            "a new version changes it too")
    endif()
    if(NOT trailer MATCHES "^ -- .+  (.+)$" OR NOT CMAKE_MATCH_1 STREQUAL expected_date)
        message(FATAL_ERROR "The top entry of ${file} is dated '${CMAKE_MATCH_1}', not ${expected_date} "
            "(the date of ${version} in CHANGELOG.md)")
    endif()
endfunction()

# person_spec_check(FILE VERSION DATE): a fatal error unless the rpm spec
# FILE is of VERSION and its changelog's top entry is VERSION's, dated DATE
# (YYYY-MM-DD), from which rpmbuild dates the rpm.
function(person_spec_check file version date)
    file(STRINGS ${file} version_line REGEX "^Version:" LIMIT_COUNT 1)
    if(NOT version_line MATCHES "^Version:[ \t]+([^ \t]+)$" OR NOT CMAKE_MATCH_1 STREQUAL version)
        message(FATAL_ERROR "${file} says '${version_line}', not version ${version}: a new version changes it too")
    endif()
    file(STRINGS ${file} lines)
    list(FIND lines "%changelog" at)
    math(EXPR at "${at} + 1")
    list(LENGTH lines count)
    set(entry "")
    if(at GREATER 0 AND at LESS count)
        list(GET lines ${at} entry)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C date -u -d "${date} 00:00:00" "+%a %b %d %Y"
        OUTPUT_VARIABLE expected_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(NOT entry MATCHES "^\\* ${expected_date} .* - ${version}-[0-9]+$")
        message(FATAL_ERROR "The top entry of the changelog in ${file} is '${entry}', "
            "not of ${version}, dated ${expected_date}")
    endif()
endfunction()
