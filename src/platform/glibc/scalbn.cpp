#include <cfloat>
#include <cstdint>

#include "fp_bits.h"
#include "libc_calls.h"

namespace libldexp {
namespace {

// Past this distance every finite, nonzero double lands beyond either end of the range,
// so larger exponents round exactly as this one does.
constexpr int exp_limit = 2200;

constexpr double with_exponent(std::uint64_t bits, int biased) {
  return from_bits((bits & ~exponent_mask) | (static_cast<std::uint64_t>(biased) << mantissa_bits));
}

// bits: sign and significand of the value; t (<= 0): the biased exponent the exact result
// would have. One multiply into the subnormal range does the only rounding; the product is
// exact to 53 bits, so tininess reads the same before and after rounding on any hardware.
double round_tiny(std::uint64_t bits, int t) {
  // Below 2^-1076 every magnitude rounds alike: to zero or to the smallest subnormal.
  if (t < -54) t = -54;
  return with_exponent(bits, t + 1022) * 0x1p-1022;
}

}  // namespace
}  // namespace libldexp

extern "C" double _scalbn(double value, int exp) noexcept {
  using namespace libldexp;
  std::uint64_t bits = bits_of(value);
  int e = biased_exponent(bits);
  if (e == 0x7ff) return value + value;  // infinity unchanged, NaN quieted
  if (e == 0) {
    if ((bits << 1) == 0) return value;
    bits = bits_of(value * 0x1p54);  // exact: a subnormal becomes normal
    e = biased_exponent(bits) - 54;
  }
  if (exp > exp_limit) exp = exp_limit;
  if (exp < -exp_limit) exp = -exp_limit;
  const int t = e + exp;
  if (t > 0 && t < 0x7ff) [[likely]] return with_exponent(bits, t);  // exact
  if (t > 0) return from_bits((bits & sign_mask) | bits_of(DBL_MAX)) * 2.0;  // overflow
  return round_tiny(bits, t);
}
