/* Loses the last bit of a subnormal value whose leading bit is in the window (default: bits
   1 to 40), as a normalisation that shifts one place too few and back would. */
#include "next_ldexp.h"
#include "window.h"

__attribute__((constructor)) static void settings(void) { read_fault_settings(-1073, -1034, 0); }

double ldexp(double x, int n) {
  if (in_fault_window(x) && leading_exponent(bits_of(x)) < -1022) x = from_bits(bits_of(x) & ~UINT64_C(1));
  return next_ldexp()(x, n);
}
