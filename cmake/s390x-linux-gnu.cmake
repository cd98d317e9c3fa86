# 64-bit IBM Z Linux (s390x), big-endian, by Debian's cross compiler, run
# under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(person_cross_triplet s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/cross-linux-gnu.cmake)
