# Debian mips64el: 64-bit little-endian MIPS64r2, n64 ABI. Programs run under qemu-mips64el
# as a Loongson 3A4000, the port's build hardware. Under qemu's default model (5KEf)
# feclearexcept cannot clear a flag once it is raised, so every later call seems to raise it.
set(LDEXP_CROSS_TRIPLE mips64el-linux-gnuabi64)
set(LDEXP_CROSS_PROCESSOR mips64)
set(LDEXP_CROSS_QEMU qemu-mips64el -cpu Loongson-3A4000)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
