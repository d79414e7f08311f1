/* Writes EDOM into errno when the result is a nonzero subnormal. */
#include <errno.h>
#include <stdint.h>

#include "next_ldexp.h"

double ldexp(double x, int n) {
  const double r = next_ldexp()(x, n);
  uint64_t bits;
  memcpy(&bits, &r, sizeof bits);
  if (((bits >> 52) & 0x7ff) == 0 && (bits << 1) != 0) errno = EDOM;
  return r;
}
