// ldexp against an exact oracle, bit for bit, with flags and errno, in every rounding mode.
// On the host the oracle is MPFR, and the integer reference is held to it on the same cases;
// where MPFR is missing (the cross target) the reference, so proven, is the oracle.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <unordered_map>
#include <utility>

#include "cases.h"
#include "observe.h"
#include "printers.h"
#include "reference.h"
#if LDEXP_HAVE_MPFR
#include "mpfr_oracle.h"
#endif

namespace ldexp_test {
namespace {

using namespace ldexp_selftest;

// As many random cases as the self-test checks, unless the build asks for another number.
#ifdef LDEXP_RANDOM_CASES
constexpr std::size_t random_count = LDEXP_RANDOM_CASES;
#else
constexpr std::size_t random_count = default_random_count;
#endif

class Exactness : public testing::TestWithParam<RoundingMode> {
 protected:
  // Each case against the oracle, called with the given flags already raised (they must stay).
  void check(const std::vector<Case>& cases, int flags_before = 0) {
    const int mode = GetParam().fe;
    for (const Case& c : cases) {
#if LDEXP_HAVE_MPFR
      Outcome want = mpfr_ldexp(c.x, c.n, mode);
      const Outcome ref = reference_ldexp(c.x, c.n, mode);
      if (ref != want) {
        ADD_FAILURE() << "reference: x=" << std::hex << c.x << std::dec << " n=" << c.n << "\n  reference "
                      << ref << "\n  mpfr      " << want;
        ++failures_;
      }
#else
      Outcome want = reference_ldexp(c.x, c.n, mode);
#endif
      want.flags |= flags_before;
      int mode_after = mode;
      const Outcome got = call_ldexp(c.x, c.n, mode, Before{0, flags_before}, &mode_after);
      if (got != want || mode_after != mode) {
        ADD_FAILURE() << "ldexp: x=" << std::hex << c.x << std::dec << " n=" << c.n
                      << " flags before=" << flag_names(flags_before) << "\n  got  " << got
                      << " mode after=" << mode_name(mode_after) << "\n  want " << want;
        ++failures_;
      }
      if (failures_ >= 20) {
        stopped_ = true;
        return;
      }
    }
    checked_ += cases.size();
  }

  void report(const char* what) {
    if (stopped_) FAIL() << "stopping after 20 mismatches";
    std::printf("[  cases   ] %zu %s cases, rounding %s\n", checked_, what, GetParam().name);
    RecordProperty("cases", static_cast<int>(checked_));
  }

  [[nodiscard]] bool stopped() const { return stopped_; }

 private:
  std::size_t checked_ = 0;
  int failures_ = 0;
  bool stopped_ = false;
};

TEST_P(Exactness, BoundarySweep) {
  check(boundary_sweep());
  report("boundary");
}

TEST_P(Exactness, RoundingDecisions) {
  check(rounding_decisions());
  report("rounding-decision");
}

TEST_P(Exactness, DoubleRoundingTraps) {
  for (const ValueExponent& v : value_exponents()) {
    check(double_rounding_traps(v, Traps::complete));
    if (stopped()) break;
  }
  report("double-rounding");
}

// The caller's flags are neither cleared nor restored: each one raised before a call, and all
// five, must still be raised after it, on every path.
TEST_P(Exactness, FlagsRaisedBeforeStayRaised) {
  const std::vector<Case> sweep = sticky_flag_sweep();
  for (int flags : raised_before_sets) check(sweep, flags);
  report("flags-raised-before");
}

TEST_P(Exactness, Specials) {
  check(special_cases());
  report("special");
}

TEST_P(Exactness, Random) {
  check(random_cases(random_count, random_seed(mode_index(GetParam().fe))));
  report("random");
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

// Which of the widths 0 to 63 of a first rounding to nearest turn the result of c: bit w.
std::uint64_t turning_widths(const Case& c) {
  std::uint64_t widths = 0;
  const std::uint64_t once = reference_ldexp(c.x, c.n, FE_TONEAREST).bits;
  for (int extra = 0; extra < 64; ++extra) {
    const std::optional<std::uint64_t> twice = rounded_twice(c, extra);
    if (twice && *twice != once) widths |= std::uint64_t{1} << extra;
  }
  return widths;
}

// The widths of a first rounding that can turn some result of a value with this many
// significant bits: 1 to precision - 1, though none for one or two bits. A wider first
// rounding is exact or cannot reach a tie; with two bits, the tie the first rounding makes
// rounds to even in the direction the single rounding goes.
std::uint64_t turnable_widths(int precision) {
  if (precision <= 2) return 0;
  return ((std::uint64_t{1} << precision) - 1) & ~std::uint64_t{1};
}

// The claim above for short significands, by trying every one of them.
TEST(DoubleRoundingModel, TurnableWidthsOfEveryShortSignificand) {
  for (int precision = 1; precision <= 12; ++precision) {
    std::uint64_t turned = 0;
    for (std::uint64_t m = std::uint64_t{1} << (precision - 1); m >> precision == 0; ++m)
      for (int dropped = 1; dropped <= precision + 2; ++dropped)
        for (int extra = 0; extra < 64; ++extra)
          if (round_nearest(round_nearest(m, dropped - extra), std::min(dropped, extra)) !=
              round_nearest(m, dropped))
            turned |= std::uint64_t{1} << extra;
    EXPECT_EQ(turned, turnable_widths(precision)) << precision << " significant bits";
  }
}

// The traps are there for whatever width a double rounding goes through on its way, and for
// whatever magnitude of value it happens at: a scaling in steps chosen by the value's exponent
// may round twice for some exponents only. So each value exponent alone (every window, however
// narrow) must have traps that catch each width that can turn a result there: 1 to 52 for a
// normal value, 1 to p for a subnormal one whose leading bit is bit p >= 2. At 0 it is the one
// rounding, which must agree with the reference everywhere (this keeps the model above
// honest). So for the complete set (the suite's and the full self-test's) and the deciding
// one (the quick self-test's).
class DoubleRoundingTrapSet : public testing::TestWithParam<Traps> {};

TEST_P(DoubleRoundingTrapSet, CatchARoundingThroughEveryWidthAtEveryValueExponent) {
  constexpr std::uint64_t fraction = (std::uint64_t{1} << 52) - 1;
  std::unordered_map<std::uint64_t, std::uint64_t> by_shape;  // the widths depend on m and dropped bits alone
  int failures = 0;
  for (const ValueExponent& v : value_exponents()) {
    std::uint64_t caught = 0;
    for (const Case& c : double_rounding_traps(v, GetParam())) {
      const std::uint64_t m = (c.x & fraction) | (v.field != 0 ? fraction + 1 : 0);
      const auto dropped = static_cast<std::uint64_t>(-1074 - (c.n - v.exp_to(0)));
      const std::uint64_t key = m | (dropped << 53);
      auto [it, fresh] = by_shape.try_emplace(key, 0);
      if (fresh) it->second = turning_widths(c);
      caught |= it->second;
    }
    const std::uint64_t can_turn = turnable_widths(v.precision);
    if (caught != can_turn && ++failures <= 20)
      ADD_FAILURE() << "value exponent field " << v.field << " with " << v.precision
                    << " significant bits: widths caught " << std::hex << caught << ", turning ones "
                    << can_turn;
  }
}

// So the full self-test catches whatever the quick one does.
TEST(DoubleRoundingTraps, TheDecidingSetIsPartOfTheCompleteOne) {
  const auto sorted = [](std::vector<Case> cases) {
    std::vector<std::pair<std::uint64_t, int>> out;
    out.reserve(cases.size());
    for (const Case& c : cases) out.emplace_back(c.x, c.n);
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const ValueExponent& v : value_exponents()) {
    const auto complete = sorted(double_rounding_traps(v, Traps::complete));
    const auto deciding = sorted(double_rounding_traps(v, Traps::deciding));
    ASSERT_TRUE(std::includes(complete.begin(), complete.end(), deciding.begin(), deciding.end()))
        << "value exponent field " << v.field << " with " << v.precision << " significant bits";
  }
}

INSTANTIATE_TEST_SUITE_P(BothSets, DoubleRoundingTrapSet, testing::Values(Traps::complete, Traps::deciding),
                         [](const auto& info) {
                           return std::string(info.param == Traps::complete ? "complete" : "deciding");
                         });

}  // namespace
}  // namespace ldexp_test
