/*
 * Keeps the exact product beside a rounded copy and derives the flags by comparing the two. MPFR's
 * exponent range and the C rounding mode are shared state, so both are saved first and restored
 * before returning.
 */
#include "mpfr_oracle.h"

#include <mpfr.h>

#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>

namespace ldexp_test {
namespace {

mpfr_rnd_t to_mpfr(int fe_mode) {
  switch (fe_mode) {
    case FE_DOWNWARD: return MPFR_RNDD;
    case FE_UPWARD: return MPFR_RNDU;
    case FE_TOWARDZERO: return MPFR_RNDZ;
    default: return MPFR_RNDN;
  }
}

// A 53-bit MPFR number that cleans up after itself.
struct Number {
  mpfr_t v;
  Number() { mpfr_init2(v, 53); }
  ~Number() { mpfr_clear(v); }
  Number(const Number&) = delete;
  Number& operator=(const Number&) = delete;
};

}  // namespace

ldexp_selftest::Outcome mpfr_ldexp(std::uint64_t x, int n, int fe_mode) {
  const double value = std::bit_cast<double>(x);
  // Zeros, infinities and NaNs come back bit for bit, with no flags and errno 0.
  if (!std::isfinite(value) || value == 0) return {x, 0, 0};

  const int caller_mode = std::fegetround();
  std::fesetround(FE_TONEAREST);  // MPFR's own double conversions must not see the test's mode
  const mpfr_exp_t emin = mpfr_get_emin();
  const mpfr_exp_t emax = mpfr_get_emax();
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());

  Number exact;
  mpfr_set_d(exact.v, value, MPFR_RNDN);         // exact: 53 bits
  mpfr_mul_2si(exact.v, exact.v, n, MPFR_RNDN);  // exact: only the exponent moves
  Number max_normal;
  mpfr_set_d(max_normal.v, DBL_MAX, MPFR_RNDN);
  Number min_normal;
  mpfr_set_d(min_normal.v, DBL_MIN, MPFR_RNDN);

  const mpfr_rnd_t rnd = to_mpfr(fe_mode);
  Number rounded;
  mpfr_set(rounded.v, exact.v, rnd);
  // MPFR significands lie in [1/2, 1), so 2^-1074 has exponent -1073 and DBL_MAX has 1024.
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
  // The ternary value from the range check tells mpfr_subnormalize which way the value was already
  // rounded, which avoids double rounding. For 1.0 and n = -1075, nearest gives 0 and upward gives
  // 2^-1074.
  mpfr_subnormalize(rounded.v, mpfr_check_range(rounded.v, 0, rnd), rnd);
  const double result = mpfr_get_d(rounded.v, MPFR_RNDN);  // exact: representable
  // The exact value may lie outside binary64's range, so the wide range returns before the
  // comparisons.
  mpfr_set_emin(mpfr_get_emin_min());
  mpfr_set_emax(mpfr_get_emax_max());

  const bool inexact = mpfr_cmp(rounded.v, exact.v) != 0;
  int flags = inexact ? FE_INEXACT : 0;
  // Tested on the exact value: DBL_MAX doubled toward zero yields DBL_MAX, yet still overflows,
  // with errno 0.
  if (mpfr_cmpabs(exact.v, max_normal.v) > 0) flags |= FE_OVERFLOW;
  if (inexact && mpfr_cmpabs(exact.v, min_normal.v) < 0) flags |= FE_UNDERFLOW;

  mpfr_set_emin(emin);
  mpfr_set_emax(emax);
  std::fesetround(caller_mode);
  const bool range_error = std::isinf(result) || result == 0;
  return {std::bit_cast<std::uint64_t>(result), flags, range_error ? ERANGE : 0};
}

}  // namespace ldexp_test
