# Run by CPack on the staged files of each package before it is made; for
# the .rpm only (see packaging/rpm.cmake). Fails, naming the package to
# install, where rpmbuild is missing, and gives rpmbuild the release's
# SOURCE_DATE_EPOCH: it dates the build by it and clamps to it every file
# dated later. A file dated earlier (a release dated after the checkout)
# is dated the release here, so that every file carries that one date.
if(NOT CPACK_GENERATOR STREQUAL "RPM")
    return()
endif()

find_program(PERSON_RPMBUILD rpmbuild)
if(NOT PERSON_RPMBUILD)
    message(FATAL_ERROR "The .rpm needs rpmbuild: sudo apt-get install rpm")
endif()

include(${CPACK_PERSON_SOURCE_DIR}/cmake/changelog.cmake)
person_source_date_epoch(epoch ${CPACK_PERSON_SOURCE_DATE_EPOCH})
set(ENV{SOURCE_DATE_EPOCH} ${epoch})

execute_process(
    COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} ! -newermt @${epoch}
        -exec touch -h -d @${epoch} {} +
    COMMAND_ERROR_IS_FATAL ANY)
