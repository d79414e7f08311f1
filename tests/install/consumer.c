/* Uses the installed ldexp as a client would, and checks it is the installed one:
 * argument: the directory the library must come from. It calls into the C library's math
 * too, so it links only if the math library comes along with ldexp's flags. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <ldexp.h>

int main(int argc, char** argv) {
  double (*volatile fn)(double, int) = &ldexp;
  double (*volatile next)(double, double) = &nextafter;
  Dl_info info;
  if (argc != 2 || dladdr((void*)fn, &info) == 0 || info.dli_fname == NULL ||
      strstr(info.dli_fname, argv[1]) != info.dli_fname) {
    fprintf(stderr, "ldexp does not come from %s\n", argc == 2 ? argv[1] : "?");
    return 1;
  }
  errno = 0;
  if (fn(3.0, 4) != 48.0 || errno != 0) return 1;
  if (!isinf(fn(1.0, 1024)) || errno != ERANGE) return 1;
  if (next(1.0, 2.0) != 1.0 + 0x1p-52) return 1;
  printf("ok: ldexp from %s\n", info.dli_fname);
  return 0;
}
