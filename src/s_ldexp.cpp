#include "ldexp.h"

#include <cerrno>

#include "outside_calls.h"
#include "screen.h"

// Stated for the proof in tests/proof/statement.py; proof.source holds this file to it.

namespace libldexp {
namespace {

// Out of line, so the early return for zeros, infinities and NaNs sets up no frame.
[[gnu::noinline]] double scale_and_report(double value, int exp) {
  const double result = _scalbn(value, exp);
  if (is_zero_or_nonfinite(result)) [[unlikely]]
    *__errno() = ERANGE;
  return result;
}

}  // namespace
}  // namespace libldexp

extern "C" [[gnu::visibility("default")]] double ldexp(double value, int exp) noexcept {
  if (libldexp::is_zero_or_nonfinite<true>(value)) return value;
  return libldexp::scale_and_report(value, exp);
}
