#include <errno.h>

// The errno accessor of a C library that names it otherwise than glibc: the address of the
// calling thread's errno (the host's own, so that a program reading errno sees what the
// library stored through it).
int* ___errno(void);

int* ___errno(void) { return &errno; }
