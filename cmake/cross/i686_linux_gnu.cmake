# i386, cross-built with g++-i686-linux-gnu and run natively: an amd64 kernel
# runs it, with Debian's libc6-i386 and lib32stdc++6 (not under qemu-i386,
# where a forked child of a dynamically linked program spins for ever).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PARITY_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux_gnu.cmake)
