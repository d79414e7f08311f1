#ifndef LDEXP_SRC_REGISTERS_WORD_SIZED_SCREEN_H
#define LDEXP_SRC_REGISTERS_WORD_SIZED_SCREEN_H

// The screen for targets with 32-bit registers, which a double reaches only through memory.
// Stated for the proof in tests/proof/statement.py; proof.source holds this file to it.

#include <bit>
#include <cstdint>

#include "words.h"

namespace libldexp {

// The exponent field is all zeros or all ones: adding one to it leaves 0 or 1 (the carry out
// of 0x7ff falls into the sign bit, which the mask drops).
constexpr bool exponent_at_an_end(std::uint32_t high) {
  return ((high + (1u << high_mantissa_bits)) & (high_exponent_mask - (1u << high_mantissa_bits))) == 0;
}

// True for +-0, +-infinity and NaN; integer-only, so it raises nothing, even for a NaN.
// The compiler keeps x in memory and loads it back for any later use, which suits a caller
// that keeps it across a call anyway. keep_in_register reads a copy instead, for a caller
// that passes x on.
template <bool keep_in_register = false>
bool is_zero_or_nonfinite(double x) {
  Words words = std::bit_cast<Words>(x);
  if constexpr (keep_in_register) asm("" : "+m"(words));
  const std::uint32_t high = words[high_index];
  if (!exponent_at_an_end(high)) return false;
  // The field is all zeros or all ones, so any one of its bits tells which.
  if ((high & 0x40000000) != 0) return true;
  // The low word only now: loaded early, it would cost every normal value a load.
  if constexpr (keep_in_register) asm volatile("" : "+m"(words));
  return ((high << 1) | words[1 - high_index]) == 0;
}

}  // namespace libldexp

#endif
