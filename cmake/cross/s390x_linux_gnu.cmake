# s390x (big-endian), cross-built with g++-s390x-linux-gnu and run under
# qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(PARITY_TRIPLET s390x-linux-gnu)
set(PARITY_EMULATOR qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux_gnu.cmake)
