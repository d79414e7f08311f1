#ifndef LDEXP_SRC_REGISTERS_WORD_SIZED_WORDS_H
#define LDEXP_SRC_REGISTERS_WORD_SIZED_WORDS_H

// With 32-bit registers a double reaches them as two words; the high one (sign, exponent,
// top of the fraction) decides nearly every case alone, so this code loads the low word only
// where it must. The constants are stated for the proof in proof/statement.py.

#include <array>
#include <bit>
#include <cstdint>

namespace libldexp {

static_assert(std::endian::native == std::endian::big || std::endian::native == std::endian::little);
inline constexpr int high_index = std::endian::native == std::endian::big ? 0 : 1;
using Words = std::array<std::uint32_t, 2>;
inline constexpr std::uint32_t high_exponent_mask = 0x7ff00000;
inline constexpr int high_mantissa_bits = 20;

}  // namespace libldexp

#endif
