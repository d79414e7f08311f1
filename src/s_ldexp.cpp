#include "ldexp.h"

#include <cerrno>

#include "outside_calls.h"
#include "screen.h"

// Stated for the proof in proof/statement.py.

namespace libldexp {
namespace {

// Out of line, so the early return for zeros, infinities and NaNs sets up no frame.
[[gnu::noinline]] double scale_and_report(double value, int exp) {
  const double result = _scalbn(value, exp);
  Screened screened(result);
  if (screened.is_zero_or_nonfinite()) [[unlikely]] {
    *__errno() = ERANGE;
    return screened.reread();
  }
  return result;
}

}  // namespace
}  // namespace libldexp

extern "C" [[gnu::visibility("default")]] double ldexp(double value, int exp) noexcept {
  if (libldexp::Screened(value).is_zero_or_nonfinite()) return value;
  return libldexp::scale_and_report(value, exp);
}
