#include <algorithm>
#include <cfloat>
#include <cstdint>

#include "fp_bits.h"
#include "outside_calls.h"
#include "steps.h"

// _scalbn for targets with 64-bit registers, where a double and its bits move between the
// register files in one instruction each. Past -1022..1023 it multiplies in steps, the last
// doing the only rounding that counts: why, in docs/design.md (The steps and the one rounding).
// Its steps and bounds are named in steps.h. Stated for the proof in proof/statement.py.

namespace libldexp {
using namespace registers_64_bit;
namespace {

// The rounding mode picks inf or DBL_MAX, and the multiply raises the flags.
double overflow(double value) { return __builtin_copysign(DBL_MAX, value) * 2.0; }

// The power of two whose sign and biased exponent field are the 12 bits of field (the field
// 1..2046), from its bits.
constexpr double power_with_field(std::uint64_t field) { return from_bits(field << mantissa_bits); }

// 2^n for min_normal_exp <= n <= max_normal_exp.
constexpr double power_of_two_bits(int n) {
  const int field = n + exponent_bias;
  return power_with_field(static_cast<std::uint64_t>(field));
}

// A subnormal value, exp > max_normal_exp: the result is normal or overflows. Normalised by an
// integer conversion, not by a multiply, so it is exact even where the hardware reads
// subnormal operands as zero (DAZ): the value is its fraction times 2^min_subnormal_exp, the
// fraction converts exactly, and the sign goes into the power of two.
double scale_subnormal_up(double value, int exp) {
  // 1 <= fraction < 2^52: the value is at least 2^min_subnormal_exp.
  if (exp > subnormal_up_bound) return overflow(value);
  const std::uint64_t bits = bits_of(value);
  const auto fraction = static_cast<std::int64_t>((bits << 1) >> 1);  // the exponent field is 0
  const std::uint64_t sign_and_field = bits >> mantissa_bits;         // 0x800 or 0
  return static_cast<double>(fraction) *
         power_with_field(sign_and_field +
                          static_cast<std::uint64_t>(exp + min_subnormal_exp + exponent_bias));
}

bool is_subnormal(double value) { return (bits_of(value) & exponent_mask) == 0; }

// exp > max_normal_exp. Past two steps every exp overflows alike.
double scale_far_up(double value, int exp) {
  if (is_subnormal(value)) [[unlikely]]
    return scale_subnormal_up(value, exp);
  constexpr double step = power_of_two_bits(step_up);
  // 2^(exp - step_up), the exp clamped where that reaches 2^max_normal_exp.
  const int field = std::min(exp, far_up_clamp) - step_up + exponent_bias;
  return value * step * power_with_field(static_cast<std::uint64_t>(field));
}

// exp < min_normal_exp. Below lowest_in_one_step_down a second step, short of it a multiply
// by 1: selected by a load, not a branch, since exps on either side are alike to a predictor.
// A subnormal value is multiplied as it is (it lands below 2^-1075, so rounding twice is
// harmless); where the hardware reads subnormal operands as zero it gives that zero, as the
// one-multiply range does. Inline: clang would otherwise jump to it.
[[gnu::always_inline]] inline double scale_far_down(double value, int exp) {
  constexpr double first_step = power_of_two_bits(first_step_down);
  static constexpr double second_step[2] = {1.0, power_of_two_bits(second_step_down)};
  // The exponent field of the power left: exp less the steps, plus the bias, at least 1.
  static constexpr int field_past[2] = {exponent_bias - first_step_down,
                                        exponent_bias - first_step_down - second_step_down};
  const unsigned twice = static_cast<unsigned>(exp - lowest_in_one_step_down) >> 31;
  const auto field = static_cast<std::uint64_t>(std::max(exp + field_past[twice], 1));
  return value * first_step * second_step[twice] * power_with_field(field);
}

}  // namespace
}  // namespace libldexp

extern "C" double _scalbn(double value, int exp) noexcept {
  using namespace libldexp;
  // Times a power of two in the normal range, one multiply rounds exactly once, as the result
  // must, and is exact when the result is normal: cheaper than taking the value apart.
  // exp - min_normal_exp, unsigned: an exp below the range wraps far above it.
  constexpr unsigned near_top = max_normal_exp - min_normal_exp;
  if (static_cast<unsigned>(exp) - static_cast<unsigned>(min_normal_exp) <= near_top) [[likely]]
    return value * power_of_two_bits(exp);
  if (exp > 0) [[unlikely]]
    return scale_far_up(value, exp);
  return scale_far_down(value, exp);
}
