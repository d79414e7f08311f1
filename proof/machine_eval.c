/* ldexp from the library this is linked with, run on "MODE BITS EXP" lines (MODE nearest,
   down, up or zero, with "+dazftz" for x86-64's MXCSR DAZ and FTZ bits; BITS the value's
   pattern in hex): prints "BITS FLAGS ERRNO" for each, the result's pattern, the flags raised
   (or "none") and errno (0 when untouched). machine.py's semantics check reads it. */
#include <errno.h>
#include <fenv.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>
#include "ldexp.h"
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

int main(void) {
  double (*volatile scale)(double, int) = ldexp; /* no folding across the mode change */
  char mode[32];
  uint64_t bits = 0;
  int exp = 0;
  while (scanf("%31s %" SCNx64 " %d", mode, &bits, &exp) == 3) {
    char* plus = strchr(mode, '+');
    int flush = plus != NULL && strcmp(plus, "+dazftz") == 0;
    if (plus != NULL) *plus = '\0';
    const int round = strcmp(mode, "nearest") == 0 ? FE_TONEAREST
                      : strcmp(mode, "down") == 0  ? FE_DOWNWARD
                      : strcmp(mode, "up") == 0    ? FE_UPWARD
                      : strcmp(mode, "zero") == 0  ? FE_TOWARDZERO
                                                   : -1;
    if (round < 0 || (plus != NULL && !flush)) {
      fprintf(stderr, "machine_eval: no mode '%s'\n", mode);
      return 2;
    }
#if defined(__x86_64__)
    const unsigned saved = _mm_getcsr();
    if (flush) _mm_setcsr(saved | 0x8040);
#else
    if (flush) {
      fprintf(stderr, "machine_eval: DAZ and FTZ are x86-64's\n");
      return 2;
    }
#endif
    double value;
    memcpy(&value, &bits, sizeof value);
    fesetround(round);
    feclearexcept(FE_ALL_EXCEPT);
    errno = 0;
    const double r = scale(value, exp);
    const int raised = fetestexcept(FE_ALL_EXCEPT);
    const int err = errno;
    fesetround(FE_TONEAREST);
#if defined(__x86_64__)
    _mm_setcsr(saved);
#endif
    uint64_t out;
    memcpy(&out, &r, sizeof out);
    char flags[64] = "";
    const struct {
      int flag;
      const char* name;
    } names[] = {{FE_INEXACT, "inexact"},
                 {FE_UNDERFLOW, "underflow"},
                 {FE_OVERFLOW, "overflow"},
                 {FE_INVALID, "invalid"},
                 {FE_DIVBYZERO, "divbyzero"}};
    for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i)
      if (raised & names[i].flag) {
        if (flags[0] != '\0') strcat(flags, ",");
        strcat(flags, names[i].name);
      }
    printf("%016" PRIx64 " %s %d\n", out, flags[0] != '\0' ? flags : "none", err);
  }
  return fflush(stdout) != 0;
}
