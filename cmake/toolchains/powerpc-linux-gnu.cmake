# Debian powerpc: 32-bit big-endian PowerPC with hardware floating point, the target this
# library is tuned for. Programs run under qemu-ppc (as a G3 or G4 with QEMU_CPU=750 or 7400).
set(LDEXP_CROSS_TRIPLE powerpc-linux-gnu)
set(LDEXP_CROSS_PROCESSOR powerpc)
set(LDEXP_CROSS_QEMU qemu-ppc)
set(LDEXP_CROSS_FLAGS -mhard-float)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
