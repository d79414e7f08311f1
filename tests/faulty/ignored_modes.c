/* A fesetround that takes every mode and sets none, as a broken C library or emulator would:
   on a hard-float build the self-test must fail the modes it cannot check, not skip them. */
#include <fenv.h>

int fesetround(int mode) {
  (void)mode;
  return 0;
}
