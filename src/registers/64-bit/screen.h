#ifndef LDEXP_SRC_REGISTERS_64_BIT_SCREEN_H
#define LDEXP_SRC_REGISTERS_64_BIT_SCREEN_H

// The screen for targets with 64-bit registers, where a double moves to an integer register
// in one instruction.
// Stated for the proof in tests/proof/statement.py; proof.source holds this file to it.

#include <cfloat>
#include <cstdint>

#include "fp_bits.h"

namespace libldexp {

// True for +-0, +-infinity and NaN; integer-only, so it raises nothing, even for a NaN.
// keep_in_register matters only where a double reaches the integer registers through memory.
template <bool keep_in_register = false>
bool is_zero_or_nonfinite(double x) {
  // Doubling the word drops the sign, and the decrement wraps a zero to the top, so a single
  // unsigned compare with DBL_MAX's doubled pattern sorts all three out.
  constexpr std::uint64_t max_twice = bits_of(DBL_MAX) << 1;
  return (bits_of(x) << 1) - 1 >= max_twice + 1;
}

}  // namespace libldexp

#endif
