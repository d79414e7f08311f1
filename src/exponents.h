#ifndef LDEXP_SRC_EXPONENTS_H
#define LDEXP_SRC_EXPONENTS_H

// The binary64 format's exponents, which the steps and bounds of each variant's _scalbn
// derive from (registers/*/steps.h). Each constant here and there is one line
// `constexpr int name = expression;`, the expression of integers and of the names
// above it: proof/statement.py reads them from these lines, so the proof and the docs' checks
// follow a change here (`proof/constants.py exponents.h registers/64-bit/steps.h` prints each
// name's value). Not inline: each is the file's own (internal linkage), so that a build without
// optimisation, which keeps the ones passed by reference as data, adds no global to libldexp.a.

namespace libldexp {

constexpr int exponent_bias = 1023;
constexpr int min_normal_exp = -1022;  // DBL_MIN is 2^min_normal_exp
constexpr int max_normal_exp = 1023;   // DBL_MAX is below 2^(max_normal_exp + 1)
constexpr int significand_bits = 53;
constexpr int min_subnormal_exp = min_normal_exp - (significand_bits - 1);

}  // namespace libldexp

#endif
