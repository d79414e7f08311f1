#ifndef LDEXP_SRC_REGISTERS_64_BIT_STEPS_H
#define LDEXP_SRC_REGISTERS_64_BIT_STEPS_H

// The steps and bounds of _scalbn for 64-bit registers (scalbn.cpp), each from the format's
// exponents; read by proof/statement.py as exponents.h says.

#include "exponents.h"

// In a namespace of the variant's own, so that code reading both variants' (the bench's
// workload) sees each under its name.
namespace libldexp::registers_64_bit {

// Up: 2^step_up, the largest power of two, then the power left, whose exponent is clamped at
// the largest too: past far_up_clamp every exp overflows alike.
constexpr int step_up = max_normal_exp;
constexpr int far_up_clamp = step_up + max_normal_exp;
// A subnormal value is at least 2^min_subnormal_exp: past this every exp overflows.
constexpr int subnormal_up_bound = max_normal_exp - min_subnormal_exp;
// Down: 2^first_step_down keeps a normal value's product exact unless it is subnormal, and
// then the result is below 2^-1075, where rounding twice gives what rounding once would.
constexpr int first_step_down = min_normal_exp + significand_bits;
constexpr int second_step_down = first_step_down;
// The lowest exp for which the first step leaves the power left in the normal range; below
// it, the second step.
constexpr int lowest_in_one_step_down = min_normal_exp + first_step_down;

}  // namespace libldexp::registers_64_bit

#endif
