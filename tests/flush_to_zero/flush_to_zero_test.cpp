// With the MXCSR's flush-to-zero and denormals-are-zero bits set, as a program built with
// -ffast-math starts: what ldexp keeps exact, and what the hardware takes from it.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cerrno>
#include <cfloat>
#include <cmath>

#include "observe.h"
#include "printers.h"
#include "rows.h"

namespace ldexp_test {
namespace {

using namespace ldexp_selftest;

constexpr unsigned flush_to_zero = 0x8000;
constexpr unsigned denormals_are_zero = 0x0040;

constexpr Row rows[] = {
    // A subnormal value with exp outside -1022..1023 is normalised with integers: exact.
    {min_sub, 2000, ALL, 0x1p+926, 0, 0},
    {-0x1.8p-1070, 2000, ALL, -0x1.8p+930, 0, 0},
    {min_sub, 2097, ALL, 0x1p+1023, 0, 0},
    {-min_sub, 2098, N, -INFINITY, OVF, ERANGE},
    // Within -1022..1023, and going down past it, it is multiplied, which reads it as a zero
    // of its sign: the result is that zero, with no flags, so the call reports a range error.
    {min_sub, 1023, ALL, 0.0, 0, ERANGE},
    {-0x1.8p-1070, 10, ALL, -0.0, 0, ERANGE},
    {0x0.fffffffffffffp-1022, 0, ALL, 0.0, 0, ERANGE},
    {min_sub, -2000, ALL, 0.0, 0, ERANGE},
    {-0x1.8p-1070, -1100, ALL, -0.0, 0, ERANGE},
    // A result below the normal range is flushed to a zero of its sign, with underflow and
    // inexact raised, exact or not: a range error too.
    {0x1p-1000, -50, ALL, 0.0, UNF, ERANGE},
    {-1.0, -1074, ALL, -0.0, UNF, ERANGE},
    {1.5, -1074, ALL, 0.0, UNF, ERANGE},
    {DBL_MAX, -3000, ALL, 0.0, UNF, ERANGE},
    // Normal values with normal results, and overflow, are untouched.
    {1.5, 3, ALL, 12.0, 0, 0},
    {1.0, -1022, ALL, DBL_MIN, 0, 0},
    {DBL_MIN, 2045, ALL, 0x1p+1023, 0, 0},
    {DBL_MAX, 1, N, INFINITY, OVF, ERANGE},
};

class FlushToZero : public testing::Test {
 protected:
  void SetUp() override { _mm_setcsr(saved_ | flush_to_zero | denormals_are_zero); }
  void TearDown() override { _mm_setcsr(saved_); }

  static bool bits_set() {
    return (_mm_getcsr() & (flush_to_zero | denormals_are_zero)) == (flush_to_zero | denormals_are_zero);
  }

 private:
  unsigned saved_ = _mm_getcsr();
};

TEST_F(FlushToZero, TheHardwareFlushes) {
  static volatile double subnormal = min_sub;
  static volatile double smallest_normal = DBL_MIN;
  static volatile double one = 1.0;
  static volatile double half = 0.5;
  EXPECT_EQ(bits(subnormal * one), bits(0.0));         // an operand read as zero
  EXPECT_EQ(bits(smallest_normal * half), bits(0.0));  // a result flushed
}

// The rounding mode does not matter where a result is flushed or exact: every row holds in
// each (an overflow, DBL_MAX or inf by mode, is not this test's business: nearest only), and
// the bits stay set through every call.
TEST_F(FlushToZero, ResultFlagsAndErrno) {
  for_each_row(rows, [](const Row& r, const RoundingMode& m) {
    EXPECT_EQ(call_ldexp(bits(r.x), r.n, m.fe, 0), (Outcome{bits(r.want), r.flags, r.err}));
    EXPECT_TRUE(bits_set());
  });
}

}  // namespace
}  // namespace ldexp_test
