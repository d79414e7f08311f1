// ldexp-probe: shows what this library's ldexp does with one value, or with a table of the
// notable cases: result, bit pattern, errno and the floating-point flags raised.
#include <strings.h>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cfenv>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "edge_cases.h"
#include "observe.h"
#include "self_test.h"

namespace {

using ldexp_selftest::all_modes;
using ldexp_selftest::RoundingMode;

constexpr const char* usage =
    "usage: ldexp-probe [--round=MODE] [--bits] [--] VALUE EXP\n"
    "       ldexp-probe                 a table of notable cases\n"
    "       ldexp-probe --self-test [--quick]\n"
    "                                   every case against the exact reference, all modes\n"
    "       ldexp-probe -h | --help     this text\n"
    "       ldexp-probe -V | --version  the version, and the library file ldexp came from\n"
    "                                   (ldexp-probe-static: built in)\n"
    "Prints ldexp(VALUE, EXP) in rounding mode MODE (nearest, down, up or zero, in any\n"
    "case; default nearest): the result, its bit pattern, errno and the floating-point\n"
    "flags raised. VALUE is a number as strtod reads it (1.5, -0x1p-1074, -0, inf, nan),\n"
    "or snan for a signalling NaN; a number that is not a double is read as the nearest\n"
    "one, with a note on stderr. With --bits, VALUE is the 64-bit pattern in hex\n"
    "(7ff4000000000001).\n"
    "EXP is a decimal int.\n"
    "An argument that starts with '-' and then a digit, '.', \"inf\", \"nan\" or \"snan\" is a\n"
    "number, not an option (ldexp-probe -1.5 -3); after \"--\" every argument is one.\n"
    "--self-test: result bits, flags and errno of every case, in all four rounding modes;\n"
    "--quick checks a hundredth of the random cases and the deciding double-rounding traps\n"
    "(everything else in full).\n"
    "Exit status: 0 done (self-test: every case matched), 1 the output could not be written\n"
    "or the self-test found a mismatch, 2 bad usage, 3 (32-bit PowerPC) this core has no\n"
    "floating-point unit. Operands after --help or --version are ignored.\n";

// Bytes outside printable ASCII are escaped, so a refusal stays one line whatever it quotes.
void put_quoted(const char* s) {
  std::fputc('\'', stderr);
  for (; *s != '\0'; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (c == '\\' || c == '\'')
      std::fprintf(stderr, "\\%c", c);
    else if (c == '\n')
      std::fputs("\\n", stderr);
    else if (c == '\t')
      std::fputs("\\t", stderr);
    else if (c < 0x20 || c > 0x7e)
      std::fprintf(stderr, "\\x%02x", c);
    else
      std::fputc(c, stderr);
  }
  std::fputc('\'', stderr);
}

// "ldexp-probe: <before>'<arg>'<after>", exit status 2.
int refuse(const char* before, const char* arg = nullptr, const char* after = "") {
  std::fprintf(stderr, "ldexp-probe: %s", before);
  if (arg != nullptr) put_quoted(arg);
  std::fprintf(stderr, "%s\n", after);
  return 2;
}

constexpr std::uint64_t sign_bit = std::uint64_t{1} << 63;
// What snan reads as: the quiet bit clear, the one below it set.
constexpr std::uint64_t signalling_nan = 0x7ff4000000000000;

// "hex (decimal)". Values travel as their bits: on i386 a double that passes through an x87
// register on the way (an argument, a return) comes out of it with a signalling NaN quieted.
void put_number(std::FILE* to, std::uint64_t bits) {
  if (ldexp_selftest::is_signalling_nan(bits)) {  // printf spells every NaN "nan"
    const char* spelled = (bits & sign_bit) != 0 ? "-snan" : "snan";
    std::fprintf(to, "%s (%s)", spelled, spelled);
  } else {
    const double x = std::bit_cast<double>(bits);
    std::fprintf(to, "%a (%.17g)", x, x);
  }
}

void print_number(const char* name, std::uint64_t bits) {
  std::printf("%s=", name);
  put_number(stdout, bits);
}

#ifdef LDEXP_PROBE_BUILT_IN
constexpr const char* program = "ldexp-probe-static";
#else
constexpr const char* program = "ldexp-probe";
#endif

void probe(const RoundingMode& mode, std::uint64_t value, int exp) {
  const ldexp_selftest::Outcome o = ldexp_selftest::call_ldexp(value, exp, mode.fe);
  std::printf("round=%s ", mode.name);
  print_number("value", value);
  std::printf(" exp=%d ", exp);
  print_number("result", o.bits);
  std::printf(" bits=%016llx errno=%s flags=%s\n", static_cast<unsigned long long>(o.bits),
              o.err == 0        ? "0"
              : o.err == ERANGE ? "ERANGE"
                                : std::strerror(o.err),
              ldexp_selftest::flag_names(o.flags).c_str());
}

void table() {
  if (ldexp_selftest::ldexp_built_in()) {
    std::puts("notable cases of the ldexp built in (libldexp.a):");
  } else {
    const char* file = ldexp_selftest::ldexp_file();
    std::printf("notable cases of the ldexp in %s:\n", file != nullptr ? file : "(unknown)");
  }
  // Each edge case (selftest/edge_cases.tsv) once, in the first rounding mode it holds in.
  for (const ldexp_edge_cases::EdgeCase& c : ldexp_edge_cases::edge_cases) {
    std::size_t mode = 0;
    while (mode < 3 && (c.modes & (1U << mode)) == 0) ++mode;
    probe(ldexp_selftest::all_modes[mode], std::bit_cast<std::uint64_t>(c.value), c.exp);
  }
}

bool is_space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool starts_with_word(const char* s, const char* word) {
  return strncasecmp(s, word, std::strlen(word)) == 0;
}

// -1.5, -.5, -inf, -nan and -snan are values; other arguments that start with '-' are options.
bool is_negative_number(const char* a) {
  return a[0] == '-' && (std::isdigit(static_cast<unsigned char>(a[1])) != 0 || a[1] == '.' ||
                         starts_with_word(a + 1, "inf") || starts_with_word(a + 1, "nan") ||
                         starts_with_word(a + 1, "snan"));
}

// The double s reads as when strtod rounds in the given mode.
std::uint64_t read_rounding(int fe_mode, const char* s) {
  std::fesetround(fe_mode);
  const double x = std::strtod(s, nullptr);
  std::fesetround(FE_TONEAREST);
  return std::bit_cast<std::uint64_t>(x);
}

// Whether s, which strtod reads whole, is a number that is not a double. The number lies
// between what it reads as rounded down and rounded up, and they agree only if it is one;
// past the largest finite double, rounding up gives inf. Where arithmetic cannot round down
// and up (soft float), strtod cannot either, and nothing is claimed.
bool strtod_rounds(const char* s) {
  for (const int fe_mode : {FE_DOWNWARD, FE_UPWARD}) {
    const bool rounds_so =
        std::fesetround(fe_mode) == 0 && ldexp_selftest::current_rounding_mode() == fe_mode;
    std::fesetround(FE_TONEAREST);
    if (!rounds_so) return false;
  }
  return read_rounding(FE_DOWNWARD, s) != read_rounding(FE_UPWARD, s);
}

// Refuses (returns 2) unless s is VALUE; 0 when it is.
int parse_value(const char* s, bool as_bits, std::uint64_t& out) {
  if (*s == '\0') return refuse("VALUE is empty");
  if (is_space(s[0]) || is_space(s[std::strlen(s) - 1]))
    return refuse("VALUE ", s, " has leading or trailing whitespace");
  char* end = nullptr;
  if (as_bits) {
    const char* digits = (s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) ? s + 2 : s;
    const std::size_t n = std::strspn(digits, "0123456789abcdefABCDEF");
    if (n == 0 || n > 16 || digits[n] != '\0') return refuse("VALUE ", s, " is not a 64-bit hex pattern");
    out = static_cast<std::uint64_t>(std::strtoull(digits, &end, 16));
    return 0;
  }
  // printf has no spelling for a signalling NaN, nor strtod a reading; the probe's own is this.
  if (const char* word = (*s == '-' || *s == '+') ? s + 1 : s; strcasecmp(word, "snan") == 0) {
    out = signalling_nan | (*s == '-' ? sign_bit : 0);
    return 0;
  }
  errno = 0;
  const double value = std::strtod(s, &end);
  if (*end != '\0') return refuse("VALUE ", s, " is not a number");
  // A number too small for a double reads as the zero (or subnormal) nearest to it, which the
  // output shows; only a finite number that strtod made infinite is not what was written.
  if (errno == ERANGE && std::isinf(value))
    return refuse("VALUE ", s, " is out of range for a double (write inf for an infinity)");
  out = std::bit_cast<std::uint64_t>(value);
  // The point of the probe is the boundary cases: say when the one asked about is not the one
  // called with. The result line still follows, the status unchanged.
  if (strtod_rounds(s)) {
    std::fputs("ldexp-probe: note: VALUE ", stderr);
    put_quoted(s);
    std::fputs(" is not a double; read as the nearest one, ", stderr);
    put_number(stderr, out);
    std::fprintf(stderr, " bits=%016llx\n", static_cast<unsigned long long>(out));
  }
  return 0;
}

int parse_exp(const char* s, int& out) {
  if (*s == '\0') return refuse("EXP is empty");
  if (is_space(s[0]) || is_space(s[std::strlen(s) - 1]))
    return refuse("EXP ", s, " has leading or trailing whitespace");
  const char* digits = (*s == '-' || *s == '+') ? s + 1 : s;
  if (*digits == '\0' || digits[std::strspn(digits, "0123456789")] != '\0')
    return refuse("EXP ", s, " is not a decimal int");
  errno = 0;
  const long v = std::strtol(s, nullptr, 10);
  if (errno == ERANGE || v < INT_MIN || v > INT_MAX) return refuse("EXP ", s, " is out of range for int");
  out = static_cast<int>(v);
  return 0;
}

// Everything written goes to stdout; a write that failed (a full disk, a closed pipe) is an error.
int finish() {
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return 0;
  std::fprintf(stderr, "ldexp-probe: cannot write the output: %s\n", std::strerror(errno));
  return 1;
}

// The version, and the library file the probe's ldexp came from: the name the dynamic linker
// found, and the file that name resolves to; or that it is built in.
void print_version() {
  std::printf("%s (libldexp) %s\n", program, LDEXP_VERSION);
  if (ldexp_selftest::ldexp_built_in()) {
    std::puts("ldexp: built in (libldexp.a), no shared library is looked up");
    return;
  }
  const char* file = ldexp_selftest::ldexp_file();
  char* real = file != nullptr ? realpath(file, nullptr) : nullptr;
  std::printf("ldexp: %s -> %s\n", file != nullptr ? file : "(unknown)",
              real != nullptr ? real : "(unknown)");
  std::free(real);
}

struct Command {
  const RoundingMode* mode = &all_modes[0];
  bool mode_given = false;
  bool as_bits = false;
  bool help = false;
  bool version = false;
  bool self_test = false;
  bool quick = false;
  const char* positional[2] = {nullptr, nullptr};
  int count = 0;
  const char* extra = nullptr;  // the first argument past VALUE EXP
};

// Reads every option before acting on any, so their order never matters.
int parse_command(int argc, char** argv, Command& cmd) {
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    const char* a = argv[i];
    if (!options_done && a[0] == '-' && a[1] != '\0' && !is_negative_number(a)) {
      if (std::strcmp(a, "--") == 0) {
        options_done = true;
      } else if (std::strcmp(a, "--help") == 0 || std::strcmp(a, "-h") == 0) {
        cmd.help = true;
      } else if (std::strcmp(a, "--version") == 0 || std::strcmp(a, "-V") == 0) {
        cmd.version = true;
      } else if (std::strcmp(a, "--self-test") == 0) {
        cmd.self_test = true;
      } else if (std::strcmp(a, "--quick") == 0) {
        cmd.quick = true;
      } else if (std::strcmp(a, "--bits") == 0) {
        cmd.as_bits = true;
      } else if (std::strncmp(a, "--round=", 8) == 0) {
        cmd.mode = nullptr;
        cmd.mode_given = true;
        for (const RoundingMode& m : all_modes)  // in any case, as the value keywords are
          if (strcasecmp(a + 8, m.name) == 0) cmd.mode = &m;
        if (cmd.mode == nullptr)
          return refuse("unknown rounding mode ", a + 8, " (nearest, down, up or zero)");
      } else if (std::strcmp(a, "--round") == 0) {
        return refuse("option '--round' needs a mode: --round=nearest|down|up|zero");
      } else {
        return refuse("unknown option ", a, " (see --help)");
      }
      continue;
    }
    if (cmd.count == 2) {
      if (cmd.extra == nullptr) cmd.extra = a;
      continue;
    }
    cmd.positional[cmd.count++] = a;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Command cmd;
  if (const int status = parse_command(argc, argv, cmd); status != 0) return status;
  if (cmd.help) {
    std::fputs(usage, stdout);
    return finish();
  }
  if (cmd.version) {
    print_version();
    return finish();
  }
  if (cmd.quick && !cmd.self_test) return refuse("--quick goes only with --self-test");
  if (cmd.self_test) {
    if (cmd.count != 0) return refuse("--self-test takes no VALUE or EXP, got ", cmd.positional[0]);
    if (cmd.as_bits || cmd.mode_given)
      return refuse("--self-test runs every mode and takes no --round or --bits");
    const int status = ldexp_selftest::run_self_test(cmd.quick);
    const int written = finish();
    return written != 0 ? written : status;
  }
  if (argc == 1) {
    table();
    return finish();
  }
  if (cmd.extra != nullptr) return refuse("too many arguments at ", cmd.extra);
  if (cmd.count < 2) return refuse(cmd.count == 0 ? "missing VALUE and EXP" : "missing EXP");

  std::uint64_t value = 0;
  int exp = 0;
  if (const int status = parse_value(cmd.positional[0], cmd.as_bits, value); status != 0) return status;
  if (const int status = parse_exp(cmd.positional[1], exp); status != 0) return status;
  probe(*cmd.mode, value, exp);
  return finish();
}
