#include "observe.h"

#include <dlfcn.h>

#include <bit>
#include <cerrno>

#include "ldexp.h"

namespace ldexp_selftest {

#ifdef LDEXP_SELFTEST_LOADED
// A program that loads the library itself (dlopen) sets this once it has.
double (*volatile ldexp_fn)(double, int) = nullptr;
#else
double (*volatile ldexp_fn)(double, int) = &ldexp;
#endif

const char* ldexp_file() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(ldexp_fn), &info) == 0) return nullptr;
  return info.dli_fname;
}

bool ldexp_built_in() {
  Dl_info info{};
  Dl_info own{};
  const bool found = dladdr(reinterpret_cast<void*>(ldexp_fn), &info) != 0 && info.dli_fname != nullptr;
  const bool own_found = dladdr(reinterpret_cast<void*>(&ldexp_built_in), &own) != 0;
  return found ? own_found && own.dli_fbase == info.dli_fbase : !own_found;
}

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
  static volatile double minus_one = -1.0;
  static volatile double nudge = 0x1.8p-53;  // three quarters of the gap above 1
  // Each sum one operation on two values the compiler cannot know, so no flag it was given can
  // fold it or make one sum of the other (-one - nudge is -(one + nudge) to a compiler that
  // may reassociate, and rounds the other way). Stored before they are compared: where
  // arithmetic is wider than double (x87), each sum is exact in the register, and the store
  // is what rounds it, in the mode in force.
  const volatile double above = one + nudge;
  const volatile double below = minus_one - nudge;
  const bool up_above = above != 1.0;
  const bool away_below = below != -1.0;
  if (up_above) return away_below ? FE_TONEAREST : FE_UPWARD;
  return away_below ? FE_DOWNWARD : FE_TOWARDZERO;
}

namespace {

// Exactly these flags raised, the others clear. feraiseexcept may raise inexact along with
// overflow or underflow (it does on arm64, armhf and s390x), so it only makes the state that
// the flags are copied from.
void raise_exactly(int flags) {
  std::feclearexcept(FE_ALL_EXCEPT);
  if (flags == 0) return;
  std::feraiseexcept(flags);
  std::fexcept_t raised{};
  std::fegetexceptflag(&raised, flags);
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetexceptflag(&raised, flags);
}

double call(std::uint64_t x, int n) {
#if defined(__i386__)
  // A double argument goes on the stack, and a trip through an x87 register on the way would
  // quiet a signalling NaN before the call. The same eight bytes go as an integer instead.
  using on_bits = double (*)(std::uint64_t, int);
  return reinterpret_cast<on_bits>(ldexp_fn)(x, n);
#else
  return ldexp_fn(std::bit_cast<double>(x), n);
#endif
}

}  // namespace

Outcome call_ldexp(std::uint64_t x, int n, int fe_mode, Before before, int* mode_after) {
  errno = before.err;
  raise_exactly(before.flags);
  std::fesetround(fe_mode);
  const double r = call(x, n);
  const int raised = std::fetestexcept(watched_flags);
  const int err = errno;
  if (mode_after != nullptr) *mode_after = current_rounding_mode();
  std::fesetround(FE_TONEAREST);
  return {std::bit_cast<std::uint64_t>(r), raised, err};
}

}  // namespace ldexp_selftest
