// What one call of the linked ldexp did: result bits, flags raised, errno after, and the
// rounding mode it left in force.
#ifndef LDEXP_SELFTEST_OBSERVE_H
#define LDEXP_SELFTEST_OBSERVE_H

#include <cfenv>
#include <cstdint>
#include <string>

namespace ldexp_selftest {

struct RoundingMode {
  const char* name;
  int fe;
};

inline constexpr RoundingMode nearest{"nearest", FE_TONEAREST};
inline constexpr RoundingMode down{"down", FE_DOWNWARD};
inline constexpr RoundingMode up{"up", FE_UPWARD};
inline constexpr RoundingMode toward_zero{"zero", FE_TOWARDZERO};
inline constexpr RoundingMode all_modes[] = {nearest, down, up, toward_zero};

// Position in all_modes: the same on every target, where the FE_* values are not.
constexpr int mode_index(int fe_mode) {
  int i = 0;
  while (i < 3 && all_modes[i].fe != fe_mode) ++i;
  return i;
}
constexpr const char* mode_name(int fe_mode) { return all_modes[mode_index(fe_mode)].name; }

inline constexpr int watched_flags = FE_OVERFLOW | FE_UNDERFLOW | FE_INEXACT | FE_INVALID | FE_DIVBYZERO;
// Flags a caller may have raised before a call, which must all stay raised: each alone, then all.
inline constexpr int raised_before_sets[] = {FE_INVALID,   FE_DIVBYZERO, FE_OVERFLOW,
                                             FE_UNDERFLOW, FE_INEXACT,   watched_flags};

// A NaN's quiet bit: clear in a signalling one.
inline constexpr std::uint64_t quiet_nan_bit = std::uint64_t{1} << 51;
constexpr bool is_signalling_nan(std::uint64_t bits) {
  constexpr std::uint64_t exponent = 0x7ff0000000000000;
  return (bits & exponent) == exponent && (bits & (quiet_nan_bit - 1)) != 0 && (bits & quiet_nan_bit) == 0;
}

// Result bits, raised flags (FE_*) and errno: what a call did, or what it should do.
struct Outcome {
  std::uint64_t bits;
  int flags;
  int err;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

// The five IEC 60559 flags among flags, comma-separated in the standard's order, or "none".
std::string flag_names(int flags);
// "0", "ERANGE", "EDOM", "EINTR", "EILSEQ", or the number.
std::string errno_name(int err);

// The ldexp that users link: the shared library, through a pointer the compiler cannot see into.
extern double (*volatile ldexp_fn)(double, int);
// The file the dynamic linker took ldexp_fn from (a preloaded library's, if one stands in
// front of libldexp), or null if it cannot say.
const char* ldexp_file();
// Whether ldexp_fn is built into the object that holds the self-test (libldexp.a's code), or
// this is a static program, where the loader knows of no object at all.
bool ldexp_built_in();

// What a call finds: errno, and the flags already raised (the others clear).
struct Before {
  int err = 0;
  int flags = 0;
};

// Calls ldexp_fn(x, n) in the given mode with errno and the flags as before says; with
// mode_after, also reports the rounding mode in force after the call. The flags reported are
// all those raised after it, the ones raised before included.
Outcome call_ldexp(std::uint64_t x, int n, int fe_mode, Before before, int* mode_after = nullptr);
// The same with all flags clear and errno preset to errno_before.
inline Outcome call_ldexp(std::uint64_t x, int n, int fe_mode, int errno_before = 0,
                          int* mode_after = nullptr) {
  return call_ldexp(x, n, fe_mode, Before{errno_before, 0}, mode_after);
}

// The rounding mode in force, read from how two sums round: fegetround may use an instruction
// the hardware or an emulator lacks (qemu-ppc 7.2 traps the cross C library's mffsl).
// Raises inexact.
int current_rounding_mode();

}  // namespace ldexp_selftest

#endif
