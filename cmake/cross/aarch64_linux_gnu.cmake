# arm64, cross-built with g++-aarch64-linux-gnu and run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(PARITY_TRIPLET aarch64-linux-gnu)
set(PARITY_EMULATOR qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux_gnu.cmake)
