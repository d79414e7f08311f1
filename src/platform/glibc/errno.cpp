/*
 * Implements the seam's errno accessor through the standard macro.
 */
#include <cerrno>

#include "outside_calls.h"

// errno expands to an lvalue, so & is valid.
extern "C" int* __errno() noexcept { return &errno; }
