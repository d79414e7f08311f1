# Debian i386: i686 with x87 floating point (no SSE assumed). An x86-64 host runs the
# programs itself, through the target C library's own dynamic loader.
set(LDEXP_CROSS_TRIPLE i686-linux-gnu)
set(LDEXP_CROSS_PROCESSOR i686)
set(LDEXP_CROSS_LOADER lib/ld-linux.so.2)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
