// The routine linked against recording doubles of its two outside calls: which calls it
// makes, with what, and what it does with the answer.
#include <gtest/gtest.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cstdint>

#include "ldexp.h"

namespace {

struct Recorder {
  int scalbn_calls = 0;
  double scalbn_value = 0;
  int scalbn_exp = 0;
  std::uint64_t scripted_bits = 0;  // what the double of _scalbn answers
  int errno_calls = 0;
  int fake_errno = 0;
};
Recorder rec;

}  // namespace

extern "C" double _scalbn(double value, int exp) noexcept {
  ++rec.scalbn_calls;
  rec.scalbn_value = value;
  rec.scalbn_exp = exp;
  return std::bit_cast<double>(rec.scripted_bits);
}

extern "C" int* __errno() noexcept {
  ++rec.errno_calls;
  return &rec.fake_errno;
}

namespace {

double (*volatile ldexp_fn)(double, int) = &ldexp;

std::uint64_t bits(double d) { return std::bit_cast<std::uint64_t>(d); }

class Seam : public testing::Test {
 protected:
  void SetUp() override { rec = Recorder{}; }
};

TEST_F(Seam, ZeroInfinityAndNanMakeNoCall) {
  for (std::uint64_t x : {0x0000000000000000ull, 0x8000000000000000ull, 0x7ff0000000000000ull,
                          0xfff0000000000000ull, 0x7ff8000000000000ull, 0x7ff0000000000001ull}) {
    EXPECT_EQ(bits(ldexp_fn(std::bit_cast<double>(x), 5)), x);
  }
  EXPECT_EQ(rec.scalbn_calls, 0);
  EXPECT_EQ(rec.errno_calls, 0);
}

TEST_F(Seam, PassesValueAndExponentExactlyOnce) {
  for (double x : {1.5, -0x1p-1074, DBL_MAX, -DBL_MAX}) {
    for (int n : {0, 7, -7, INT_MIN, INT_MAX}) {
      rec = Recorder{};
      rec.scripted_bits = bits(0.75);
      EXPECT_EQ(ldexp_fn(x, n), 0.75);
      EXPECT_EQ(rec.scalbn_calls, 1);
      EXPECT_EQ(bits(rec.scalbn_value), bits(x));
      EXPECT_EQ(rec.scalbn_exp, n);
      EXPECT_EQ(rec.errno_calls, 0);
    }
  }
}

// Whatever the primitive answers is returned as it is; only an infinity, a NaN or a zero
// is a range error, and it costs exactly one store of ERANGE.
TEST_F(Seam, RangeErrorFollowsTheResultAlone) {
  struct {
    std::uint64_t result;
    bool range_error;
  } const answers[] = {
      {0x7ff0000000000000, true},  {0xfff0000000000000, true},  {0x7ff8000000000000, true},
      {0x0000000000000000, true},  {0x8000000000000000, true},  {0x7fefffffffffffff, false},
      {0x0000000000000001, false}, {0x8000000000000001, false}, {0x3ff0000000000000, false},
  };
  for (const auto& a : answers) {
    rec = Recorder{};
    rec.scripted_bits = a.result;
    rec.fake_errno = EDOM;
    EXPECT_EQ(bits(ldexp_fn(3.0, 1)), a.result);
    EXPECT_EQ(rec.scalbn_calls, 1);
    EXPECT_EQ(rec.errno_calls, a.range_error ? 1 : 0) << std::hex << a.result;
    EXPECT_EQ(rec.fake_errno, a.range_error ? ERANGE : EDOM) << std::hex << a.result;
  }
}

}  // namespace
