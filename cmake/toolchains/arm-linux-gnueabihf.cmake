# Debian armhf: ARMv7-A with VFPv3-D16, hard-float ABI. Programs run under qemu-arm.
set(LDEXP_CROSS_TRIPLE arm-linux-gnueabihf)
set(LDEXP_CROSS_PROCESSOR arm)
set(LDEXP_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
