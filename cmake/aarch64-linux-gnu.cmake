# 64-bit Arm Linux (arm64), by Debian's cross compiler, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(person_cross_triplet aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
