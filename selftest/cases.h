// Inputs for the exactness comparison: finite, nonzero values with exponents that steer the
// result across both ends of the range.
#ifndef LDEXP_SELFTEST_CASES_H
#define LDEXP_SELFTEST_CASES_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ldexp_selftest {

struct Case {
  std::uint64_t x;
  int n;
};

// Every exponent a finite, nonzero value can have: each biased field 1 to 2046, with a
// significand of 53 bits, and each position 0 to 51 of a subnormal value's leading bit, with
// a significand of that many bits plus one.
struct ValueExponent {
  std::uint64_t field;  // 0 for a subnormal
  int precision;        // significant bits
  // The value whose significand (precision bits, leading bit set) is m.
  [[nodiscard]] std::uint64_t pattern(std::uint64_t m) const;
  // The exp that scales that value to m * 2^scaled.
  [[nodiscard]] int exp_to(int scaled) const;
};
std::vector<ValueExponent> value_exponents();

// Every value exponent, a few significands each, both signs, with n chosen so the result
// lands around overflow, DBL_MIN, the smallest subnormal and the underflow to zero, plus
// n = 0, +-1, INT_MIN and INT_MAX.
std::vector<Case> boundary_sweep();

// The same exponents and targets with a significand of all ones (exact in the normal range,
// inexact beyond it): for calls made with flags already raised.
std::vector<Case> sticky_flag_sweep();

// For each count of bits shifted out into the subnormal range, each combination of last kept
// bit, first dropped bit and the rest being zero or not, both signs: for a value near 1 and
// for a subnormal value with each position of its leading bit.
std::vector<Case> rounding_decisions();

// For each count of dropped bits (1 to one past the significand), the dropped part at exactly
// half, half plus and minus the value's last unit, all ones, the last unit alone, and the runs
// 0111...1 and 1000...01 ending at every bit below the rounding point, with the last kept bit
// odd and even, both signs; then a few values dropped whole, further down. All of it at every
// value exponent. A rounding to any intermediate width ahead of the final one turns some of
// these into ties or out of them, whatever the value's magnitude.
//
// deciding: only half and half plus and minus the last unit, kept bit odd and even, which
// alone decide whether a first rounding to any width turns the result; still at every value
// exponent, but nothing dropped whole.
//
// The complete set is some 23 million cases per rounding mode: take it one value exponent at
// a time.
enum class Traps { complete, deciding };
std::vector<Case> double_rounding_traps(const ValueExponent& v, Traps set);
// How many there are at all value exponents together.
std::size_t double_rounding_trap_count(Traps set);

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

}  // namespace ldexp_selftest

#endif
