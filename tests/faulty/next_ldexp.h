/* The ldexp a faulty fixture wraps: the next one after the fixture in the search order, which
   must be libldexp's. Anything else would make the fixture prove nothing. */
#ifndef LDEXP_TESTS_FAULTY_NEXT_LDEXP_H
#define LDEXP_TESTS_FAULTY_NEXT_LDEXP_H

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef double ldexp_type(double, int);

static ldexp_type* next_ldexp(void) {
  static ldexp_type* next;
  if (next == NULL) {
    void* sym = dlsym(RTLD_NEXT, "ldexp");
    Dl_info info;
    if (sym == NULL || dladdr(sym, &info) == 0 || info.dli_fname == NULL ||
        strstr(info.dli_fname, "libldexp.so") == NULL) {
      fprintf(stderr, "faulty fixture: the next ldexp is not libldexp's\n");
      abort();
    }
    *(void**)&next = sym;
  }
  return next;
}

#endif
