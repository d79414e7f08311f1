# Debian's ppc64 port: 64-bit big-endian PowerPC. Programs run under qemu-ppc64.
set(LDEXP_CROSS_TRIPLE powerpc64-linux-gnu)
set(LDEXP_CROSS_PROCESSOR ppc64)
set(LDEXP_CROSS_QEMU qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
