#include "cases.h"

#include <algorithm>
#include <climits>
#include <numeric>
#include <random>

namespace ldexp_selftest {
namespace {

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t fraction_mask = (std::uint64_t{1} << 52) - 1;

// Exponent of the leading bit of a finite, nonzero pattern.
int leading_exponent(std::uint64_t x) {
  const int biased = static_cast<int>((x >> 52) & 0x7ff);
  if (biased != 0) return biased - 1023;
  int e = -1075;  // a subnormal is f * 2^-1074: its leading bit is bit (bit length of f) - 1
  for (std::uint64_t f = x & fraction_mask; f != 0; f >>= 1) ++e;
  return e;
}

void both_signs(std::vector<Case>& out, std::uint64_t x, int n) {
  out.push_back({x, n});
  out.push_back({x | sign_bit, n});
}

std::uint64_t leading_bit(int precision) { return std::uint64_t{1} << (precision - 1); }

void sort_unique(std::vector<std::uint64_t>& v) {
  std::sort(v.begin(), v.end());
  v.erase(std::unique(v.begin(), v.end()), v.end());
}

// Each value exponent with each of the significands some(precision) gives, aimed at the
// targets of the boundary sweep.
template <typename Significands>
std::vector<Case> sweep(Significands some) {
  // Leading-bit exponents of the result around the overflow threshold, DBL_MIN, the smallest
  // subnormal and half of it, and well below.
  static constexpr int targets[] = {1021,  1022,  1023,  1024,  1025,  -1020, -1021, -1022, -1023,
                                    -1024, -1050, -1072, -1073, -1074, -1075, -1076, -1077, -1100};
  std::vector<Case> out;
  for (const ValueExponent& v : value_exponents()) {
    for (std::uint64_t m : some(v.precision)) {
      const std::uint64_t x = v.pattern(m);
      for (int t : targets) both_signs(out, x, v.exp_to(t - v.precision + 1));
      for (int n : {0, 1, -1, INT_MIN, INT_MAX}) both_signs(out, x, n);
    }
  }
  return out;
}

struct Shape {
  std::uint64_t m;  // the significand
  int dropped;      // bits of it below 2^-1074 after scaling
};

// The trap shapes for significands of the given precision. The bits above the kept one are
// drawn the same way for both sets, so the deciding set is part of the complete one.
std::vector<Shape> trap_shapes(int precision, Traps set) {
  std::mt19937_64 gen(53 + precision);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases on every run
  const std::uint64_t top = leading_bit(precision);
  std::vector<Shape> out;
  for (int d = 1; d <= precision + 1; ++d) {
    const std::uint64_t half = std::uint64_t{1} << (d - 1);
    const std::uint64_t all = (half << 1) - 1;
    std::vector<std::uint64_t> parts = {half, half - 1, half + 1};
    if (set == Traps::complete) {
      parts.insert(parts.end(), {all, 1});
      for (int j = 1; j <= d - 2; ++j) {
        parts.push_back((half - 1) & ~((std::uint64_t{1} << j) - 1));  // 0 1...1 0...0, ones down to bit j
        parts.push_back(half | (std::uint64_t{1} << j));               // 1 0...0 1 0...0, low one at bit j
      }
    }
    sort_unique(parts);
    const std::uint64_t above = top | (gen() & (top - 1));
    for (std::uint64_t kept_bit = 0; kept_bit < 2; ++kept_bit) {
      const std::uint64_t kept = ((above >> d) & ~std::uint64_t{1}) | kept_bit;
      for (std::uint64_t part : parts) {
        if (part == 0 || part > all) continue;
        const std::uint64_t m = (kept << d) | part;
        // Near the top of the significand some patterns cannot be had.
        if ((m >> (precision - 1)) != 1 || ((m >> d) & 1) != kept_bit) continue;
        out.push_back({m, d});
      }
    }
  }
  if (set == Traps::deciding) return out;
  std::vector<std::uint64_t> whole = {top, top + 1, (top << 1) - 1};
  std::erase_if(whole, [&](std::uint64_t m) { return (m >> (precision - 1)) != 1; });
  sort_unique(whole);
  for (int d = precision + 2; d <= precision + 13; ++d)
    for (std::uint64_t m : whole) out.push_back({m, d});  // cppcheck-suppress useStlAlgorithm
  return out;
}

// Every normal value exponent takes the same shapes: made once.
const std::vector<Shape>& normal_trap_shapes(Traps set) {
  static const std::vector<Shape> shapes[] = {trap_shapes(53, Traps::complete),
                                              trap_shapes(53, Traps::deciding)};
  return shapes[set == Traps::complete ? 0 : 1];
}

}  // namespace

std::uint64_t ValueExponent::pattern(std::uint64_t m) const { return (field << 52) | (m & fraction_mask); }

int ValueExponent::exp_to(int scaled) const {
  const int unit = field == 0 ? -1074 : static_cast<int>(field) - 1075;
  return scaled - unit;
}

std::vector<ValueExponent> value_exponents() {
  std::vector<ValueExponent> out;
  for (std::uint64_t field = 1; field <= 2046; ++field) out.push_back({field, 53});
  for (int position = 0; position <= 51; ++position) out.push_back({0, position + 1});
  return out;
}

std::vector<Case> boundary_sweep() {
  return sweep([](int precision) {
    const std::uint64_t top = leading_bit(precision);
    const std::uint64_t below = top - 1;
    // The leading bit alone, all ones, the two top bits, with the last unit, the leading bit
    // and the run below the second, and a mixed pattern.
    std::vector<std::uint64_t> some = {top,
                                       top | below,
                                       top | (top >> 1),
                                       top | (top >> 1) | 1,
                                       top | (((top >> 1) - 1) & below),
                                       top | ((std::uint64_t{0x123456789abcd} >> (53 - precision)) & below)};
    sort_unique(some);
    return some;
  });
}

std::vector<Case> sticky_flag_sweep() {
  return sweep([](int precision) { return std::vector<std::uint64_t>{(leading_bit(precision) << 1) - 1}; });
}

std::vector<Case> rounding_decisions() {
  std::vector<Case> out;
  std::mt19937_64 gen(54);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases on every run
  const auto bit = [](std::uint64_t m, int k) { return k < 64 && ((m >> k) & 1) != 0; };
  for (const ValueExponent& v : value_exponents()) {
    if (v.field != 1023 && v.field != 0) continue;
    const int p = v.precision;
    const std::uint64_t top = leading_bit(p);
    for (int shift = 1; shift <= p + 1; ++shift) {
      // The result keeps m >> shift units of 2^-1074: bit shift is the last kept, bit shift - 1
      // the first dropped, the bits below it the rest.
      const std::uint64_t rest_mask = (std::uint64_t{1} << (shift - 1)) - 1;
      for (int want = 0; want < 8; ++want) {
        const bool last = (want & 4) != 0;
        const bool first = (want & 2) != 0;
        const bool rest = (want & 1) != 0;
        for (int variant = 0; variant < 3; ++variant) {
          std::uint64_t m = top | (gen() & (top - 1));
          if (shift < p - 1) m = last ? m | (std::uint64_t{1} << shift) : m & ~(std::uint64_t{1} << shift);
          if (shift - 1 < p - 1)
            m = first ? m | (std::uint64_t{1} << (shift - 1)) : m & ~(std::uint64_t{1} << (shift - 1));
          m = rest ? m | (rest_mask & 1) : m & ~rest_mask;
          // Near the top of the significand some combinations cannot be had.
          if ((m >> (p - 1)) != 1 || bit(m, shift) != last || bit(m, shift - 1) != first ||
              ((m & rest_mask) != 0) != rest)
            break;
          both_signs(out, v.pattern(m), v.exp_to(-1074 - shift));
        }
      }
    }
  }
  return out;
}

std::vector<Case> double_rounding_traps(const ValueExponent& v, Traps set) {
  const std::vector<Shape> own = v.precision == 53 ? std::vector<Shape>{} : trap_shapes(v.precision, set);
  const std::vector<Shape>& shapes = v.precision == 53 ? normal_trap_shapes(set) : own;
  std::vector<Case> out;
  out.reserve(2 * shapes.size());
  for (const Shape& s : shapes) both_signs(out, v.pattern(s.m), v.exp_to(-1074 - s.dropped));
  return out;
}

std::size_t double_rounding_trap_count(Traps set) {
  const std::vector<ValueExponent> exponents = value_exponents();
  return std::accumulate(exponents.begin(), exponents.end(), std::size_t{0},
                         [set](std::size_t sum, const ValueExponent& v) {
                           return sum + 2 * (v.precision == 53 ? normal_trap_shapes(set).size()
                                                               : trap_shapes(v.precision, set).size());
                         });
}

std::vector<Case> special_cases() {
  static constexpr std::uint64_t values[] = {
      0x0000000000000000, 0x8000000000000000,                      // +-0
      0x7ff0000000000000, 0xfff0000000000000,                      // +-inf
      0x7ff8000000000000, 0xfff8000000000000,                      // quiet NaNs
      0x7ff8000000000123, 0xfffc00000000abcd, 0x7fffffffffffffff,  // with payloads
      0x7ff0000000000001, 0x7ff4000000000001, 0xfff7ffffffffffff,  // signalling NaNs
  };
  std::vector<Case> out;
  for (std::uint64_t x : values)
    for (int n : {0, 1, -1, 1024, -1075, -1076, INT_MIN, INT_MAX})
      out.push_back({x, n});  // cppcheck-suppress useStlAlgorithm
  return out;
}

std::vector<Case> random_cases(std::size_t count, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  std::vector<Case> out;
  out.reserve(count);
  while (out.size() < count) {
    const std::uint64_t x = gen();
    if (((x >> 52) & 0x7ff) == 0x7ff || (x << 1) == 0) continue;
    const std::uint64_t r = gen();
    const int e = leading_exponent(x);
    int n;
    switch (r & 3) {
      case 0:  // near the top
        n = 1000 + static_cast<int>((r >> 2) % 40) - e;
        break;
      case 1:  // the subnormal range and just around it
        n = -1080 + static_cast<int>((r >> 2) % 64) - e;
        break;
      case 2:  // anywhere a result can be finite, and a little beyond
        n = static_cast<int>((r >> 2) % 4400) - 2200;
        break;
      default:  // any int
        n = static_cast<int>(static_cast<std::uint32_t>(r >> 32));
        break;
    }
    out.push_back({x, n});
  }
  return out;
}

}  // namespace ldexp_selftest
