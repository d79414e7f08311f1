#ifndef LDEXP_SRC_FP_BITS_H
#define LDEXP_SRC_FP_BITS_H

#include <array>
#include <bit>
#include <cfloat>
#include <cstdint>

namespace libldexp {

inline constexpr std::uint64_t exponent_mask = std::uint64_t{0x7ff} << 52;
inline constexpr int mantissa_bits = 52;

constexpr std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
constexpr double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

// With 32-bit registers a double reaches them as two words; the high one (sign, exponent,
// top of the fraction) decides nearly every case alone, so the code for such targets loads
// the low word only where it must.
// LDEXP_WORD_SIZED=1 selects that code on a 64-bit host too, so it can be tested there.
#ifdef LDEXP_WORD_SIZED
inline constexpr bool word_sized_registers = LDEXP_WORD_SIZED != 0;
#else
inline constexpr bool word_sized_registers = sizeof(void*) < sizeof(std::uint64_t);
#endif

static_assert(std::endian::native == std::endian::big || std::endian::native == std::endian::little);
inline constexpr int high_index = std::endian::native == std::endian::big ? 0 : 1;
using Words = std::array<std::uint32_t, 2>;
inline constexpr std::uint32_t high_exponent_mask = 0x7ff00000;
inline constexpr int high_mantissa_bits = 20;

// The exponent field is all zeros or all ones: adding one to it leaves 0 or 1 (the carry out
// of 0x7ff falls into the sign bit, which the mask drops).
constexpr bool exponent_at_an_end(std::uint32_t high) {
  return ((high + (1u << high_mantissa_bits)) & (high_exponent_mask - (1u << high_mantissa_bits))) == 0;
}

// True for +-0, +-infinity and NaN; integer-only, so it raises nothing, even for a NaN.
// With 32-bit registers a double reaches them only through memory; the compiler then keeps x
// there and loads it back for any later use, which suits a caller that keeps it across a
// call anyway. keep_in_register reads a copy instead, for a caller that passes x on.
template <bool keep_in_register = false>
bool is_zero_or_nonfinite(double x) {
  if constexpr (word_sized_registers) {
    Words words = std::bit_cast<Words>(x);
    if constexpr (keep_in_register) asm("" : "+m"(words));
    const std::uint32_t high = words[high_index];
    if (!exponent_at_an_end(high)) return false;
    // The field is all zeros or all ones, so any one of its bits tells which.
    if ((high & 0x40000000) != 0) return true;
    // The low word only now: loaded early, it would cost every normal value a load.
    if constexpr (keep_in_register) asm volatile("" : "+m"(words));
    return ((high << 1) | words[1 - high_index]) == 0;
  } else {
    // Doubling the word drops the sign, and the decrement wraps a zero to the top, so a
    // single unsigned compare with DBL_MAX's doubled pattern sorts all three out.
    constexpr std::uint64_t max_twice = bits_of(DBL_MAX) << 1;
    return (bits_of(x) << 1) - 1 >= max_twice + 1;
  }
}

}  // namespace libldexp

#endif
