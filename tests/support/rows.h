// The behaviour suites' tables: a row is a value, an exponent, the rounding modes it holds in,
// and the result, flags and errno a call must give there.
#ifndef LDEXP_TESTS_SUPPORT_ROWS_H
#define LDEXP_TESTS_SUPPORT_ROWS_H

#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "observe.h"

namespace ldexp_test {

enum : unsigned { N = 1, D = 2, U = 4, Z = 8, ALL = N | D | U | Z };
inline constexpr int OVF = FE_OVERFLOW | FE_INEXACT;
inline constexpr int UNF = FE_UNDERFLOW | FE_INEXACT;
inline constexpr double min_sub = 0x1p-1074;

struct Row {
  double x;
  int n;
  unsigned modes;
  double want;
  int flags;
  int err;
};

// Each rounding mode and its bit in Row::modes.
inline constexpr std::pair<ldexp_selftest::RoundingMode, unsigned> row_modes[] = {
    {ldexp_selftest::nearest, N},
    {ldexp_selftest::down, D},
    {ldexp_selftest::up, U},
    {ldexp_selftest::toward_zero, Z}};

inline std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

// check(row, mode) for each row in each mode it holds in, the call named in any failure.
template <class Rows, class Check>
void for_each_row(const Rows& rows, Check check) {
  for (const Row& r : rows) {
    for (const auto& [m, mode_bit] : row_modes) {
      if ((r.modes & mode_bit) == 0) continue;
      SCOPED_TRACE(testing::Message()
                   << std::hexfloat << "ldexp(" << r.x << ", " << std::dec << r.n << ") rounding " << m.name);
      check(r, m);
    }
  }
}

}  // namespace ldexp_test

#endif
