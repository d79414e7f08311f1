# Debian s390x: 64-bit big-endian IBM Z. Programs run under qemu-s390x.
set(LDEXP_CROSS_TRIPLE s390x-linux-gnu)
set(LDEXP_CROSS_PROCESSOR s390x)
set(LDEXP_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
