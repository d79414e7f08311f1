// An exact reference for ldexp built on integer arithmetic alone: it runs wherever the
// library does (MPFR need not), and the host suite holds it to MPFR case for case.
#ifndef LDEXP_SELFTEST_REFERENCE_H
#define LDEXP_SELFTEST_REFERENCE_H

#include <cstdint>

#include "observe.h"

namespace ldexp_selftest {

// What ldexp(x, n) must give in rounding mode fe_mode, called with errno = 0.
Outcome reference_ldexp(std::uint64_t x, int n, int fe_mode);

}  // namespace ldexp_selftest

#endif
