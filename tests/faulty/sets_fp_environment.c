/* The library's own ldexp, with a constructor that changes the floating-point environment of
   every process that loads it: flush-to-zero and denormals-are-zero on x86-64, the rounding
   mode (toward zero) on PowerPC. The build's known-answer run must refuse it on loading. */
#include "next_ldexp.h"

__attribute__((constructor)) static void change_environment(void) {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int mxcsr = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr |= 0x8040u;
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
#elif defined(__powerpc__)
  __asm__ volatile("mtfsfi 7,1");
#endif
}

double ldexp(double x, int n) { return next_ldexp()(x, n); }
