# The gate's way of declaring a check, included by .ci/CMakeLists.txt:
#
#   person_check(NAME WHAT "what it checks, one line" LABELS LABEL...
#       [MAKES FIXTURE...] [NEEDS FIXTURE...] TIMEOUT SECONDS COMMAND "shell")
#
# declares the CTest test NAME, which runs COMMAND as
# `bash -O failglob -euo pipefail -c` from the root of the source, printing
# "check: WHAT" first. A check that NEEDS a fixture runs after the checks
# that MAKE it, and not at all when one of them fails. person_checks_add()
# then adds them all, each with a COST (its time limit and the costliest
# chain of checks waiting for it, so that ctest starts the longest chains
# first), or refuses them: a check declared twice or without its WHAT,
# LABELS, TIMEOUT (a whole number of seconds above 0) or COMMAND, a fixture
# needed that no check makes, and a COMMAND that reads build/NAME or
# --preset NAME without making or needing the fixture NAME. A refusal says
# why on a line of its own and fails the configure.

# person_check_refuse(TEXT): the line ".ci/CMakeLists.txt: TEXT", and the end
# of the configure.
function(person_check_refuse text)
    message(NOTICE ".ci/CMakeLists.txt: ${text}")
    message(FATAL_ERROR "The gate's checks cannot be run as they are declared (above)")
endfunction()

function(person_check name)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "WHAT;TIMEOUT;COMMAND" "LABELS;MAKES;NEEDS")
    if(arg_UNPARSED_ARGUMENTS)
        person_check_refuse("${name}: unknown arguments ${arg_UNPARSED_ARGUMENTS}")
    endif()
    get_property(declared GLOBAL PROPERTY person_checks)
    if(name IN_LIST declared)
        person_check_refuse("two checks are named ${name}")
    endif()
    foreach(field IN ITEMS WHAT LABELS COMMAND)
        if(NOT arg_${field})
            person_check_refuse("${name}: no ${field}")
        endif()
    endforeach()
    if(NOT arg_TIMEOUT MATCHES "^[1-9][0-9]*$")
        person_check_refuse("${name}: the time limit '${arg_TIMEOUT}' is not a number of seconds")
    endif()
    # What the command reads of the build folder, and by preset.
    string(REGEX MATCHALL "build/[A-Za-z0-9_-]+|--preset +[A-Za-z0-9_-]+" uses "${arg_COMMAND}")
    foreach(use IN LISTS uses)
        string(REGEX REPLACE "^(build/|--preset +)" "" used "${use}")
        if(NOT used IN_LIST arg_MAKES AND NOT used IN_LIST arg_NEEDS)
            person_check_refuse("${name} uses build/${used} but neither makes nor needs ${used}")
        endif()
    endforeach()
    set_property(GLOBAL APPEND PROPERTY person_checks ${name})
    foreach(field IN ITEMS WHAT TIMEOUT COMMAND LABELS MAKES NEEDS)
        set_property(GLOBAL PROPERTY person_check_${field}_${name} "${arg_${field}}")
    endforeach()
endfunction()

# person_check_cost(NAME): the COST of NAME in person_check_COST_NAME, its
# time limit and the costliest of the checks that need what it makes.
function(person_check_cost name)
    get_property(known GLOBAL PROPERTY person_check_COST_${name} SET)
    if(known)
        return()
    endif()
    set_property(GLOBAL PROPERTY person_check_COST_${name} 0) # a cycle counts once
    get_property(checks GLOBAL PROPERTY person_checks)
    get_property(makes GLOBAL PROPERTY person_check_MAKES_${name})
    set(most 0)
    foreach(other IN LISTS checks)
        get_property(needs GLOBAL PROPERTY person_check_NEEDS_${other})
        foreach(fixture IN LISTS makes)
            if(fixture IN_LIST needs)
                person_check_cost(${other})
                get_property(cost GLOBAL PROPERTY person_check_COST_${other})
                if(cost GREATER most)
                    set(most ${cost})
                endif()
            endif()
        endforeach()
    endforeach()
    get_property(limit GLOBAL PROPERTY person_check_TIMEOUT_${name})
    math(EXPR cost "${limit} + ${most}")
    set_property(GLOBAL PROPERTY person_check_COST_${name} ${cost})
endfunction()

function(person_checks_add source_dir)
    get_property(checks GLOBAL PROPERTY person_checks)
    set(made "")
    foreach(name IN LISTS checks)
        get_property(makes GLOBAL PROPERTY person_check_MAKES_${name})
        list(APPEND made ${makes})
    endforeach()
    foreach(name IN LISTS checks)
        get_property(needs GLOBAL PROPERTY person_check_NEEDS_${name})
        foreach(fixture IN LISTS needs)
            if(NOT fixture IN_LIST made)
                person_check_refuse("${name} needs ${fixture}, which no check makes")
            endif()
        endforeach()
    endforeach()
    foreach(name IN LISTS checks)
        foreach(field IN ITEMS WHAT TIMEOUT COMMAND LABELS MAKES NEEDS)
            get_property(${field} GLOBAL PROPERTY person_check_${field}_${name})
        endforeach()
        person_check_cost(${name})
        get_property(cost GLOBAL PROPERTY person_check_COST_${name})
        string(REPLACE "'" "'\\''" quoted_what "${WHAT}")
        add_test(NAME ${name}
            COMMAND bash -O failglob -euo pipefail -c "printf '%s\\n' 'check: ${quoted_what}'\n${COMMAND}"
            WORKING_DIRECTORY ${source_dir})
        set_tests_properties(${name} PROPERTIES TIMEOUT ${TIMEOUT} COST ${cost} LABELS "${LABELS}")
        if(MAKES)
            set_tests_properties(${name} PROPERTIES FIXTURES_SETUP "${MAKES}")
        endif()
        if(NEEDS)
            set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${NEEDS}")
        endif()
    endforeach()
    list(LENGTH checks count)
    message(STATUS "${count} checks declared")
endfunction()
