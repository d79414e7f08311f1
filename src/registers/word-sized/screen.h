#ifndef LDEXP_SRC_REGISTERS_WORD_SIZED_SCREEN_H
#define LDEXP_SRC_REGISTERS_WORD_SIZED_SCREEN_H

// The screen for targets with 32-bit registers, which a double reaches only through memory.
// Stated for the proof in proof/statement.py.

#include <bit>
#include <cstdint>

#include "words.h"

namespace libldexp {

// The exponent field is all zeros or all ones: adding one to it leaves 0 or 1 (the carry out
// of 0x7ff falls into the sign bit, which the mask drops).
constexpr bool exponent_at_an_end(std::uint32_t high) {
  return ((high + (1u << high_mantissa_bits)) & (high_exponent_mask - (1u << high_mantissa_bits))) == 0;
}

// A double's two words, copied to a stack slot for the integer registers to read. The empty
// asm keeps the compiler from reading them out of the double itself, which would keep the
// double in memory for every later use: the caller keeps its own in a register. The slot
// outlives a call, which a floating-point register does not, so a caller that needs the
// double again after one reads it back from here.
class Screened {
 public:
  explicit Screened(double x) : words_(std::bit_cast<Words>(x)) { asm("" : "+m"(words_)); }

  // True for +-0, +-infinity and NaN; integer-only, so it raises nothing, even for a NaN.
  [[nodiscard]] bool is_zero_or_nonfinite() {
    const std::uint32_t high = words_[high_index];
    if (!exponent_at_an_end(high)) return false;
    // The field is all zeros or all ones, so any one of its bits tells which.
    if ((high & 0x40000000) != 0) return true;
    // The low word only now: loaded early, it would cost every normal value a load.
    asm volatile("" : "+m"(words_));
    return ((high << 1) | words_[1 - high_index]) == 0;
  }

  [[nodiscard]] double reread() const { return std::bit_cast<double>(words_); }

 private:
  Words words_;
};

}  // namespace libldexp

#endif
