// The inputs measured, one at a time, each with the class that sets its budget; and the empty
// out-of-line function that gives the floor for a call through the same pointer.
#ifndef LDEXP_BENCH_WORKLOAD_H
#define LDEXP_BENCH_WORKLOAD_H

#include <cfloat>
#include <cstddef>

namespace ldexp_bench {

// special: a zero, an infinity or a NaN; normal: a normal value, a normal result and
// |exp| <= 1022; other: any other result without a range error; range: a range error.
enum class Kind { special, normal, other, range };
inline constexpr const char* kind_names[] = {"special", "normal", "other", "range"};
inline constexpr std::size_t kind_count = 4;

struct Input {
  double value;
  int exp;
  Kind kind;
};

extern const Input* const inputs;
extern const std::size_t input_count;

// The kind value and exp belong to, judged from result: the library's answer, or the one the
// table of edge cases gives.
constexpr Kind kind_of(double value, int exp, double result) {
  const auto zero_or_nonfinite = [](double x) { return x == 0 || !(x <= DBL_MAX && x >= -DBL_MAX); };
  const auto normal = [](double x) { return x >= DBL_MIN || x <= -DBL_MIN; };
  if (zero_or_nonfinite(value)) return Kind::special;
  if (zero_or_nonfinite(result)) return Kind::range;
  const bool small_exp = exp >= -1022 && exp <= 1022;
  return normal(value) && normal(result) && small_exp ? Kind::normal : Kind::other;
}

// Does nothing, out of line: the cost of the call itself.
double empty_call(double value, int exp);

}  // namespace ldexp_bench

#endif
