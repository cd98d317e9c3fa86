# Run by CPack on the staged files of the .tar.gz before it is made.
# CPack strips the program of its symbols; its .comment section, the
# compilers' version strings, is of no use to anyone either, and Debian's
# own packages drop it as this does.
set(program ${CPACK_TEMPORARY_DIRECTORY}/bin/person)
if(NOT EXISTS ${program})
    message(FATAL_ERROR "No program staged at ${program}")
endif()
execute_process(COMMAND ${CPACK_PERSON_OBJCOPY} --remove-section=.comment ${program}
    COMMAND_ERROR_IS_FATAL ANY)
