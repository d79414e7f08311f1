# 32-bit big-endian PowerPC, hardware floating point, Debian's cross toolchain. Tests run
# on the target under qemu-ppc (package qemu-user).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)

set(LDEXP_PPC_TRIPLE powerpc-linux-gnu)
set(LDEXP_PPC_SYSROOT /usr/${LDEXP_PPC_TRIPLE} CACHE PATH "Target C library (libc6-dev-powerpc-cross)")

set(CMAKE_C_COMPILER ${LDEXP_PPC_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LDEXP_PPC_TRIPLE}-g++)
set(CMAKE_READELF ${LDEXP_PPC_TRIPLE}-readelf)
set(CMAKE_C_FLAGS_INIT "-mhard-float")
set(CMAKE_CXX_FLAGS_INIT "-mhard-float")

set(CMAKE_FIND_ROOT_PATH ${LDEXP_PPC_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-ppc -L ${LDEXP_PPC_SYSROOT})
