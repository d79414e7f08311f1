# Debian armel: ARMv5TE, soft-float ABI (floating point in software, no exception flags, no
# rounding modes but to nearest). Programs run under qemu-arm as an ARM926EJ-S, the core
# of the boards the port is for.
set(LDEXP_CROSS_TRIPLE arm-linux-gnueabi)
set(LDEXP_CROSS_PROCESSOR arm)
set(LDEXP_CROSS_QEMU qemu-arm -cpu arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
