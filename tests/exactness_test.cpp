// ldexp against an exact oracle, bit for bit, with flags and errno, in every rounding mode.
// On the host the oracle is MPFR, and the integer reference is held to it on the same cases;
// where MPFR is missing (the cross target) the reference, so proven, is the oracle.
#include <gtest/gtest.h>

#include <cstdio>

#include "cases.h"
#include "observe.h"
#include "printers.h"
#include "reference.h"
#if LDEXP_HAVE_MPFR
#include "mpfr_oracle.h"
#endif

#ifndef LDEXP_RANDOM_CASES
#define LDEXP_RANDOM_CASES 1000000
#endif

namespace ldexp_test {
namespace {

using namespace ldexp_check;

class Exactness : public testing::TestWithParam<RoundingMode> {
 protected:
  void check(const char* what, const std::vector<Case>& cases) {
    const int mode = GetParam().fe;
    int failures = 0;
    for (const Case& c : cases) {
#if LDEXP_HAVE_MPFR
      const Outcome want = mpfr_ldexp(c.x, c.n, mode);
      const Outcome ref = reference_ldexp(c.x, c.n, mode);
      if (ref != want) {
        ADD_FAILURE() << "reference: x=" << std::hex << c.x << std::dec << " n=" << c.n << "\n  reference "
                      << ref << "\n  mpfr      " << want;
        ++failures;
      }
#else
      const Outcome want = reference_ldexp(c.x, c.n, mode);
#endif
      int mode_after = mode;
      const Outcome got = call_ldexp(c.x, c.n, mode, 0, &mode_after);
      if (got != want || mode_after != mode) {
        ADD_FAILURE() << "ldexp: x=" << std::hex << c.x << std::dec << " n=" << c.n << "\n  got  " << got
                      << " mode after=" << mode_name(mode_after) << "\n  want " << want;
        ++failures;
      }
      if (failures >= 20) FAIL() << "stopping after 20 mismatches";
    }
    std::printf("[  cases   ] %zu %s cases, rounding %s\n", cases.size(), what, GetParam().name);
    RecordProperty("cases", static_cast<int>(cases.size()));
  }
};

TEST_P(Exactness, BoundarySweep) { check("boundary", boundary_sweep()); }

TEST_P(Exactness, RoundingDecisions) { check("rounding-decision", rounding_decisions()); }

TEST_P(Exactness, DoubleRoundingTraps) { check("double-rounding", double_rounding_traps()); }

TEST_P(Exactness, Random) {
  check("random", random_cases(LDEXP_RANDOM_CASES, random_seed(mode_index(GetParam().fe))));
}

INSTANTIATE_TEST_SUITE_P(AllModes, Exactness, testing::ValuesIn(all_modes),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ldexp_test
