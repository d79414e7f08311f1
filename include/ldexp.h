/* ldexp: value multiplied by two raised to an integral power.
 *
 * Returns value * 2^exp, rounded once in the current rounding mode. Zeros, infinities and
 * NaNs come back unchanged. A finite, nonzero value whose result overflows to an infinity
 * or underflows to a zero sets errno to ERANGE; errno is otherwise left alone.
 *
 * The declaration matches the C library's, so this header may be included before or after
 * <math.h> or <cmath>. Its parameters are unnamed so that no name of the caller's, nor
 * <math.h>'s exp, is shadowed.
 */
#ifndef LDEXP_H
#define LDEXP_H

#ifdef __cplusplus
extern "C" {
#endif

/* After <math.h>, this declaration repeats the C library's on purpose. */
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wredundant-decls"
#endif

#if defined(__cplusplus) && __cplusplus >= 201103L
double ldexp(double, int) noexcept;  // NOLINT(readability-named-parameter)
#elif defined(__cplusplus)
double ldexp(double, int) throw();
#else
double ldexp(double, int);
#endif

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

#ifdef __cplusplus
}
#endif

#endif /* LDEXP_H */
