# Debian arm64: 64-bit ARMv8-A, little-endian. Programs run under qemu-aarch64.
set(LDEXP_CROSS_TRIPLE aarch64-linux-gnu)
set(LDEXP_CROSS_PROCESSOR aarch64)
set(LDEXP_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
