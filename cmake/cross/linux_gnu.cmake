# What the cross toolchain files share: Debian's cross compiler for
# PARITY_TRIPLET, its libraries and headers under /usr/PARITY_TRIPLET, and,
# where PARITY_EMULATOR names one, qemu-user to run what is built (the tests,
# and GoogleTest's discovery of them). Set those two, then include this.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${PARITY_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${PARITY_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${PARITY_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(PARITY_EMULATOR)
    # -L: where the emulated program's loader and libraries are.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${PARITY_EMULATOR} -L /usr/${PARITY_TRIPLET})
endif()
