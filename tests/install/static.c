/* Linked -static against libldexp.a: ldexp in the directed rounding modes, with errno. Built
 * with LDEXP_OWN_INTERNALS, the program defines global _scalbn and __errno of its own, the
 * names the library uses inside; they must neither clash at the link nor be called by
 * ldexp. */
#include <errno.h>
#include <fenv.h>
#include <float.h>
#include <stdio.h>

#include <ldexp.h>

#ifdef LDEXP_OWN_INTERNALS
static int own_errno;
int* __errno(void) { return &own_errno; }
double _scalbn(double x, int n) { return n == 0 ? x : -1.0; }
#endif

int main(void) {
  static const struct {
    int mode;
    const char* name;
    double value;
    int exp;
    double want;
    int want_errno;
  } cases[] = {
      {FE_DOWNWARD, "down", 1.0, -1075, 0.0, ERANGE}, /* underflow to zero */
      {FE_UPWARD, "up", 1.0, -1075, 0x1p-1074, 0},    /* to the least subnormal, no range error */
      {FE_TOWARDZERO, "zero", 1.0, 1024, DBL_MAX, 0}, /* overflow short of infinity */
  };
  double (*volatile fn)(double, int) = &ldexp;
  int status = 0;
  for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    fesetround(cases[i].mode);
    errno = 0;
    const double got = fn(cases[i].value, cases[i].exp);
    const int got_errno = errno;
    fesetround(FE_TONEAREST);
    if (got != cases[i].want || got_errno != cases[i].want_errno) {
      fprintf(stderr, "round=%s ldexp(%a, %d) = %a errno %d, wanted %a errno %d\n", cases[i].name,
              cases[i].value, cases[i].exp, got, got_errno, cases[i].want, cases[i].want_errno);
      status = 1;
    }
  }
#ifdef LDEXP_OWN_INTERNALS
  /* The program's own, reached by its own calls. */
  if (__errno() != &own_errno || _scalbn(1.0, 1) != -1.0) status = 1;
#endif
  if (status == 0) printf("ok: ldexp from libldexp.a, directed modes and errno\n");
  return status;
}
