// The contract case by case: the table of edge cases (value, exponent, rounding modes and the
// result, flags and errno they must give); and the values that must come back untouched.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstddef>

#include "cases.h"
#include "edge_cases.h"
#include "observe.h"
#include "printers.h"
#include "rows.h"

namespace ldexp_test {
namespace {

using namespace ldexp_selftest;

// The table of edge cases (selftest/edge_cases.tsv), as this suite's rows.
// The same bit for each mode in both.
static_assert(unsigned{N} == unsigned{ldexp_edge_cases::N} && unsigned{D} == unsigned{ldexp_edge_cases::D} &&
              unsigned{U} == unsigned{ldexp_edge_cases::U} && unsigned{Z} == unsigned{ldexp_edge_cases::Z});
constexpr auto rows = [] {
  std::array<Row, ldexp_edge_cases::edge_case_count> out{};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const ldexp_edge_cases::EdgeCase& c = ldexp_edge_cases::edge_cases[i];
    out[i] = {c.value, c.exp, c.modes, c.result, c.flags, c.err};
  }
  return out;
}();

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
