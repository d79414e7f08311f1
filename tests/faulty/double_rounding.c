/* Rounds twice where the result is below the normal range: first to LDEXP_FAULT_WIDTH bits
   (default 52) more than the result keeps, then to the result; only for values in the window
   (default: all). Wrong only where the first rounding makes a tie, or unmakes one. */
#include "next_ldexp.h"
#include "window.h"

__attribute__((constructor)) static void settings(void) { read_fault_settings(-1074, 1023, 52); }

double ldexp(double x, int n) {
  if (!in_fault_window(x) || (long)leading_exponent(bits_of(x)) + n >= -1022) return next_ldexp()(x, n);
  return next_ldexp()(next_ldexp()(x, n + fault.width), -fault.width);
}
