// What one call of the ldexp under test did: result bits, flags raised, errno after.
#ifndef LDEXP_TESTS_FP_ENV_H
#define LDEXP_TESTS_FP_ENV_H

#include <cfenv>
#include <cstdint>
#include <ostream>
#include <string>

namespace ldexp_test {

struct RoundingMode {
  const char* name;
  int fe;
};
inline void PrintTo(const RoundingMode& m, std::ostream* os) { *os << m.name; }

inline constexpr RoundingMode nearest{"nearest", FE_TONEAREST};
inline constexpr RoundingMode down{"down", FE_DOWNWARD};
inline constexpr RoundingMode up{"up", FE_UPWARD};
inline constexpr RoundingMode toward_zero{"zero", FE_TOWARDZERO};
inline constexpr RoundingMode all_modes[] = {nearest, down, up, toward_zero};

inline constexpr int watched_flags = FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT | FE_INVALID | FE_DIVBYZERO;

// Result bits, raised flags (FE_*) and errno: what a call did, or what it should do.
struct Outcome {
  std::uint64_t bits;
  int flags;
  int err;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::string flag_names(int flags);
std::ostream& operator<<(std::ostream& os, const Outcome& o);

// The ldexp that users link: the shared library, through a pointer the compiler cannot see into.
extern double (*volatile ldexp_fn)(double, int);

// Calls ldexp_fn(x, n) in the given mode with all flags clear and errno preset to errno_before.
Outcome call_ldexp(std::uint64_t x, int n, int fe_mode, int errno_before = 0);

}  // namespace ldexp_test

#endif
