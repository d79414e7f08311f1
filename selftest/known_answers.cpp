// ldexp-known-answers: the build's run of each libldexp.so.1 it links. Loads the library
// with dlopen, fails if loading it changed the floating-point environment (a constructor of
// the file or of a library it needs setting flush-to-zero, denormals-are-zero, the rounding
// mode or the trap enables for every process that loads it), checks that the ldexp found is
// that file's, then runs the edge cases and the deciding double-rounding traps in every
// rounding mode against the self-test's exact reference.
// usage: ldexp-known-answers LIBRARY    exit 0 all matched, 1 a difference, 2 bad usage
#include <dlfcn.h>
#include <algorithm>
#include <bit>
#include <cfenv>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "cases.h"
#include "edge_cases.h"
#include "observe.h"
#include "self_test.h"

namespace {

// The floating-point control and status state, as the hardware holds it where this program
// knows the register, else as <cfenv> shows it.
struct Environment {
  std::uint64_t bits;
  const char* name;
};

Environment environment() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int mxcsr = 0;
  unsigned short control = 0;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  __asm__ volatile("fnstcw %0" : "=m"(control));
  return {std::uint64_t{control} << 32 | mxcsr, "the x87 control word and the MXCSR"};
#elif defined(__powerpc__) && !defined(_SOFT_FLOAT) && !defined(__NO_FPRS__)
  union {
    double d;
    std::uint64_t bits;
  } fpscr{};
  __asm__ volatile("mffs %0" : "=f"(fpscr.d));
  return {fpscr.bits & 0xffffffffu, "the FPSCR"};
#else
  const auto round = static_cast<unsigned>(std::fegetround());
  const auto raised = static_cast<unsigned>(std::fetestexcept(FE_ALL_EXCEPT));
  return {std::uint64_t{round} << 32 | raised, "the rounding mode and the raised flags"};
#endif
}

// What a change of the environment does, in the register's own terms.
void say_what_changed(std::uint64_t before, std::uint64_t after) {
  const std::uint64_t changed = before ^ after;
#if defined(__x86_64__) || defined(__i386__)
  if ((changed & (1u << 15)) != 0)
    std::printf("  MXCSR flush-to-zero %s\n", (after & (1u << 15)) != 0 ? "on" : "off");
  if ((changed & (1u << 6)) != 0)
    std::printf("  MXCSR denormals-are-zero %s\n", (after & (1u << 6)) != 0 ? "on" : "off");
  if ((changed & (3u << 13)) != 0)
    std::printf("  MXCSR rounding control %u\n", static_cast<unsigned>(after >> 13 & 3));
  if ((changed & 0x1f80u) != 0)
    std::printf("  MXCSR exception masks %#x\n", static_cast<unsigned>(after >> 7 & 0x3f));
  if ((changed >> 32) != 0) std::printf("  x87 control word %#x\n", static_cast<unsigned>(after >> 32));
#elif defined(__powerpc__) && !defined(_SOFT_FLOAT) && !defined(__NO_FPRS__)
  if ((changed & 3u) != 0) std::printf("  FPSCR rounding mode (RN) %u\n", static_cast<unsigned>(after & 3));
  if ((changed & 4u) != 0) std::printf("  FPSCR non-IEEE mode (NI) %s\n", (after & 4u) != 0 ? "on" : "off");
  if ((changed & 0xf8u) != 0)
    std::printf("  FPSCR exception enables %#x\n", static_cast<unsigned>(after >> 3 & 0x1f));
#else
  static_cast<void>(changed);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s LIBRARY\n", argv[0]);
    return 2;
  }
  const char* file = argv[1];
  const Environment before = environment();
  void* library = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  const Environment after = environment();
  if (library == nullptr) {
    std::printf("known answers: FAIL, cannot load %s: %s\n", file, dlerror());
    return 1;
  }
  if (after.bits != before.bits) {
    std::printf("known answers: FAIL, loading %s changed %s from %#llx to %#llx:\n", file, before.name,
                static_cast<unsigned long long>(before.bits), static_cast<unsigned long long>(after.bits));
    say_what_changed(before.bits, after.bits);
    std::printf(
        "  a constructor of the file, or of a library it needs, runs in every process that loads it\n");
    return 1;
  }
  void* symbol = dlsym(library, "ldexp");
  Dl_info info{};
  char wanted[PATH_MAX];
  char found[PATH_MAX];
  if (symbol == nullptr || dladdr(symbol, &info) == 0 || info.dli_fname == nullptr ||
      ::realpath(file, wanted) == nullptr || ::realpath(info.dli_fname, found) == nullptr ||
      std::strcmp(wanted, found) != 0) {
    std::printf("known answers: FAIL, the ldexp that %s gives is not that file's (%s)\n", file,
                symbol == nullptr           ? "none"
                : info.dli_fname != nullptr ? info.dli_fname
                                            : "unknown");
    return 1;
  }
  ldexp_selftest::ldexp_fn = reinterpret_cast<double (*)(double, int)>(symbol);

  std::vector<ldexp_selftest::Case> cases(ldexp_edge_cases::edge_case_count);
  std::transform(std::begin(ldexp_edge_cases::edge_cases), std::end(ldexp_edge_cases::edge_cases),
                 cases.begin(), [](const auto& e) {
                   return ldexp_selftest::Case{std::bit_cast<std::uint64_t>(e.value), e.exp};
                 });
  std::printf("known answers of %s: %zu edge cases and the deciding double-rounding traps, every mode\n",
              file, cases.size());
  return ldexp_selftest::run_known_answers(cases);
}
