// Inputs for the exactness comparison: finite, nonzero values with exponents that steer the
// result across both ends of the range.
#ifndef LDEXP_TESTS_CASES_H
#define LDEXP_TESTS_CASES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ldexp_test {

struct Case {
  std::uint64_t x;
  int n;
};

// Every input exponent (subnormal inputs included), a few significands each, both signs,
// with n chosen so the result lands around overflow, DBL_MIN, the smallest subnormal and
// the underflow to zero, plus n = 0, +-1, INT_MIN and INT_MAX.
std::vector<Case> boundary_sweep();

// For each count of bits shifted out into the subnormal range (1 to 54), each combination
// of last kept bit, first dropped bit and the rest being zero or not, both signs.
std::vector<Case> rounding_decisions();

// Reproducible random finite, nonzero values and exponents, most of them aimed at results
// near or beyond the ends of the range.
std::vector<Case> random_cases(std::size_t count, std::uint64_t seed);

}  // namespace ldexp_test

#endif
