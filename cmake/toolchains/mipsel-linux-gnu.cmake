# Debian mipsel: 32-bit little-endian MIPS32r2 with hardware floating point. Programs run
# under qemu-mipsel.
set(LDEXP_CROSS_TRIPLE mipsel-linux-gnu)
set(LDEXP_CROSS_PROCESSOR mips)
set(LDEXP_CROSS_QEMU qemu-mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
