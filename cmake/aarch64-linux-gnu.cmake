# 64-bit Arm Linux (arm64), by Debian's cross compiler, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(person_cross_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)

# The C library the arm64 programs are built with is the one Debian keeps
# for arm64 itself, libc6-dev:arm64 (multiarch, under /usr/lib/aarch64-linux-gnu
# and /usr/include/aarch64-linux-gnu), which gets the security updates of
# amd64's, not the cross compiler's libc6-dev-arm64-cross, which Debian
# rebuilds rarely. So its headers come first (the cross C library's are
# left out of the search, the C++ library's and the compiler's own kept),
# and its start files and archives are found first.
set(person_arm64_libc /usr/lib/aarch64-linux-gnu/libc.a)
if(NOT EXISTS ${person_arm64_libc})
    message(FATAL_ERROR "The arm64 C library of Debian's archive is not installed (${person_arm64_libc}); "
        "as root: dpkg --add-architecture arm64 && apt-get update && apt-get install libc6-dev:arm64")
endif()
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -dumpversion
    OUTPUT_VARIABLE person_cross_gcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(person_cross_include /usr/${person_cross_triplet}/include)
set(person_system_include
    /usr/lib/gcc-cross/${person_cross_triplet}/${person_cross_gcc}/include
    /usr/include/${person_cross_triplet} /usr/include)
set(person_include_c "-nostdinc")
foreach(dir IN LISTS person_system_include)
    string(APPEND person_include_c " -isystem ${dir}")
endforeach()
set(person_include_cxx "-nostdinc")
foreach(dir ${person_cross_include}/c++/${person_cross_gcc}
        ${person_cross_include}/c++/${person_cross_gcc}/${person_cross_triplet}
        ${person_cross_include}/c++/${person_cross_gcc}/backward ${person_system_include})
    string(APPEND person_include_cxx " -isystem ${dir}")
endforeach()
# -B for the start files (rcrt1.o, crti.o, crtn.o), -L for the archives;
# packaging/linked-in.cmake asks the compiler with them which archives it
# links in.
set(PERSON_TARGET_LIBRARY_FLAGS -B/usr/lib/${person_cross_triplet}/ -L/usr/lib/${person_cross_triplet})
list(JOIN PERSON_TARGET_LIBRARY_FLAGS " " person_library_flags)
set(CMAKE_C_FLAGS_INIT "${person_include_c}")
set(CMAKE_CXX_FLAGS_INIT "${person_include_cxx}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "${person_library_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "${person_library_flags}")
