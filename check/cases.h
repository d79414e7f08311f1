// Inputs for the exactness comparison: finite, nonzero values with exponents that steer the
// result across both ends of the range.
#ifndef LDEXP_CHECK_CASES_H
#define LDEXP_CHECK_CASES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ldexp_check {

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

// For each count of dropped bits from 1 to 54, the dropped part at exactly half, half plus and
// minus the value's last unit, all ones, the last unit alone, and the runs 0111...1 and
// 1000...01 ending at every bit below the rounding point, with the last kept bit odd and even,
// both signs; then a few values dropped whole, further down. A rounding to any intermediate
// width ahead of the final one turns some of these into ties or out of them.
std::vector<Case> double_rounding_traps();

// Reproducible random finite, nonzero values and exponents, most of them aimed at results
// near or beyond the ends of the range. A shorter count gives a prefix of a longer one.
std::vector<Case> random_cases(std::size_t count, std::uint64_t seed);

// The random set for the rounding mode at all_modes[mode_index]: the same on every target.
inline constexpr std::size_t default_random_count = 1000000;
constexpr std::uint64_t random_seed(int mode_index) {
  return 0x5eed0000u + static_cast<unsigned>(mode_index);
}

// Zeros, infinities and NaNs, signalling ones and payloads included, with exponents from
// 0 to INT_MIN and INT_MAX: each must come back bit for bit, raising nothing, errno untouched.
std::vector<Case> special_cases();

}  // namespace ldexp_check

#endif
