#ifndef LDEXP_SRC_REGISTERS_64_BIT_FP_BITS_H
#define LDEXP_SRC_REGISTERS_64_BIT_FP_BITS_H

// A double's bits with 64-bit registers, which move it to an integer register in one
// instruction. The constants are stated for the proof in proof/statement.py.

#include <bit>
#include <cstdint>

namespace libldexp {

inline constexpr std::uint64_t exponent_mask = std::uint64_t{0x7ff} << 52;
inline constexpr int mantissa_bits = 52;

constexpr std::uint64_t bits_of(double x) { return std::bit_cast<std::uint64_t>(x); }
constexpr double from_bits(std::uint64_t b) { return std::bit_cast<double>(b); }

}  // namespace libldexp

#endif
