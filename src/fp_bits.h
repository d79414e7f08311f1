#ifndef LDEXP_SRC_FP_BITS_H
#define LDEXP_SRC_FP_BITS_H

#include <bit>
#include <cfloat>
#include <cstdint>

namespace libldexp {

inline constexpr std::uint64_t exponent_mask = std::uint64_t{0x7ff} << 52;
inline constexpr int mantissa_bits = 52;

constexpr std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
constexpr double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr int biased_exponent(std::uint64_t b) {
  return static_cast<int>((b & exponent_mask) >> mantissa_bits);
}

// True for +-0, +-infinity and NaN. Doubling the word drops the sign, and the decrement
// wraps a zero to the top, so a single unsigned compare with DBL_MAX's doubled pattern
// sorts all three out. Being integer-only, it raises nothing, even for a NaN.
constexpr bool is_zero_or_nonfinite(double x) {
  constexpr std::uint64_t max_twice = bits_of(DBL_MAX) << 1;
  return (bits_of(x) << 1) - 1 >= max_twice + 1;
}

}  // namespace libldexp

#endif
