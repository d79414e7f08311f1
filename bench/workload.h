// The call classes measured, each a handful of (value, exponent) inputs, and the empty
// out-of-line function that gives the floor for a call through the same pointer.
#ifndef LDEXP_BENCH_WORKLOAD_H
#define LDEXP_BENCH_WORKLOAD_H

#include <cstddef>

namespace ldexp_bench {

struct Input {
  double value;
  int exp;
};

struct CallClass {
  const char* name;
  Input inputs[4];
};

// empty, normal, subnormal, overflow, underflow, special (zero, infinity, NaN)
extern const CallClass call_classes[];
extern const std::size_t call_class_count;

// Does nothing, out of line: the cost of the call itself.
double empty_call(double value, int exp);

}  // namespace ldexp_bench

#endif
