/* Scales VALUE by 2^EXP with libldexp and says whether the call had a range error. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>

#include <ldexp.h>

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: example VALUE EXP\n");
    return 2;
  }
  double value = strtod(argv[1], NULL);
  int exp = atoi(argv[2]);
  errno = 0; /* ldexp sets errno on a range error and never clears it */
  double result = ldexp(value, exp);
  printf("%a%s\n", result, errno == ERANGE ? " (range error)" : "");
  return 0;
}
