// libFuzzer harness: any bytes become a value's 64-bit pattern, an int exponent, a rounding
// mode and the flags raised before the call. The call must agree with the exact integer
// reference (and with MPFR where it is built): result bit for bit, flags (those raised before
// included), and errno, which a special value leaves as it was.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "observe.h"
#include "reference.h"
#if LDEXP_HAVE_MPFR
#include "mpfr_oracle.h"
#endif

namespace {

// Big-endian by construction, so an input means the same on every host.
std::uint64_t take(const std::uint8_t* data, int bytes) {
  std::uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | data[i];
  return v;
}

[[noreturn]] void mismatch(const char* oracle, std::uint64_t x, int n, const char* mode,
                           const ldexp_selftest::Outcome& got, const ldexp_selftest::Outcome& want) {
  std::fprintf(stderr, "ldexp(bits %016llx, %d) rounding %s disagrees with %s\n",
               static_cast<unsigned long long>(x), n, mode, oracle);
  std::fprintf(stderr, "  got  bits=%016llx flags=%s errno=%d\n", static_cast<unsigned long long>(got.bits),
               ldexp_selftest::flag_names(got.flags).c_str(), got.err);
  std::fprintf(stderr, "  want bits=%016llx flags=%s errno=%d\n", static_cast<unsigned long long>(want.bits),
               ldexp_selftest::flag_names(want.flags).c_str(), want.err);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace ldexp_selftest;
  if (size < 13) return 0;
  const std::uint64_t x = take(data, 8);
  const int n = static_cast<int>(static_cast<std::uint32_t>(take(data + 8, 4)));
  const RoundingMode& mode = all_modes[data[12] & 3];
  // The bits above the mode pick flags raised before the call: each must stay raised.
  static constexpr int flags[] = {FE_INVALID, FE_DIVBYZERO, FE_OVERFLOW, FE_UNDERFLOW, FE_INEXACT};
  int raised_before = 0;
  for (int i = 0; i < 5; ++i)
    if (((data[12] >> (2 + i)) & 1) != 0) raised_before |= flags[i];

  // A stale errno: it must survive every call but a range error.
  const Outcome got = call_ldexp(x, n, mode.fe, Before{EDOM, raised_before});
  Outcome want = reference_ldexp(x, n, mode.fe);
  if (want.err == 0) want.err = EDOM;
  want.flags |= raised_before;
  if (got != want) mismatch("the integer reference", x, n, mode.name, got, want);
#if LDEXP_HAVE_MPFR
  Outcome exact = ldexp_test::mpfr_ldexp(x, n, mode.fe);
  if (exact.err == 0) exact.err = EDOM;
  exact.flags |= raised_before;
  if (got != exact) mismatch("MPFR", x, n, mode.name, got, exact);
#endif
  return 0;
}
