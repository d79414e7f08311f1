/*
 * Wraps the errno macro in a function the linker can bind.
 */
#include <cerrno>

#include "libc_calls.h"

extern "C" int* __errno() noexcept { return &errno; }
