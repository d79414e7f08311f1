/* Tells which file the program's ldexp resolves to, and, only when it is libldexp's,
 * calls it once. Argument: "ours" or "theirs", the answer expected. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  double (*volatile fn)(double, int) = &ldexp;
  Dl_info info;
  if (dladdr((void*)fn, &info) == 0 || info.dli_fname == NULL) {
    fprintf(stderr, "dladdr cannot place ldexp\n");
    return 1;
  }
  const int ours = strstr(info.dli_fname, "libldexp.so") != NULL;
  const int want_ours = argc > 1 && strcmp(argv[1], "ours") == 0;
  printf("ldexp resolves to %s\n", info.dli_fname);
  if (ours != want_ours) return 1;
  if (!ours) return 0; /* the platform's is never run */
  errno = 0;
  const double r = fn(1.0, 1024);
  if (!isinf(r) || errno != ERANGE) {
    fprintf(stderr, "ldexp(1, 1024) misbehaved\n");
    return 1;
  }
  return 0;
}
