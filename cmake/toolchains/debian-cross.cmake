# Shared by the per-triple toolchain files beside this one: Debian's cross compiler for
# LDEXP_CROSS_TRIPLE, its C library in /usr/<triple>, and the programs run on the target
# under LDEXP_CROSS_QEMU with the sysroot as its root, or, with LDEXP_CROSS_LOADER, by the
# host itself through the sysroot's own dynamic loader; LDEXP_CROSS_FLAGS, if set, start
# every compile's flags. Not a toolchain file of its own.
if(NOT LDEXP_CROSS_TRIPLE OR NOT LDEXP_CROSS_PROCESSOR)
  message(FATAL_ERROR "use one of the per-triple files in ${CMAKE_CURRENT_LIST_DIR}, not this one")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${LDEXP_CROSS_PROCESSOR})

set(LDEXP_CROSS_SYSROOT /usr/${LDEXP_CROSS_TRIPLE} CACHE PATH "Target C library (libc6-dev-<arch>-cross)")

set(CMAKE_C_COMPILER ${LDEXP_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${LDEXP_CROSS_TRIPLE}-g++)
set(CMAKE_READELF ${LDEXP_CROSS_TRIPLE}-readelf)
if(LDEXP_CROSS_FLAGS)
  set(CMAKE_C_FLAGS_INIT "${LDEXP_CROSS_FLAGS}")
  set(CMAKE_CXX_FLAGS_INIT "${LDEXP_CROSS_FLAGS}")
endif()

set(CMAKE_FIND_ROOT_PATH ${LDEXP_CROSS_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Cached, so that a script can read from the build tree how to run its programs.
if(LDEXP_CROSS_LOADER)
  set(runner ${LDEXP_CROSS_SYSROOT}/${LDEXP_CROSS_LOADER} --library-path ${LDEXP_CROSS_SYSROOT}/lib)
else()
  set(runner ${LDEXP_CROSS_QEMU} -L ${LDEXP_CROSS_SYSROOT})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${runner} CACHE STRING "How the build host runs a target program")
