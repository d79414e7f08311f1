#include "workload.h"

#include <cfloat>
#include <cmath>

namespace ldexp_bench {

const CallClass call_classes[] = {
    {"empty", {{1.5, 3}, {-2.25, -7}, {0x1.8p100, 40}, {3.0, -60}}},
    {"normal", {{1.5, 3}, {-2.25, -7}, {0x1.8p100, 40}, {3.0, -60}}},
    {"subnormal", {{1.5, -1060}, {-0x1.2345p-1000, -60}, {0x1p-1074, 3}, {3.0, -1070}}},
    {"overflow", {{1.5, 1024}, {-DBL_MAX, 1}, {3.0, 5000}, {0x1p-1074, 2100}}},
    {"underflow", {{1.5, -1100}, {-1.0, -1076}, {3.0, -5000}, {DBL_MIN, -60}}},
    {"special", {{0.0, 3}, {-INFINITY, -7}, {NAN, 40}, {-0.0, -60}}},
};
const std::size_t call_class_count = sizeof call_classes / sizeof call_classes[0];

[[gnu::noinline]] double empty_call(double value, int) { return value; }

}  // namespace ldexp_bench
