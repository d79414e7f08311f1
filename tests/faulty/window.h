/* Which values a faulty fixture gets wrong: those whose leading bit's exponent lies in
   [LDEXP_FAULT_LOWEST, LDEXP_FAULT_HIGHEST] (-1074 to 1023; subnormal values from -1074 up to
   -1023), and how far the fault reaches (LDEXP_FAULT_WIDTH), each taken from the environment,
   or the default the fixture gives. */
#ifndef LDEXP_TESTS_FAULTY_WINDOW_H
#define LDEXP_TESTS_FAULTY_WINDOW_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

static inline uint64_t bits_of(double x) {
  uint64_t bits;
  memcpy(&bits, &x, sizeof bits);
  return bits;
}

static inline double from_bits(uint64_t bits) {
  double x;
  memcpy(&x, &bits, sizeof x);
  return x;
}

/* Exponent of the leading bit of a finite, nonzero value. */
static inline int leading_exponent(uint64_t bits) {
  const int field = (int)((bits >> 52) & 0x7ff);
  if (field != 0) return field - 1023;
  int e = -1075;
  for (uint64_t f = bits & ((UINT64_C(1) << 52) - 1); f != 0; f >>= 1) ++e;
  return e;
}

static inline int fault_setting(const char* name, int fallback) {
  const char* s = getenv(name);
  return s != NULL && *s != '\0' ? atoi(s) : fallback;
}

/* Read once, when the fixture is loaded: a lookup per call would slow every call down. */
static struct { int lowest, highest, width; } fault;

static inline void read_fault_settings(int lowest, int highest, int width) {
  fault.lowest = fault_setting("LDEXP_FAULT_LOWEST", lowest);
  fault.highest = fault_setting("LDEXP_FAULT_HIGHEST", highest);
  fault.width = fault_setting("LDEXP_FAULT_WIDTH", width);
}

/* Finite, nonzero, and in the window. */
static inline int in_fault_window(double x) {
  const uint64_t bits = bits_of(x);
  if (((bits >> 52) & 0x7ff) == 0x7ff || (bits << 1) == 0) return 0;
  const int e = leading_exponent(bits);
  return e >= fault.lowest && e <= fault.highest;
}

#endif
