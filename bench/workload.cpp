#include "workload.h"

#include <array>
#include <cfloat>
#include <climits>
#include <cstddef>
#include <iterator>

#include "edge_cases.h"
#include "registers/64-bit/steps.h"
#include "registers/word-sized/steps.h"

namespace ldexp_bench {
namespace {

constexpr double tiny = 0x1p-1074;  // the smallest subnormal
constexpr double max_subnormal = 0x0.fffffffffffffp-1022;

constexpr Kind S = Kind::special, N = Kind::normal, O = Kind::other, R = Kind::range;

// Each variant's steps and bounds, as its _scalbn has them.
namespace x64 = libldexp::registers_64_bit;
namespace words = libldexp::registers_word_sized;

// The far ends of each path through _scalbn on either target, beyond the edge cases: the
// one-multiply range of exp (-1022..1023), and past it each number of steps up and down, a
// subnormal value's own paths on x86-64, each ending normal, subnormal, overflowed or at zero;
// the exps at each bound between the steps from the code's own constants.
constexpr Input paths[] = {
    {1.5, 3, N},
    {-2.25, -7, N},
    {-0x1.8p100, 40, N},
    {DBL_MIN, 1022, N},
    {1.0, -1022, N},
    {DBL_MAX, -1022, N},
    {0x1p1000, 23, N},

    // no range error: subnormal results, subnormal values, and exp past -1022..1023
    {-1.5, -1040, O},
    {0x1p-52, -1022, O},
    {DBL_MIN, -1, O},
    {1.0, 1023, O},
    {tiny, 3, O},
    {0x1.8p-1040, -2, O},
    {tiny, 100, O},
    {tiny, 1023, O},
    {tiny, 1024, O},
    {-1e-310, 1100, O},
    {max_subnormal, x64::far_up_clamp, O},
    {DBL_MIN, 2045, O},
    {0x1p-1000, 1100, O},
    {-1.0, -1023, O},
    {DBL_MAX, -1023, O},
    {DBL_MAX, -2045, O},
    {DBL_MAX, -2046, O},
    {DBL_MAX, -2098, O},
    {DBL_MAX, x64::lowest_in_one_step_down, O},
    {DBL_MAX, x64::lowest_in_one_step_down - 1, O},
    {tiny, words::highest_in_two_steps_up + 1, O},

    // overflow
    {2.0, 1023, R},
    {DBL_MIN, 2046, R},
    {1e-310, 3000, R},
    {-tiny, INT_MAX, R},
    // underflow to zero
    {0x1p-60, -1022, R},
    {1.0, -1077, R},
    {1.0, -1078, R},
    {1.5, -1100, R},
    {1e300, -3000, R},
    {-tiny, -1, R},
    {tiny, -1023, R},
    {1e-310, -3000, R},
    {tiny, INT_MIN, R},
    {DBL_MAX, words::lowest_in_three_steps_down, R},
    {DBL_MAX, words::lowest_in_three_steps_down - 1, R},
    {tiny, words::highest_in_three_steps_up, R},
    {tiny, words::highest_in_three_steps_up + 1, R},
};

constexpr std::size_t edge_cases_in_nearest = [] {
  std::size_t n = 0;
  for (const auto& c : ldexp_edge_cases::edge_cases) n += (c.modes & ldexp_edge_cases::N) != 0 ? 1 : 0;
  return n;
}();

// Every edge case (selftest/edge_cases.tsv), each call in the mode the workload runs in, round
// to nearest, its kind judged from the result the table gives there; then the paths.
constexpr auto all_inputs = [] {
  std::array<Input, edge_cases_in_nearest + std::size(paths)> out{};
  std::size_t n = 0;
  for (const auto& c : ldexp_edge_cases::edge_cases)
    if ((c.modes & ldexp_edge_cases::N) != 0) out[n++] = {c.value, c.exp, kind_of(c.value, c.exp, c.result)};
  for (const Input& in : paths) out[n++] = in;
  return out;
}();

}  // namespace

const Input* const inputs = all_inputs.data();
const std::size_t input_count = all_inputs.size();

[[gnu::noinline]] double empty_call(double value, int) { return value; }

}  // namespace ldexp_bench
