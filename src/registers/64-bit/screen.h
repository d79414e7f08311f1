#ifndef LDEXP_SRC_REGISTERS_64_BIT_SCREEN_H
#define LDEXP_SRC_REGISTERS_64_BIT_SCREEN_H

// The screen for targets with 64-bit registers, where a double moves to an integer register
// in one instruction.
// Stated for the proof in proof/statement.py.

#include <cfloat>
#include <cstdint>

#include "fp_bits.h"

namespace libldexp {

// A double to screen. Where a double reaches the integer registers only through memory this
// is a copy in a stack slot (registers/word-sized/screen.h); here it is the double itself.
class Screened {
 public:
  explicit Screened(double x) : x_(x) {}

  // True for +-0, +-infinity and NaN; integer-only, so it raises nothing, even for a NaN.
  [[nodiscard]] bool is_zero_or_nonfinite() const {
    // Doubling the word drops the sign, and the decrement wraps a zero to the top, so a single
    // unsigned compare with DBL_MAX's doubled pattern sorts all three out.
    constexpr std::uint64_t max_twice = bits_of(DBL_MAX) << 1;
    return (bits_of(x_) << 1) - 1 >= max_twice + 1;
  }

  [[nodiscard]] double reread() const { return x_; }

 private:
  double x_;
};

}  // namespace libldexp

#endif
