// ldexp against an exact oracle, bit for bit, with flags and errno, in every rounding mode.
// On the host the oracle is MPFR, and the integer reference is held to it on the same cases;
// where MPFR is missing (the cross target) the reference, so proven, is the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>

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

TEST_P(Exactness, Specials) { check("special", special_cases()); }

TEST_P(Exactness, Random) {
  check("random", random_cases(LDEXP_RANDOM_CASES, random_seed(mode_index(GetParam().fe))));
}

INSTANTIATE_TEST_SUITE_P(AllModes, Exactness, testing::ValuesIn(all_modes),
                         [](const auto& info) { return std::string(info.param.name); });

// m rounded to a whole number of 2^shift units, to nearest, ties to even.
std::uint64_t round_nearest(std::uint64_t m, std::int64_t shift) {
  if (shift <= 0) return m;
  if (shift >= 64) return 0;
  const std::uint64_t kept = m >> shift;
  const std::uint64_t rest = m & ((std::uint64_t{1} << shift) - 1);
  const std::uint64_t half = std::uint64_t{1} << (shift - 1);
  return kept + (rest > half || (rest == half && (kept & 1) != 0) ? 1 : 0);
}

// The bits of x * 2^n rounded to nearest twice: first to units of 2^(-1074 - extra), then to
// units of 2^-1074. Nothing for a result in the normal range, or a value not finite and nonzero.
std::optional<std::uint64_t> rounded_twice(const Case& c, int extra) {
  const std::uint64_t sign = c.x & (std::uint64_t{1} << 63);
  const int biased = static_cast<int>((c.x >> 52) & 0x7ff);
  std::uint64_t m = c.x & ((std::uint64_t{1} << 52) - 1);
  if (biased == 0x7ff || (biased == 0 && m == 0)) return std::nullopt;
  std::int64_t e = biased == 0 ? -1074 : biased - 1075;  // |x| = m * 2^e
  if (biased != 0) m |= std::uint64_t{1} << 52;
  for (; (m >> 52) == 0; m <<= 1) --e;
  e += c.n;
  if (e + 52 >= -1022) return std::nullopt;
  const std::int64_t dropped = -1074 - e;
  return sign | round_nearest(round_nearest(m, dropped - extra), std::min<std::int64_t>(dropped, extra));
}

// The traps are there for whatever width a double rounding goes through on its way: each of
// widths 1 to 52 must get some of them wrong. From 53 extra bits on, the first rounding is
// exact or cannot reach a tie, so no case can tell; at 0 it is the one rounding, which must
// agree with the reference everywhere (this keeps the model above honest).
TEST(DoubleRoundingTraps, CatchARoundingThroughEveryWidth) {
  const std::vector<Case> traps = double_rounding_traps();
  for (int extra = 0; extra <= 64; ++extra) {
    int wrong = 0;
    for (const Case& c : traps) {
      const std::optional<std::uint64_t> twice = rounded_twice(c, extra);
      if (twice && *twice != reference_ldexp(c.x, c.n, FE_TONEAREST).bits) ++wrong;
    }
    if (extra == 0 || extra >= 53)
      EXPECT_EQ(wrong, 0) << "through " << extra << " extra bits";
    else
      EXPECT_GT(wrong, 0) << "no trap catches a rounding through " << extra << " extra bits";
  }
}

}  // namespace
}  // namespace ldexp_test
