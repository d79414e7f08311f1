/* Loads a library with dlopen and fails if that changed the floating-point control and status
 * register: the MXCSR and the x87 control word on x86-64, the FPSCR on PowerPC. A constructor
 * such as crtfastmath.o's would turn on flush-to-zero there for the whole process.
 * usage: load_check LIBRARY    exit 0 unchanged, 1 changed or not loaded, 2 bad usage */
#include <dlfcn.h>
#include <stdio.h>

static unsigned long long fp_register(void) {
#if defined(__x86_64__)
  unsigned int mxcsr = 0;
  unsigned short control = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return (unsigned long long)control << 32 | mxcsr;
#elif defined(__powerpc__)
  union {
    double d;
    unsigned long long bits;
  } fpscr;
  __asm__ volatile("mffs %0" : "=f"(fpscr.d));
  return fpscr.bits & 0xffffffffu;
#else
#error "load_check reads the MXCSR (x86-64) or the FPSCR (PowerPC) only"
#endif
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  const unsigned long long before = fp_register();
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  const unsigned long long after = fp_register();
  if (library == NULL) {
    fprintf(stderr, "FAIL: cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  if (after != before) {
    fprintf(stderr, "FAIL: loading %s changed the floating-point register from %#llx to %#llx\n", argv[1],
            before, after);
    return 1;
  }
  printf("ok: loading %s leaves the floating-point register at %#llx\n", argv[1], before);
  return 0;
}
