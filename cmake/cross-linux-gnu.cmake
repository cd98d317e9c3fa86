# What the toolchain files of the Linux targets that Debian's cross
# compilers build for have in common. The including file sets
# CMAKE_SYSTEM_PROCESSOR and person_cross_triplet first, for example
# aarch64 and aarch64-linux-gnu.
#   sudo apt-get install g++-<triplet> qemu-user qemu-user-static
set(CMAKE_SYSTEM_NAME Linux)

# The C compiler too: GoogleTest's own build enables C.
set(CMAKE_C_COMPILER ${person_cross_triplet}-gcc)
set(CMAKE_CXX_COMPILER ${person_cross_triplet}-g++)

# The target's libraries and packages only, never the build machine's; the
# build machine's programs.
set(CMAKE_FIND_ROOT_PATH /usr/${person_cross_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Target programs run under the user-mode emulator, started explicitly so
# that nothing depends on binfmt_misc; -L is where it finds the target's
# program interpreter and shared libraries.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-${CMAKE_SYSTEM_PROCESSOR} -L /usr/${person_cross_triplet})
