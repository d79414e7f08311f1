# Debian riscv64: RV64GC. Programs run under qemu-riscv64.
set(LDEXP_CROSS_TRIPLE riscv64-linux-gnu)
set(LDEXP_CROSS_PROCESSOR riscv64)
set(LDEXP_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
