/* Clears the flags the caller had raised before it does its work. */
#include <fenv.h>

#include "next_ldexp.h"

double ldexp(double x, int n) {
  feclearexcept(FE_ALL_EXCEPT);
  return next_ldexp()(x, n);
}
