#include "observe.h"

#include <bit>
#include <cerrno>

#include "ldexp.h"

namespace ldexp_check {

double (*volatile ldexp_fn)(double, int) = &ldexp;

std::string flag_names(int flags) {
  static constexpr struct {
    int fe;
    const char* name;
  } names[] = {{FE_INVALID, "invalid"},
               {FE_DIVBYZERO, "divbyzero"},
               {FE_OVERFLOW, "overflow"},
               {FE_UNDERFLOW, "underflow"},
               {FE_INEXACT, "inexact"}};
  std::string s;
  for (const auto& n : names) {
    if ((flags & n.fe) == 0) continue;
    if (!s.empty()) s.push_back(',');
    s.append(n.name);
  }
  return s.empty() ? "none" : s;
}

std::string errno_name(int err) {
  if (err == 0) return "0";
  if (err == ERANGE) return "ERANGE";
  if (err == EDOM) return "EDOM";
  if (err == EINTR) return "EINTR";
  if (err == EILSEQ) return "EILSEQ";
  return std::to_string(err);
}

int current_rounding_mode() {
  static volatile double one = 1.0;
  static volatile double nudge = 0x1.8p-53;  // three quarters of the gap above 1
  // Stored before they are compared: where arithmetic is wider than double (x87), each sum
  // is exact in the register, and the store is what rounds it, in the mode in force.
  const volatile double above = one + nudge;
  const volatile double below = -one - nudge;
  const bool up_above = above != 1.0;
  const bool away_below = below != -1.0;
  if (up_above) return away_below ? FE_TONEAREST : FE_UPWARD;
  return away_below ? FE_DOWNWARD : FE_TOWARDZERO;
}

Outcome call_ldexp(std::uint64_t x, int n, int fe_mode, Before before, int* mode_after) {
  const double value = std::bit_cast<double>(x);
  errno = before.err;
  std::feclearexcept(FE_ALL_EXCEPT);
  if (before.flags != 0) std::feraiseexcept(before.flags);
  std::fesetround(fe_mode);
  const double r = ldexp_fn(value, n);
  const int raised = std::fetestexcept(watched_flags);
  const int err = errno;
  if (mode_after != nullptr) *mode_after = current_rounding_mode();
  std::fesetround(FE_TONEAREST);
  return {std::bit_cast<std::uint64_t>(r), raised, err};
}

}  // namespace ldexp_check
