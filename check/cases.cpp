#include "cases.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <random>

namespace ldexp_check {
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

}  // namespace

std::vector<Case> boundary_sweep() {
  // Leading-bit exponents of the result around the overflow threshold, DBL_MIN, the smallest
  // subnormal and half of it, and well below.
  static constexpr int targets[] = {1021,  1022,  1023,  1024,  1025,  -1020, -1021, -1022, -1023,
                                    -1024, -1050, -1072, -1073, -1074, -1075, -1076, -1077, -1100};
  static constexpr std::uint64_t fractions[] = {
      0, fraction_mask, 0x8000000000000, 0x8000000000001, 0x7ffffffffffff, 0x123456789abcd};
  std::vector<Case> out;
  for (std::uint64_t biased = 0; biased < 0x7ff; ++biased) {
    for (std::uint64_t f : fractions) {
      const std::uint64_t x = (biased << 52) | (biased == 0 ? (f != 0 ? f : 1) : f);
      const int e = leading_exponent(x);
      for (int t : targets) both_signs(out, x, t - e);
      for (int n : {0, 1, -1, INT_MIN, INT_MAX}) both_signs(out, x, n);
    }
  }
  return out;
}

std::vector<Case> rounding_decisions() {
  std::vector<Case> out;
  std::mt19937_64 gen(54);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases on every run
  const auto bit = [](std::uint64_t m, int k) { return k < 64 && ((m >> k) & 1) != 0; };
  for (int shift = 1; shift <= 54; ++shift) {
    // The result keeps m >> shift units of 2^-1074: bit shift is the last kept, bit shift - 1
    // the first dropped, the bits below it the rest.
    const std::uint64_t rest_mask = (std::uint64_t{1} << (shift - 1)) - 1;
    for (int want = 0; want < 8; ++want) {
      const bool last = (want & 4) != 0;
      const bool first = (want & 2) != 0;
      const bool rest = (want & 1) != 0;
      for (int variant = 0; variant < 3; ++variant) {
        std::uint64_t m = (std::uint64_t{1} << 52) | (gen() & fraction_mask);
        if (shift < 52) m = last ? m | (std::uint64_t{1} << shift) : m & ~(std::uint64_t{1} << shift);
        if (shift - 1 < 52)
          m = first ? m | (std::uint64_t{1} << (shift - 1)) : m & ~(std::uint64_t{1} << (shift - 1));
        m = rest ? m | (rest_mask & 1) : m & ~rest_mask;
        // Near the top of the significand some combinations cannot be had.
        if (bit(m, shift) != last || bit(m, shift - 1) != first || ((m & rest_mask) != 0) != rest) break;
        // x = m * 2^-52 lies in [1, 2), so n = -1022 - shift drops exactly shift bits.
        both_signs(out, (std::uint64_t{1023} << 52) | (m & fraction_mask), -1022 - shift);
      }
    }
  }
  return out;
}

std::vector<Case> double_rounding_traps() {
  std::vector<Case> out;
  std::mt19937_64 gen(53);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same cases on every run
  // The value's own exponent field varies, so the scaling is not always the same.
  static constexpr std::uint64_t fields[] = {1023, 1, 2046, 1400, 600};
  std::size_t next_field = 0;
  // m * 2^(field - 1075) with 2^52 <= m < 2^53, scaled to m * 2^(-1074 - dropped).
  const auto emit = [&](std::uint64_t m, int dropped) {
    const std::uint64_t field = fields[next_field++ % std::size(fields)];
    both_signs(out, (field << 52) | (m & fraction_mask), 1 - dropped - static_cast<int>(field));
  };
  for (int d = 1; d <= 54; ++d) {
    const std::uint64_t half = std::uint64_t{1} << (d - 1);
    const std::uint64_t all = (half << 1) - 1;
    std::vector<std::uint64_t> parts = {half, half - 1, half + 1, all, 1};
    for (int j = 1; j <= d - 2; ++j) {
      parts.push_back((half - 1) & ~((std::uint64_t{1} << j) - 1));  // 0 1...1 0...0, ones down to bit j
      parts.push_back(half | (std::uint64_t{1} << j));               // 1 0...0 1 0...0, low one at bit j
    }
    std::sort(parts.begin(), parts.end());
    parts.erase(std::unique(parts.begin(), parts.end()), parts.end());
    const std::uint64_t above = (std::uint64_t{1} << 52) | (gen() & fraction_mask);
    for (std::uint64_t kept_bit = 0; kept_bit < 2; ++kept_bit) {
      const std::uint64_t kept = ((above >> d) & ~std::uint64_t{1}) | kept_bit;
      for (std::uint64_t part : parts) {
        if (part == 0 || part > all) continue;
        const std::uint64_t m = (kept << d) | part;
        // Near the top of the significand some patterns cannot be had.
        if ((m >> 52) != 1 || ((m >> d) & 1) != kept_bit) continue;
        emit(m, d);
      }
    }
  }
  for (int d = 55; d <= 66; ++d)
    for (std::uint64_t m :
         {std::uint64_t{1} << 52, (std::uint64_t{1} << 52) + 1, (std::uint64_t{1} << 53) - 1})
      emit(m, d);
  return out;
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

}  // namespace ldexp_check
