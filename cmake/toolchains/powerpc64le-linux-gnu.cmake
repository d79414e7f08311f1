# Debian ppc64el: 64-bit little-endian POWER8 and later. Programs run under qemu-ppc64le.
set(LDEXP_CROSS_TRIPLE powerpc64le-linux-gnu)
set(LDEXP_CROSS_PROCESSOR ppc64le)
set(LDEXP_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
