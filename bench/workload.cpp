#include "workload.h"

#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>

namespace ldexp_bench {
namespace {

constexpr double bits(std::uint64_t b) { return std::bit_cast<double>(b); }

constexpr double tiny = 0x1p-1074;  // the smallest subnormal
constexpr double max_subnormal = 0x0.fffffffffffffp-1022;
constexpr double nan_payload = bits(0xfff8000000000123);  // negative, with a payload
constexpr double signalling = bits(0x7ff0000000000001);

constexpr Kind S = Kind::special, N = Kind::normal, O = Kind::other, R = Kind::range;

}  // namespace

// Every case the contract names, values going both ways from the subnormal range, and the
// far ends of each path through _scalbn on either target: the one-multiply range of exp
// (-1022..1023), and past it each number of steps up and down, a subnormal value's own paths
// on x86-64, each ending normal, subnormal, overflowed or at zero.
const Input inputs[] = {
    {0.0, 3, S},
    {-0.0, INT_MIN, S},
    {INFINITY, -7, S},
    {-INFINITY, INT_MAX, S},
    {NAN, 40, S},
    {nan_payload, -1, S},
    {signalling, 5, S},

    {1.5, 3, N},
    {-2.25, -7, N},
    {1.5, 0, N},
    {DBL_MAX, 0, N},
    {-0x1.8p100, 40, N},
    {DBL_MIN, 1022, N},
    {1.0, -1022, N},
    {DBL_MAX, -1022, N},
    {0x1p1000, 23, N},

    // no range error: subnormal results, subnormal values, and exp past -1022..1023
    {1.0, -1074, O},
    {-1.5, -1040, O},
    {0x1p-52, -1022, O},
    {DBL_MIN, -1, O},
    {1.0, 1023, O},
    {tiny, 0, O},
    {tiny, 3, O},
    {0x1.8p-1040, -2, O},
    {tiny, 100, O},
    {tiny, 1023, O},
    {tiny, 1024, O},
    {-1e-310, 1100, O},
    {tiny, 2097, O},
    {max_subnormal, 2046, O},
    {DBL_MIN, 2045, O},
    {0x1p-1000, 1100, O},
    {-1.0, -1023, O},
    {DBL_MAX, -1023, O},
    {DBL_MAX, -2045, O},
    {DBL_MAX, -2046, O},
    {DBL_MAX, -2098, O},
    {DBL_MAX, -1991, O},
    {DBL_MAX, -1992, O},
    {tiny, 2047, O},

    // overflow
    {DBL_MAX, 1, R},
    {-DBL_MAX, 1, R},
    {1.0, 1024, R},
    {-1.0, 1024, R},
    {3.0, INT_MAX, R},
    {2.0, 1023, R},
    {DBL_MIN, 2046, R},
    {1e-310, 3000, R},
    {tiny, 2098, R},
    {-tiny, INT_MAX, R},
    // underflow to zero
    {1.0, -1076, R},
    {-1.0, -1076, R},
    {3.0, INT_MIN, R},
    {0x1p-60, -1022, R},
    {1.0, -1077, R},
    {1.0, -1078, R},
    {1.5, -1100, R},
    {1e300, -3000, R},
    {-tiny, -1, R},
    {tiny, -1023, R},
    {1e-310, -3000, R},
    {tiny, INT_MIN, R},
    {DBL_MAX, -2960, R},
    {DBL_MAX, -2961, R},
    {tiny, 3069, R},
    {tiny, 3070, R},
};
const std::size_t input_count = sizeof inputs / sizeof inputs[0];

Kind kind_of(double value, int exp, double result) {
  if (value == 0 || !std::isfinite(value)) return Kind::special;
  if (result == 0 || !std::isfinite(result)) return Kind::range;
  const bool small_exp = exp >= -1022 && exp <= 1022;
  return std::isnormal(value) && std::isnormal(result) && small_exp ? Kind::normal : Kind::other;
}

[[gnu::noinline]] double empty_call(double value, int) { return value; }

}  // namespace ldexp_bench
