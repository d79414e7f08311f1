// MPFR as the oracle: x * 2^n is exact with an unbounded exponent; rounding it to binary64
// (emin -1073, emax 1024, subnormalized) gives the result. The flags follow from the exact
// value: inexact when the result differs from it, overflow when it exceeds DBL_MAX, underflow
// when it is below DBL_MIN and inexact.
#ifndef LDEXP_TESTS_SUPPORT_MPFR_ORACLE_H
#define LDEXP_TESTS_SUPPORT_MPFR_ORACLE_H

#include <cstdint>

#include "observe.h"

namespace ldexp_test {

// What ldexp(x, n) must give in rounding mode fe_mode, called with errno = 0.
ldexp_selftest::Outcome mpfr_ldexp(std::uint64_t x, int n, int fe_mode);

}  // namespace ldexp_test

#endif
