// On 32-bit PowerPC, a core without the classic floating-point unit (the SPE cores e500v1 and
// e500v2, the 405) traps the first floating-point instruction, and the probe would die of
// SIGILL with a core dump. It stops with one line instead, before any such instruction runs:
// from the executable's preinit array, ahead of every constructor, in code that touches no
// floating point. A kernel that emulates the unit (CONFIG_MATH_EMULATION) runs the
// instruction tried below, and the probe carries on.
#if defined(__powerpc__) && !defined(__powerpc64__)

#include <asm/cputable.h>  // PPC_FEATURE_HAS_FPU
#include <signal.h>
#include <sys/auxv.h>
#include <unistd.h>

namespace {

// The exit status, as the usage text and the manual page give it.
constexpr int no_fpu_status = 3;
constexpr char no_fpu[] =
    "ldexp-probe: this core has no classic PowerPC floating-point unit (FPU), which libldexp is "
    "built for (SPE cores such as the e500v1 and e500v2 have none, nor has the 405); cores with one: "
    "603e, 604, 750 (G3), 7400 and 7450 (G4), e300c1/c3/c4, e500mc, e600\n";

void no_fpu_exit(int) {
  // The status says why, whatever the write does.
  [[maybe_unused]] const ssize_t written = write(STDERR_FILENO, no_fpu, sizeof no_fpu - 1);
  _exit(no_fpu_status);
}

void check_fpu(int, char**, char**) {
  if ((getauxval(AT_HWCAP) & PPC_FEATURE_HAS_FPU) != 0) return;
  struct sigaction on_sigill {};
  struct sigaction before {};
  on_sigill.sa_handler = no_fpu_exit;
  sigaction(SIGILL, &on_sigill, &before);
  asm volatile("fmr 0,0" ::: "fr0");  // traps unless the kernel emulates the unit
  sigaction(SIGILL, &before, nullptr);
}

[[gnu::used, gnu::section(".preinit_array")]] void (*const run_check_fpu)(int, char**, char**) = check_fpu;

}  // namespace

#endif
