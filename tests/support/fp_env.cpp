/*
 * Makes one ldexp call in a chosen rounding mode and records its result bits, raised flags and
 * errno as an Outcome, with text forms for failure messages. The call goes through a volatile
 * pointer, so the compiler can't fold it. Rounding is left at nearest afterwards, whatever mode
 * the caller had.
 */
#include "fp_env.h"

#include <bit>
#include <cerrno>
#include <cstring>
#include <iomanip>

#include "ldexp.h"

namespace ldexp_test {

double (*volatile ldexp_fn)(double, int) = &ldexp;

std::string flag_names(int flags) {
  static constexpr struct {
    int fe;
    const char* name;
  } names[] = {{FE_OVERFLOW, "overflow"},
               {FE_UNDERFLOW, "underflow"},
               {FE_INEXACT, "inexact"},
               {FE_INVALID, "invalid"},
               {FE_DIVBYZERO, "divbyzero"}};
  std::string s;
  // Names follow table order, so FE_INEXACT | FE_OVERFLOW gives "overflow,inexact".
  for (const auto& n : names)
    if ((flags & n.fe) != 0) s += (s.empty() ? "" : ",") + std::string(n.name);
  return s.empty() ? "none" : s;
}

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "bits=" << std::hex << std::setw(16) << std::setfill('0') << o.bits << std::dec
            << " flags=" << flag_names(o.flags) << " errno="
            << (o.err == 0        ? "0"
                : o.err == ERANGE ? "ERANGE"
                                  : std::strerror(o.err));
}

Outcome call_ldexp(std::uint64_t x, int n, int fe_mode, int errno_before) {
  const double value = std::bit_cast<double>(x);
  errno = errno_before;
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(fe_mode);
  const double r = ldexp_fn(value, n);
  // Flags and errno are captured before any further library call can change them.
  const int raised = std::fetestexcept(watched_flags);
  const int err = errno;
  std::fesetround(FE_TONEAREST);
  return {std::bit_cast<std::uint64_t>(r), raised, err};
}

}  // namespace ldexp_test
