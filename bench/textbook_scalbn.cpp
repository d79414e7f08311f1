// The comparator for the timings: value * 2^exp by plain multiplies by powers of two, in
// steps, never taking the value apart. Built into a library of its own with the same ldexp
// routine, so the two are called the same way; never part of libldexp.
#include <algorithm>
#include <bit>
#include <cstdint>

namespace {

double power_of_two(int n) { return std::bit_cast<double>(static_cast<std::uint64_t>(n + 1023) << 52); }

}  // namespace

// Up: each step is exact until one overflows, and an overflow stays one. Down: each step by
// 2^-969 is exact unless its product is subnormal, and then the result is below 2^-1075,
// where rounding twice gives what rounding once would.
extern "C" [[gnu::visibility("hidden")]] double _scalbn(double value, int exp) noexcept {
  if (exp > 1023) {
    value *= 0x1p1023;
    exp -= 1023;
    if (exp > 1023) {
      value *= 0x1p1023;
      exp = std::min(exp - 1023, 1023);
    }
  } else if (exp < -1022) {
    value *= 0x1p-969;
    exp += 969;
    if (exp < -1022) {
      value *= 0x1p-969;
      exp = std::max(exp + 969, -1022);
    }
  }
  return value * power_of_two(exp);
}
