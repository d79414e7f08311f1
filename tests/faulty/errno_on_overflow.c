/* Leaves errno as it found it when the result overflows to an infinity. */
#include <errno.h>
#include <stdint.h>

#include "next_ldexp.h"

double ldexp(double x, int n) {
  const int before = errno;
  const double r = next_ldexp()(x, n);
  uint64_t bits;
  memcpy(&bits, &r, sizeof bits);
  if ((bits << 1) == UINT64_C(0xffe0000000000000)) errno = before; /* an infinity */
  return r;
}
