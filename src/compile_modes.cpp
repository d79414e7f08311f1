// Compiled as the library's sources are, with their options, through whatever launcher,
// wrapper, specs file or forced include the build's compiler has, and linked into nothing:
// it fails the build, naming the mode, where the compiler says it compiles in one that
// changes results or the target. The library's options undo these where a flag of the
// command line asks for them; what comes after those options, or from a specs file or a
// pragma of a forced include, shows only here.
#include <limits>

#if defined(__FAST_MATH__)
#error \
    "__FAST_MATH__: the compiler compiles libldexp with -ffast-math's transformations (a launcher, wrapper, specs file or forced #pragma GCC optimize brings them after the library's -fno-fast-math); see docs/building.md"
#endif
#if defined(__FINITE_MATH_ONLY__) && __FINITE_MATH_ONLY__ != 0
#error \
    "__FINITE_MATH_ONLY__: the compiler assumes no infinity or NaN reaches libldexp (-ffinite-math-only after the library's options, from a launcher, wrapper, specs file or forced pragma); see docs/building.md"
#endif
// Every target but i386's x87 evaluates double arithmetic as double; i386 with SSE2 may too.
#if !defined(__i386__) && defined(__FLT_EVAL_METHOD__) && __FLT_EVAL_METHOD__ != 0
#error \
    "__FLT_EVAL_METHOD__ is not 0: the compiler evaluates double arithmetic wider than double on a target whose own is 0 (-mfpmath=387 or the like), rounding results twice"
#endif
#if defined(__powerpc__) && !defined(__powerpc64__)
#if defined(__SPE__)
#error \
    "__SPE__: the compiler targets the signal processing engine (an e500 core), not the classic floating-point unit libldexp for 32-bit PowerPC is built for"
#endif
#if defined(__NO_FPRS__)
#error \
    "__NO_FPRS__: the compiler passes doubles without the floating-point registers (soft float or an SPE core), not the hard-float ABI libldexp for 32-bit PowerPC is built for"
#endif
#if defined(_SOFT_FLOAT)
#error \
    "_SOFT_FLOAT: the compiler builds soft-float code (-msoft-float), not the classic floating-point unit and hard-float ABI libldexp for 32-bit PowerPC is built for"
#endif
// Set for the e500 cores (-mcpu=8540, 8548), which have no classic floating-point unit.
#if defined(__NO_LWSYNC__)
#error \
    "__NO_LWSYNC__: the compiler targets an e500 core (-mcpu=8540 or 8548), which has no classic floating-point unit; libldexp's code would die of SIGILL there (docs/platforms.md, PowerPC cores)"
#endif
#endif
#if defined(__SOFTFP__) && defined(__ARM_PCS_VFP)
#error "__SOFTFP__ with the hard-float ABI: the compiler builds soft-float code for a hard-float target"
#endif

// No macro tells of -fsingle-precision-constant: the library's own constants, written as it
// writes them, must keep their value (as float 0x1p1023 is infinite and 0x1p-969 zero).
static_assert(
    0x1p1023 < std::numeric_limits<double>::infinity(),
    "0x1p1023 is infinite as written: a flag such as -fsingle-precision-constant makes the library's "
    "unsuffixed constants float");
static_assert(0x1p-969 > 0.0 && 0x1p-1074 > 0.0,
              "0x1p-969 is zero as written: a flag such as -fsingle-precision-constant makes the library's "
              "unsuffixed constants float");
