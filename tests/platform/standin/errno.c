/*
 * Hands out the address of the C library's errno, so stores made through __errno show up in errno.
 */
#include <errno.h>

int* __errno(void);

int* __errno(void) { return &errno; }
