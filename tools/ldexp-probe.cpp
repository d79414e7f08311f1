// ldexp-probe: shows what this library's ldexp does with one value, or with a table of the
// notable cases: result, bit pattern, errno and the floating-point flags raised.
#include <bit>
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ldexp.h"
#include "self_test.h"

namespace {

double (*volatile ldexp_fn)(double, int) = &ldexp;

struct Mode {
  const char* name;
  int fe;
};
constexpr Mode modes[] = {
    {"nearest", FE_TONEAREST}, {"down", FE_DOWNWARD}, {"up", FE_UPWARD}, {"zero", FE_TOWARDZERO}};

struct Flag {
  const char* name;
  int fe;
};
constexpr Flag flags[] = {
    {"overflow", FE_OVERFLOW}, {"underflow", FE_UNDERFLOW}, {"inexact", FE_INEXACT}, {"invalid", FE_INVALID}};

constexpr const char* usage =
    "usage: ldexp-probe [--round=nearest|down|up|zero] [--bits] [--] VALUE EXP\n"
    "       ldexp-probe            (table of notable cases)\n"
    "       ldexp-probe --self-test [--quick]   (every case against the exact reference)\n"
    "VALUE is any number strtod reads (1.5, 0x1p-1074, -0, inf, nan); with --bits, the\n"
    "value's 64-bit pattern in hex. EXP is a decimal int.\n";

int fail(const char* what, const char* arg) {
  if (arg != nullptr)
    std::fprintf(stderr, "ldexp-probe: %s '%s'\n", what, arg);
  else
    std::fprintf(stderr, "ldexp-probe: %s\n", what);
  return 2;
}

void probe(const Mode& mode, double value, int exp) {
  errno = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  std::fesetround(mode.fe);
  const double result = ldexp_fn(value, exp);
  const int raised = std::fetestexcept(FE_ALL_EXCEPT);
  const int err = errno;
  std::fesetround(FE_TONEAREST);

  std::string flag_text;
  for (const Flag& f : flags) {
    if ((raised & f.fe) == 0) continue;
    if (!flag_text.empty()) flag_text += ',';
    flag_text += f.name;
  }
  std::printf("round=%s value=%a (%.17g) exp=%d result=%a (%.17g) bits=%016llx errno=%s flags=%s\n",
              mode.name, value, value, exp, result, result,
              static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(result)),
              err == 0        ? "0"
              : err == ERANGE ? "ERANGE"
                              : std::strerror(err),
              flag_text.empty() ? "none" : flag_text.c_str());
}

void table() {
  const double nan_value = std::bit_cast<double>(std::uint64_t{0x7ff8000000000000});
  struct Case {
    const Mode& mode;
    double value;
    int exp;
  };
  const Mode& nearest = modes[0];
  const Case cases[] = {
      {nearest, 0.0, 5},       {nearest, -0.0, -5},    {nearest, HUGE_VAL, -1}, {nearest, -HUGE_VAL, 7},
      {nearest, nan_value, 3}, {nearest, 1.5, 4},      {nearest, DBL_MAX, 0},   {nearest, DBL_MAX, 1},
      {nearest, 0x1p-1074, 0}, {nearest, 1.0, 1024},   {nearest, -1.0, 1024},   {nearest, 1.0, -1074},
      {nearest, 1.0, -1076},   {nearest, -1.0, -1076}, {nearest, 3.0, INT_MIN}, {nearest, 3.0, INT_MAX},
      {modes[3], DBL_MAX, 1},  {modes[2], 1.0, -1076},
  };
  for (const Case& c : cases) probe(c.mode, c.value, c.exp);
}

bool parse_value(const char* s, bool as_bits, double& out) {
  if (*s == '\0') return false;
  char* end = nullptr;
  if (as_bits) {
    const char* digits = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? s + 2 : s;
    const std::size_t n = std::strspn(digits, "0123456789abcdefABCDEF");
    if (n == 0 || n > 16 || digits[n] != '\0') return false;
    out = std::bit_cast<double>(static_cast<std::uint64_t>(std::strtoull(digits, &end, 16)));
    return true;
  }
  out = std::strtod(s, &end);
  return *end == '\0';
}

bool parse_exp(const char* s, int& out) {
  const char* digits = (*s == '-' || *s == '+') ? s + 1 : s;
  if (*digits < '0' || *digits > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(s, &end, 10);
  if (*end != '\0' || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) {
    table();
    return 0;
  }
  bool self_test = false;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    self_test = self_test || std::strcmp(argv[i], "--self-test") == 0;
    quick = quick || std::strcmp(argv[i], "--quick") == 0;
  }
  if (self_test || quick) {
    if (!self_test) return fail("--quick goes only with --self-test", nullptr);
    if (argc != (quick ? 3 : 2)) return fail("--self-test takes no arguments but --quick", nullptr);
    return ldexp_check::run_self_test(quick);
  }
  const Mode* mode = &modes[0];
  bool as_bits = false;
  const char* positional[2] = {nullptr, nullptr};
  int count = 0;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options_done && std::strncmp(a, "--", 2) == 0) {
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(a, "--help") == 0) {
        std::fputs(usage, stdout);
        return 0;
      } else if (std::strcmp(a, "--bits") == 0) {
        as_bits = true;
      } else if (std::strncmp(a, "--round=", 8) == 0) {
        mode = nullptr;
        for (const Mode& m : modes)
          if (std::strcmp(a + 8, m.name) == 0) mode = &m;
        if (mode == nullptr) return fail("unknown rounding mode", a + 8);
      } else {
        return fail("unknown option", a);
      }
      continue;
    }
    if (count == 2) return fail("too many arguments at", a);
    positional[count++] = a;
  }
  if (count < 2) return fail(count == 0 ? "missing VALUE and EXP" : "missing EXP", nullptr);

  double value = 0;
  int exp = 0;
  if (!parse_value(positional[0], as_bits, value))
    return fail(as_bits ? "not a 64-bit hex pattern" : "not a number", positional[0]);
  if (!parse_exp(positional[1], exp)) return fail("not a decimal int", positional[1]);
  probe(*mode, value, exp);
  return 0;
}
