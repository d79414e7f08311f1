#include <cfloat>
#include <cstdint>

#include "fp_bits.h"
#include "libc_calls.h"

namespace libldexp {
namespace {

constexpr double with_exponent(std::uint64_t bits, int biased) {
  return from_bits((bits & ~exponent_mask) | (static_cast<std::uint64_t>(biased) << mantissa_bits));
}

// bits: a normal value whose exponent field is field; t (<= 0): the biased exponent the exact result
// would have. One multiply into the subnormal range does the only rounding; the product is
// exact to 53 bits, so tininess reads the same before and after rounding on any hardware.
double round_tiny(double value, std::uint64_t bits, std::int64_t field, std::int64_t t) {
  // Below 2^-1076 every magnitude rounds alike, to zero or to the smallest subnormal by
  // sign and mode: so does 2^-2044 with the value's sign.
  if (t < -54) return __builtin_copysign(DBL_MIN, value) * 0x1p-1022;
  return from_bits(bits + (static_cast<std::uint64_t>(t + 1022 - field) << mantissa_bits)) * 0x1p-1022;
}

// Rare cases: zero, infinity, NaN, subnormal values, and results outside the normal range.
// field: the exponent field of bits; e: the value's biased exponent, below 1 for a subnormal.
double scale_slow(double value, std::uint64_t bits, std::int64_t field, std::int64_t exp) {
  if (field == 0x7ff) return value + value;  // infinity unchanged, NaN quieted
  std::int64_t e = field;
  if (field == 0) {
    if ((bits << 1) == 0) return value;
    bits = bits_of(value * 0x1p54);  // exact: a subnormal becomes normal
    field = biased_exponent(bits);
    e = field - 54;
  }
  const std::int64_t t = e + exp;  // no int exp can wrap it
  if (t <= 0) return round_tiny(value, bits, field, t);
  if (t < 0x7ff) return with_exponent(bits, static_cast<int>(t));  // exact
  // Overflow: the rounding mode picks inf or DBL_MAX, and the multiply raises the flags.
  return __builtin_copysign(DBL_MAX, value) * 2.0;
}

}  // namespace
}  // namespace libldexp

extern "C" double _scalbn(double value, int exp) noexcept {
  using namespace libldexp;
  const std::uint64_t bits = bits_of(value);
  const unsigned e = static_cast<unsigned>(biased_exponent(bits));
  // A normal value with a normal result: exact, so only the exponent field moves. The sums
  // wrap as unsigned, which keeps the range test exact for every int exp.
  if (e - 1 < 0x7fe && e + static_cast<unsigned>(exp) - 1 < 0x7fe) [[likely]]
    return from_bits(bits + (static_cast<std::uint64_t>(exp) << mantissa_bits));
  return scale_slow(value, bits, e, exp);
}
