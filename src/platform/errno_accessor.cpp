#include "outside_calls.h"

// The library's own __errno: a call on to the C library's accessor, whose name the build
// gives (LDEXP_ERRNO_ACCESSOR, glibc's __errno_location by default).

#ifndef LDEXP_ERRNO_ACCESSOR
#error "LDEXP_ERRNO_ACCESSOR: the C library's errno accessor, defined by src/CMakeLists.txt"
#endif

extern "C" [[gnu::const]] int* LDEXP_ERRNO_ACCESSOR() noexcept;

extern "C" int* __errno() noexcept { return LDEXP_ERRNO_ACCESSOR(); }
