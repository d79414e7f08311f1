#include <algorithm>
#include <bit>
#include <cfloat>
#include <cstdint>

#include "fp_bits.h"
#include "libc_calls.h"

namespace libldexp {
namespace {

// bits: a normal value whose exponent field is field; t (<= 0): the biased exponent the exact result
// would have. One multiply into the subnormal range does the only rounding; the product is
// exact to 53 bits, so tininess reads the same before and after rounding on any hardware.
double round_tiny(double value, std::uint64_t bits, std::int64_t field, std::int64_t t) {
  // Below 2^-1076 every magnitude rounds alike, to zero or to the smallest subnormal by
  // sign and mode: so does 2^-2044 with the value's sign.
  if (t < -54) return __builtin_copysign(DBL_MIN, value) * 0x1p-1022;
  return from_bits(bits + (static_cast<std::uint64_t>(t + 1022 - field) << mantissa_bits)) * 0x1p-1022;
}

// The rounding mode picks inf or DBL_MAX, and the multiply raises the flags.
double overflow(double value) { return __builtin_copysign(DBL_MAX, value) * 2.0; }

// A subnormal value with exp outside -1022..1023. Normalised with integer arithmetic, not by
// a multiply, so it is exact even where the hardware reads subnormal operands as zero (DAZ).
// Only the value and exp come in, as they came to _scalbn, so the common path moves nothing
// to get here.
[[maybe_unused, gnu::noinline]] double scale_subnormal(double value, int exp) {
  // Below 2^-2096 every magnitude rounds alike (see round_tiny).
  if (exp < 0) return __builtin_copysign(DBL_MIN, value) * 0x1p-1022;
  const std::uint64_t bits = bits_of(value);
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << mantissa_bits) - 1);
  // Brings the leading bit to bit 52, the lowest of the exponent field: field 1, and the
  // value is that normal number times 2^-shift.
  const int shift = std::countl_zero(fraction) - 11;
  const std::int64_t t = std::int64_t{1} - shift + exp;  // no int exp can wrap it
  if (t >= 0x7ff) return overflow(value);
  return from_bits((bits & ~fraction) + (fraction << shift) +
                   (static_cast<std::uint64_t>(t - 1) << mantissa_bits));  // exact
}

// 2^n for -1022 <= n <= 1023, built from words for 32-bit targets. A constant would come
// from the pool, which needs the PIC base (bcl, mflr and a saved register) set up; the empty
// asm keeps the compiler from folding a known power back into one.
[[maybe_unused]] inline double power_of_two(int n) {
  std::uint32_t high = static_cast<std::uint32_t>(n + 1023) << high_mantissa_bits;
  asm("" : "+r"(high));
  return from_words(high, 0);
}

// exp > 1023. Each multiply by 2^1023 is exact until one overflows, and an overflowed result
// stays overflowed, rounded by the mode, through the rest: so several multiplies are right.
// Past three steps every exponent overflows alike.
[[maybe_unused, gnu::cold, gnu::noinline]] double scale_up(double value, int exp) {
  const double step = power_of_two(1023);
  value *= step;
  exp -= 1023;
  if (exp > 1023) {
    value *= step;
    exp = std::min(exp - 1023, 1023);
  }
  return value * power_of_two(exp);
}

// exp < -1022. Two multiplies could round twice, so the value's own exponent field moves
// (exactly) to where one multiply by 2^-1022 gives the result.
[[maybe_unused, gnu::cold, gnu::noinline]] double scale_down(double value, int exp) {
  const std::uint32_t high = high_word(value);
  const std::uint32_t e = (high & high_exponent_mask) >> high_mantissa_bits;
  // A subnormal value lands below 2^-2044, where every magnitude rounds alike.
  if (e - 1 >= 0x7fe) return value * power_of_two(-1022);
  // The result's biased exponent; below -54 every magnitude rounds alike. No int exp wraps it.
  const int t = std::max(static_cast<int>(e) + exp, -54);
  // The field fits its mask; masking it anyway lets the compiler insert it in one instruction.
  const std::uint32_t field = static_cast<std::uint32_t>(t + 1022) << high_mantissa_bits;
  return from_words((high & ~high_exponent_mask) | (field & high_exponent_mask), low_word(value)) *
         power_of_two(-1022);
}

}  // namespace
}  // namespace libldexp

extern "C" double _scalbn(double value, int exp) noexcept {
  using namespace libldexp;
  // Times a power of two in the normal range, one multiply rounds exactly once, as the result
  // must, and is exact when the result is normal: cheaper than taking the value apart, most
  // of all with 32-bit registers, which a double reaches only through memory.
  if constexpr (word_sized_registers) {
    if (exp < -1022) [[unlikely]]
      return scale_down(value, exp);
    if (exp > 1023) [[unlikely]]
      return scale_up(value, exp);
    return value * power_of_two(exp);
  } else {
    if (static_cast<unsigned>(exp) + 1022 <= 2045) [[likely]]
      return value * from_bits(static_cast<std::uint64_t>(exp + 1023) << mantissa_bits);
    const std::uint64_t bits = bits_of(value);
    const unsigned e = static_cast<unsigned>(biased_exponent(bits));
    const unsigned below = e - 1;     // 0 to 0x7fd for a normal value
    if (below >= 0x7fe) [[unlikely]]  // a subnormal: zeros, infinities and NaNs never come here
      return scale_subnormal(value, exp);
    // A normal value with a normal result: exact, so only the exponent field moves. The sum
    // wraps as unsigned, which keeps the range test exact for every int exp.
    if (below + static_cast<unsigned>(exp) < 0x7fe) [[likely]]
      return from_bits(bits + (static_cast<std::uint64_t>(exp) << mantissa_bits));
    // Out of the normal range from a normal value: exp > 0 can only overflow.
    if (exp > 0) return overflow(value);
    return round_tiny(value, bits, e, static_cast<std::int64_t>(e) + exp);
  }
}
