#include "ldexp.h"

#include <cerrno>

#include "fp_bits.h"
#include "libc_calls.h"

extern "C" [[gnu::visibility("default")]] double ldexp(double value, int exp) noexcept {
  if (libldexp::is_zero_or_nonfinite(value)) return value;
  const double result = _scalbn(value, exp);
  if (libldexp::is_zero_or_nonfinite(result)) *__errno() = ERANGE;
  return result;
}
