/* Rounds twice where the result is below the normal range: first to 52 bits more than the
   result keeps, then to the result. Wrong only where the first rounding makes a tie, or
   unmakes one. */
#include <stdint.h>

#include "next_ldexp.h"

double ldexp(double x, int n) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  const int64_t field = (int64_t)((bits >> 52) & 0x7ff);
  if (field + n >= 1) return next_ldexp()(x, n);
  return next_ldexp()(next_ldexp()(x, n + 52), -52);
}
