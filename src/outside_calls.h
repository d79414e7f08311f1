#ifndef LDEXP_SRC_OUTSIDE_CALLS_H
#define LDEXP_SRC_OUTSIDE_CALLS_H

// The seam: the routine's only calls out of itself. They bind at link time: to the platform's
// C library where it has them (LDEXP_PLATFORM_LIBRARIES), otherwise to this library's own,
// hidden, which src/CMakeLists.txt picks per target (docs/design.md, the binding seam, lists
// the files).

#define LDEXP_SYMBOL_STRING(name) #name
#define LDEXP_SYMBOL(name) LDEXP_SYMBOL_STRING(name)
#if LDEXP_OWN_SCALBN
#define LDEXP_SCALBN_BINDING [[gnu::visibility("hidden")]]
#define LDEXP_SCALBN_SYMBOL
#else
#define LDEXP_SCALBN_BINDING
// The platform's, under the name the build found it by (LDEXP_PLATFORM_SCALBN).
#if defined(LDEXP_PLATFORM_SCALBN)
#define LDEXP_SCALBN_SYMBOL __asm__(LDEXP_SYMBOL(LDEXP_PLATFORM_SCALBN))
#else
#define LDEXP_SCALBN_SYMBOL
#endif
#endif

#if LDEXP_OWN_ERRNO
#define LDEXP_ERRNO_BINDING [[gnu::visibility("hidden")]]
#else
#define LDEXP_ERRNO_BINDING
#endif

extern "C" {
// value * 2^exp, rounded once in the current rounding mode, with the IEC 60559 flags.
// ldexp calls it only for a finite, nonzero value, and this library's own _scalbn takes
// nothing else: zeros, infinities and NaNs are not its business.
LDEXP_SCALBN_BINDING double _scalbn(double value, int exp) noexcept LDEXP_SCALBN_SYMBOL;
// Address of the calling thread's errno.
LDEXP_ERRNO_BINDING int* __errno() noexcept;
}

#endif
