// The contract case by case: a table of value, exponent, rounding modes and the result,
// flags and errno they must give; and the values that must come back untouched.
#include <gtest/gtest.h>

#include <cerrno>
#include <cfloat>
#include <cmath>

#include "cases.h"
#include "observe.h"
#include "printers.h"
#include "rows.h"

namespace ldexp_test {
namespace {

using namespace ldexp_selftest;

constexpr double inf = INFINITY;

constexpr Row rows[] = {
    // Exact results: the same in every mode, nothing raised.
    {1.5, 0, ALL, 1.5, 0, 0},
    {-min_sub, 0, ALL, -min_sub, 0, 0},
    {DBL_MAX, 0, ALL, DBL_MAX, 0, 0},
    {DBL_MIN, 0, ALL, DBL_MIN, 0, 0},
    {1.0, -1074, ALL, min_sub, 0, 0},
    {0x1p-1000, -50, ALL, 0x1p-1050, 0, 0},  // a subnormal result is no error
    {min_sub, 1074, ALL, 1.0, 0, 0},         // a subnormal value scaled up
    {min_sub, 2097, ALL, 0x1p1023, 0, 0},
    {-0x1.8p-1, 1, ALL, -1.5, 0, 0},
    // Overflow: an infinity is a range error, DBL_MAX (directed towards zero) is not.
    {DBL_MAX, 1, N | U, inf, OVF, ERANGE},
    {DBL_MAX, 1, D | Z, DBL_MAX, OVF, 0},
    {-DBL_MAX, 1, N | D, -inf, OVF, ERANGE},
    {-DBL_MAX, 1, U | Z, -DBL_MAX, OVF, 0},
    {1.0, 1024, N, inf, OVF, ERANGE},
    {-1.0, 1024, N, -inf, OVF, ERANGE},
    {min_sub, 2098, N, inf, OVF, ERANGE},
    {3.0, INT_MAX, N, inf, OVF, ERANGE},  // the exponent reaches the scaling unclamped
    {-3.0, INT_MAX, Z, -DBL_MAX, OVF, 0},
    // Underflow: a zero is a range error, the smallest subnormal is not.
    {1.0, -1076, N | D | Z, 0.0, UNF, ERANGE},
    {1.0, -1076, U, min_sub, UNF, 0},
    {-1.0, -1076, N | U | Z, -0.0, UNF, ERANGE},
    {-1.0, -1076, D, -min_sub, UNF, 0},
    {3.0, INT_MIN, N, 0.0, UNF, ERANGE},
    {-3.0, INT_MIN, N, -0.0, UNF, ERANGE},
    {3.0, INT_MIN, U, min_sub, UNF, 0},
    {1.0, -1075, N, 0.0, UNF, ERANGE},  // a tie goes to the even zero
    {0x1.8p0, -1075, N, min_sub, UNF, 0},
    {0x1.8p-1073, -1, N, 0x1p-1073, UNF, 0},  // subnormal to subnormal, tie to even
    // Just above half the smallest subnormal: a first rounding to 52 more bits would make it a
    // tie, and the tie would go to zero.
    {0x1.0000000000001p0, -1075, N | U, min_sub, UNF, 0},
    {0x1.0000000000001p0, -1075, D | Z, 0.0, UNF, ERANGE},
    {-0x1.0000000000001p0, -1075, N | D, -min_sub, UNF, 0},
    {-0x1.0000000000001p0, -1075, U | Z, -0.0, UNF, ERANGE},
    {DBL_MAX, -2097, N, 0x1p-1073, UNF, 0},
    // Below DBL_MIN before rounding, DBL_MIN after: still an underflow.
    {0x1.fffffffffffffp-1, -1022, N | U, DBL_MIN, UNF, 0},
    {0x1.fffffffffffffp-1, -1022, D | Z, 0x1.ffffffffffffep-1023, UNF, 0},
};

TEST(ContractTable, ResultFlagsAndErrno) {
  for_each_row(rows, [](const Row& r, const RoundingMode& m) {
    EXPECT_EQ(call_ldexp(bits(r.x), r.n, m.fe, 0), (Outcome{bits(r.want), r.flags, r.err}));
    // errno is never cleared, and only ever set to ERANGE.
    EXPECT_EQ(call_ldexp(bits(r.x), r.n, m.fe, EDOM).err, r.err != 0 ? r.err : EDOM);
    // Nor are the flags a caller raised before.
    for (int before : raised_before_sets)
      EXPECT_EQ(call_ldexp(bits(r.x), r.n, m.fe, Before{0, before}),
                (Outcome{bits(r.want), r.flags | before, r.err}))
          << "flags raised before: " << flag_names(before);
  });
}

TEST(ContractTable, StaleErangeSurvivesACleanCall) {
  EXPECT_EQ(call_ldexp(bits(1.0), 1024, FE_TONEAREST, 0).err, ERANGE);
  EXPECT_EQ(call_ldexp(bits(1.5), 3, FE_TONEAREST, ERANGE), (Outcome{bits(12.0), 0, ERANGE}));
}

// Zeros, infinities and NaNs, signalling ones included, come back bit for bit whatever
// the exponent and mode, raising nothing and leaving errno and the flags as they were.
TEST(ContractSpecials, ComeBackUntouched) {
  for (const auto& [x, n] : special_cases())
    for (const RoundingMode& m : all_modes)
      for (int before : {0, EDOM, ERANGE}) {
        SCOPED_TRACE(testing::Message() << std::hex << "x=" << x << std::dec << " n=" << n << " " << m.name);
        EXPECT_EQ(call_ldexp(x, n, m.fe, before), (Outcome{x, 0, before}));
        EXPECT_EQ(call_ldexp(x, n, m.fe, Before{before, watched_flags}), (Outcome{x, watched_flags, before}));
      }
}

}  // namespace
}  // namespace ldexp_test
