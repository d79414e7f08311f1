#include <bit>
#include <cstdint>

#include "outside_calls.h"
#include "steps.h"
#include "words.h"

// _scalbn for targets with 32-bit registers, which a double reaches only through memory. Past
// -1022..1023 it multiplies in steps, the last doing the only rounding that counts: why, in
// docs/design.md (The steps and the one rounding).
// Its steps and bounds are named in steps.h. Stated for the proof in proof/statement.py.

namespace libldexp {
using namespace registers_word_sized;
namespace {

// Powers of two in the normal range, built in one stack slot whose low word is stored (zero)
// once: each power is then one store of its high word and one load. A constant would come
// from the pool, which needs the PIC base (bcl, mflr and a saved register) set up. The empty
// asm keeps the slot in memory, and the compiler from folding a known power back into a
// constant.
class PowersOfTwo {
 public:
  double operator()(int n) {
    words_[high_index] = static_cast<std::uint32_t>(n + exponent_bias) << high_mantissa_bits;
    asm("" : "+m"(words_));
    return std::bit_cast<double>(words_);
  }

 private:
  Words words_{};
};

// exp > max_normal_exp. Past three steps every exp overflows alike. The third step takes the last
// multiply of the second, with the power one step lower. The attributes here pick the layout,
// not what is frequent: the three steps up (a subnormal value's way to a finite result past
// highest_in_two_steps_up, and every overflow of one) then run into that last multiply and its return, which
// the two steps each way, with instructions to spare, branch to.
double scale_up(double value, int exp) {
  PowersOfTwo power;
  const double step = power(step_up);
  value *= step;
  if (exp > highest_in_two_steps_up) [[likely]] {
    value *= step;
    if (exp > highest_in_three_steps_up) [[unlikely]]
      return value * step;
    exp -= step_up;
  }
  return value * power(exp - step_up);
}

// exp < min_normal_exp. Past three steps every result is below 2^-1075.
double scale_down(double value, int exp) {
  PowersOfTwo power;
  const double step = power(step_down);
  value *= step;
  if (exp >= lowest_in_two_steps_down) [[unlikely]]  // for the layout: see scale_up
    return value * power(exp - step_down);
  value *= step;
  if (exp >= lowest_in_three_steps_down) return value * power(exp - 2 * step_down);
  return value * step;
}

}  // namespace
}  // namespace libldexp

extern "C" double _scalbn(double value, int exp) noexcept {
  using namespace libldexp;
  // Times a power of two in the normal range, one multiply rounds exactly once, as the result
  // must, and is exact when the result is normal: cheaper than taking the value apart, which
  // a double reaches only through memory.
  if (exp < min_normal_exp) [[unlikely]]
    return scale_down(value, exp);
  if (exp > max_normal_exp) [[unlikely]]
    return scale_up(value, exp);
  return value * PowersOfTwo()(exp);
}
