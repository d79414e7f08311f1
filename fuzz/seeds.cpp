// Writes the fuzz harness's seeds into a folder: each edge case (selftest/edge_cases.tsv) in
// each rounding mode it holds in, and in its first mode with all five flags raised before the
// call, in the harness's input format (ldexp_fuzz.cpp).
// usage: ldexp_fuzz_seeds FOLDER
#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>

#include "edge_cases.h"

namespace {

bool write_seed(const std::string& path, const ldexp_edge_cases::EdgeCase& c, unsigned mode,
                bool flags_raised) {
  unsigned char bytes[13];
  const auto value = std::bit_cast<std::uint64_t>(c.value);
  const auto exp = static_cast<std::uint32_t>(c.exp);
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
  for (int i = 0; i < 4; ++i) bytes[8 + i] = static_cast<unsigned char>(exp >> (24 - 8 * i));
  bytes[12] = static_cast<unsigned char>(mode | (flags_raised ? 0x7cU : 0U));
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool written = std::fwrite(bytes, 1, sizeof bytes, f) == sizeof bytes;
  return std::fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: ldexp_fuzz_seeds FOLDER\n", stderr);
    return 2;
  }
  static constexpr const char* mode_names[] = {"nearest", "down", "up", "zero"};
  for (const ldexp_edge_cases::EdgeCase& c : ldexp_edge_cases::edge_cases) {
    bool first = true;
    for (unsigned mode = 0; mode < 4; ++mode) {
      if ((c.modes & (1U << mode)) == 0) continue;
      const std::string base = std::string(argv[1]) + "/" + c.name + "." + mode_names[mode];
      if (!write_seed(base, c, mode, false) ||
          (first && !write_seed(base + ".flags-raised", c, mode, true))) {
        std::fprintf(stderr, "ldexp_fuzz_seeds: cannot write %s\n", base.c_str());
        return 1;
      }
      first = false;
    }
  }
  return 0;
}
