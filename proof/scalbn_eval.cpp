// The scaling primitive as compiled from src/, one variant per build of this file: reads
// "MODE BITS EXP" lines (MODE nearest, down, up or zero; BITS the value's pattern in hex) and
// prints "BITS FLAGS" for each: the result's pattern and the flags raised (or "none").
#include <bit>
#include <cfenv>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" double _scalbn(double value, int exp) noexcept;

int main() {
  double (*volatile scale)(double, int) = _scalbn;  // no folding across the mode change
  char mode[16];
  std::uint64_t bits = 0;
  int exp = 0;
  int status = 0;
  while (std::scanf("%15s %" SCNx64 " %d", mode, &bits, &exp) == 3) {
    const int round = std::strcmp(mode, "nearest") == 0 ? FE_TONEAREST
                      : std::strcmp(mode, "down") == 0  ? FE_DOWNWARD
                      : std::strcmp(mode, "up") == 0    ? FE_UPWARD
                      : std::strcmp(mode, "zero") == 0  ? FE_TOWARDZERO
                                                        : -1;
    if (round < 0) {
      std::fprintf(stderr, "scalbn_eval: no rounding mode '%s'\n", mode);
      return 2;
    }
    std::fesetround(round);
    std::feclearexcept(FE_ALL_EXCEPT);
    const double r = scale(std::bit_cast<double>(bits), exp);
    const int raised = std::fetestexcept(FE_ALL_EXCEPT);
    std::fesetround(FE_TONEAREST);
    std::string flags;
    for (auto [flag, name] : {std::pair{FE_INEXACT, "inexact"},
                              {FE_UNDERFLOW, "underflow"},
                              {FE_OVERFLOW, "overflow"},
                              {FE_INVALID, "invalid"},
                              {FE_DIVBYZERO, "divbyzero"}})
      if ((raised & flag) != 0) flags += (flags.empty() ? "" : ",") + std::string(name);
    std::printf("%016" PRIx64 " %s\n", std::bit_cast<std::uint64_t>(r),
                flags.empty() ? "none" : flags.c_str());
  }
  if (std::fflush(stdout) != 0) status = 1;
  return status;
}
