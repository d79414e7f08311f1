#ifndef LDEXP_SRC_REGISTERS_WORD_SIZED_STEPS_H
#define LDEXP_SRC_REGISTERS_WORD_SIZED_STEPS_H

// The steps and bounds of _scalbn for 32-bit registers (scalbn.cpp), each from the format's
// exponents; read by proof/statement.py as exponents.h says.

#include "exponents.h"

// In a namespace of the variant's own, so that code reading both variants' (the bench's
// workload) sees each under its name.
namespace libldexp::registers_word_sized {

// Up: steps of 2^step_up, the largest power of two; the power left follows the first step
// up to highest_in_two_steps_up, the second up to highest_in_three_steps_up; past it a third
// step, after which every exp overflows alike.
constexpr int step_up = max_normal_exp;
constexpr int highest_in_two_steps_up = max_normal_exp + step_up;
constexpr int highest_in_three_steps_up = max_normal_exp + 2 * step_up;
// Down: steps of 2^step_down, exact for a normal value unless the product is subnormal, and
// then the result is below 2^-1075, where rounding twice gives what rounding once would.
constexpr int step_down = min_normal_exp + significand_bits;
constexpr int lowest_in_two_steps_down = min_normal_exp + step_down;
constexpr int lowest_in_three_steps_down = min_normal_exp + 2 * step_down;

}  // namespace libldexp::registers_word_sized

#endif
