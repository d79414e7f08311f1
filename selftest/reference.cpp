#include "reference.h"

#include <cerrno>

namespace ldexp_selftest {
namespace {

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t hidden_bit = std::uint64_t{1} << 52;
constexpr std::uint64_t infinity_bits = 0x7ff0000000000000;
constexpr std::uint64_t max_bits = 0x7fefffffffffffff;

bool rounds_away(int fe_mode, bool negative) {
  return (fe_mode == FE_UPWARD && !negative) || (fe_mode == FE_DOWNWARD && negative);
}

Outcome overflow(std::uint64_t sign, int fe_mode) {
  const bool to_infinity = fe_mode == FE_TONEAREST || rounds_away(fe_mode, sign != 0);
  return {sign | (to_infinity ? infinity_bits : max_bits), FE_OVERFLOW | FE_INEXACT,
          to_infinity ? ERANGE : 0};
}

// m * 2^e, 2^52 <= m < 2^53, below the normal range: rounds m to a whole number of 2^-1074.
Outcome subnormal(std::uint64_t sign, std::uint64_t m, std::int64_t e, int fe_mode) {
  const std::int64_t shift = -1074 - e;  // >= 1
  std::uint64_t kept = 0;
  bool inexact = true;
  bool round_up = false;
  if (shift >= 64) {
    round_up = rounds_away(fe_mode, sign != 0);  // far below half the smallest subnormal
  } else {
    kept = m >> shift;
    const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    inexact = rest != 0;
    if (fe_mode == FE_TONEAREST)
      round_up = rest > half || (rest == half && (kept & 1) != 0);
    else
      round_up = inexact && rounds_away(fe_mode, sign != 0);
  }
  kept += round_up ? 1 : 0;  // a carry into bit 52 makes DBL_MIN, as it should
  return {sign | kept, inexact ? FE_UNDERFLOW | FE_INEXACT : 0, kept == 0 ? ERANGE : 0};
}

}  // namespace

Outcome reference_ldexp(std::uint64_t x, int n, int fe_mode) {
  const std::uint64_t sign = x & sign_bit;
  const int biased = static_cast<int>((x >> 52) & 0x7ff);
  std::uint64_t m = x & (hidden_bit - 1);
  if (biased == 0x7ff || (biased == 0 && m == 0)) return {x, 0, 0};

  std::int64_t e = biased == 0 ? -1074 : biased - 1075;  // |x| = m * 2^e
  if (biased != 0) m |= hidden_bit;
  while ((m & hidden_bit) == 0) {
    m <<= 1;
    --e;
  }
  e += n;
  const std::int64_t top = e + 52;  // exponent of the leading bit of the exact result
  if (top > 1023) return overflow(sign, fe_mode);
  if (top >= -1022)
    return {sign | (static_cast<std::uint64_t>(top + 1023) << 52) | (m & (hidden_bit - 1)), 0, 0};
  return subnormal(sign, m, e, fe_mode);
}

}  // namespace ldexp_selftest
