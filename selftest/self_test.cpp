#include "self_test.h"

#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cases.h"
#include "observe.h"
#include "reference.h"

namespace ldexp_selftest {
namespace {

// Stale before every call, in turn: a range error must overwrite it, anything else must leave
// it. Never a value the library may write, and not always the same one.
constexpr int stale_errnos[] = {EINTR, EILSEQ, 12345};
constexpr long shown_mismatches = 10;
constexpr std::size_t quick_random_count = default_random_count / 100;
constexpr int thread_count = 8;
constexpr int calls_per_thread = 20000;
// The progress line: the clock read every so many cases, the line rewritten at most so often.
constexpr std::size_t progress_stride = 1024;
constexpr double progress_interval = 0.25;  // seconds

double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Floating point in software (armel's libgcc): rounding modes and flags may not be there to
// see. Everywhere else they are the hardware's, and a mode that does not take is a fault.
#if defined(__SOFTFP__) || defined(_SOFT_FLOAT) || defined(__mips_soft_float) || \
    defined(__riscv_float_abi_soft)
constexpr bool soft_float = true;
#else
constexpr bool soft_float = false;
#endif

// What fesetround and then arithmetic do with a mode.
enum class ModeTaken { rounds, refused, ignored };

// What this platform lets a caller see, found by trying it: the modes its arithmetic rounds
// in, the flags its arithmetic raises where fetestexcept sees them (a soft-float C library,
// as on armel, may have neither), and what its calling convention does to a signalling NaN.
struct Platform {
  ModeTaken modes[std::size(all_modes)];
  int shown_flags;
  bool quiets_signalling_nans;

  [[nodiscard]] bool rounds_in(int fe_mode) const { return modes[mode_index(fe_mode)] == ModeTaken::rounds; }

  // A signalling NaN comes back quieted with invalid raised where the convention quiets it;
  // flags the platform cannot show are left out on both sides.
  void limit(std::uint64_t x, Outcome& got, Outcome& want) const {
    if (quiets_signalling_nans && is_signalling_nan(x))
      want = {x | quiet_nan_bit, want.flags | FE_INVALID, want.err};
    got.flags &= shown_flags;
    want.flags &= shown_flags;
  }
};

// Whether fesetround takes and arithmetic then rounds that way. A soft-float C library's
// fesetround may succeed, setting a register that its arithmetic never reads.
ModeTaken mode_taken(int fe_mode) {
  ModeTaken taken = ModeTaken::refused;
  if (std::fesetround(fe_mode) == 0)
    taken = current_rounding_mode() == fe_mode ? ModeTaken::rounds : ModeTaken::ignored;
  std::fesetround(FE_TONEAREST);
  return taken;
}

// The flags that one operation known to raise each of them does raise, as fetestexcept sees it.
int shown_flags() {
  static volatile double zero = 0.0;
  static volatile double one = 1.0;
  static volatile double small = DBL_MIN;
  static volatile double big = DBL_MAX;
  static volatile double infinity = INFINITY;
  const auto raises = [](auto operation, int flag) {
    std::feclearexcept(FE_ALL_EXCEPT);
    const volatile double result = operation();
    static_cast<void>(result);
    return std::fetestexcept(flag) == flag ? flag : 0;
  };
  const int shown =
      raises([] { return zero * infinity; }, FE_INVALID) | raises([] { return one / zero; }, FE_DIVBYZERO) |
      raises([] { return big * big; }, FE_OVERFLOW) | raises([] { return small * small; }, FE_UNDERFLOW) |
      raises([] { return one + small; }, FE_INEXACT);
  std::feclearexcept(FE_ALL_EXCEPT);
  return shown;
}

[[gnu::noinline]] double returned(double x) { return x; }
double (*volatile returned_fn)(double) = &returned;

// Whether a signalling NaN passed to a function and returned by it comes back quieted: i386
// returns a double in an x87 register, and loading a signalling NaN there quiets it.
bool quiets_signalling_nans() {
  constexpr std::uint64_t signalling = 0x7ff4000000000001;
  const std::uint64_t back = std::bit_cast<std::uint64_t>(returned_fn(std::bit_cast<double>(signalling)));
  std::feclearexcept(FE_ALL_EXCEPT);
  return back == (signalling | quiet_nan_bit);
}

Platform this_platform() {
  Platform p{};
  for (const RoundingMode& m : all_modes) p.modes[mode_index(m.fe)] = mode_taken(m.fe);
  p.shown_flags = shown_flags();
  p.quiets_signalling_nans = quiets_signalling_nans();
  return p;
}

// The flags this platform kept from being checked, and what is expected of signalling NaNs.
void say_what_was_not_checked(const Platform& p) {
  if (p.shown_flags != watched_flags)
    std::printf(
        "not checked here: the flags %s (this platform's arithmetic raises none that fetestexcept sees)\n",
        flag_names(watched_flags & ~p.shown_flags).c_str());
  if (p.quiets_signalling_nans)
    std::printf(
        "signalling NaNs expected back quieted, payload kept, invalid raised: a function returns them so "
        "here "
        "(i386 returns a double in an x87 register)\n");
}

class Checker {
 public:
  Checker(bool progress, const Platform& platform) : progress_(progress), platform_(platform) {}

  // Every case of every group in one rounding mode; returns the mismatches among them.
  long run(const char* what, std::initializer_list<const std::vector<Case>*> groups, int fe_mode,
           int flags_before = 0) {
    std::size_t total = 0;
    for (const auto* g : groups) total += g->size();
    const long before = mismatches_;
    begin(fe_mode, total, what, flags_before);
    for (const auto* g : groups) check_all(*g, fe_mode, flags_before);
    end();
    return mismatches_ - before;
  }

  // A run in parts: begin with the count of cases to come, check them, end. The progress line
  // names the mode, what is run if not the cases themselves, and the flags raised before: a
  // run of the same cases again says which one it is.
  void begin(int fe_mode, std::size_t total, const char* what = nullptr, int flags_before = 0) {
    label_ = mode_name(fe_mode);
    if (what != nullptr) (label_ += ", ") += what;
    if (flags_before == watched_flags)
      label_ += ", all five flags raised before";
    else if (flags_before != 0)
      (label_ += ", ") += flag_names(flags_before) + " raised before";
    total_ = total;
    done_ = 0;
  }
  void check_all(const std::vector<Case>& cases, int fe_mode, int flags_before = 0) {
    for (const Case& c : cases) {
      if (progress_ && done_ % progress_stride == 0) show_progress();
      check(c, fe_mode, flags_before);
      ++done_;
    }
  }
  void end() { clear_progress(); }

  long extra_checks(long checks, long wrong) {
    checked_ += checks;
    mismatches_ += wrong;
    return wrong;
  }

  [[nodiscard]] long checked() const { return checked_; }
  [[nodiscard]] long mismatches() const { return mismatches_; }

 private:
  void check(const Case& c, int fe_mode, int flags_before) {
    const int stale = stale_errnos[checked_ % std::size(stale_errnos)];
    Outcome want = reference_ldexp(c.x, c.n, fe_mode);
    if (want.err == 0) want.err = stale;
    want.flags |= flags_before;  // none may be cleared
    int mode_after = fe_mode;
    Outcome got = call_ldexp(c.x, c.n, fe_mode, Before{stale, flags_before}, &mode_after);
    platform_.limit(c.x, got, want);
    ++checked_;
    if (got == want && mode_after == fe_mode) return;
    if (mismatches_++ < shown_mismatches) show(c, fe_mode, flags_before, got, mode_after, want);
  }

  void show(const Case& c, int fe_mode, int flags_before, const Outcome& got, int mode_after,
            const Outcome& want) {
    clear_progress();
    std::printf("mismatch: ldexp(%a, %d) round=%s [value bits %016llx]", std::bit_cast<double>(c.x), c.n,
                mode_name(fe_mode), static_cast<unsigned long long>(c.x));
    if (flags_before != 0) std::printf(" flags before=%s", flag_names(flags_before).c_str());
    std::printf("\n");
    const auto line = [](const char* who, const Outcome& o) {
      std::printf("  %s %a [%016llx] flags=%s errno=%s", who, std::bit_cast<double>(o.bits),
                  static_cast<unsigned long long>(o.bits), flag_names(o.flags).c_str(),
                  errno_name(o.err).c_str());
    };
    line("got ", got);
    if (mode_after != fe_mode) std::printf(" and left the rounding mode %s", mode_name(mode_after));
    std::printf("\n");
    line("want", want);
    std::printf("\n");
    if (mismatches_ == shown_mismatches) std::printf("(further mismatches are counted, not shown)\n");
  }

  // Rewritten at most a few times a second, however fast the cases go: on a board's serial
  // console every byte takes its time.
  void show_progress() {
    const double now = seconds_now();
    if (now - shown_at_ < progress_interval) return;
    shown_at_ = now;
    const int width = std::fprintf(stderr, "\rself-test %s: %zu of %zu", label_.c_str(), done_, total_) - 1;
    if (width > progress_width_) progress_width_ = width;
    showing_progress_ = true;
  }

  void clear_progress() {
    if (!showing_progress_) return;
    std::fprintf(stderr, "\r%*s\r", progress_width_, "");
    showing_progress_ = false;
  }

  bool progress_;
  const Platform& platform_;
  bool showing_progress_ = false;
  double shown_at_ = -progress_interval;
  int progress_width_ = 0;
  std::string label_;
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  long checked_ = 0;
  long mismatches_ = 0;
};

// The file the linked ldexp is in, or that this program has it built in (libldexp.a).
const char* linked_library() {
  if (ldexp_built_in()) return "this program (built in)";
  const char* file = ldexp_file();
  return file != nullptr ? file : "(unknown)";
}

}  // namespace

int errno_across_threads(int threads, int calls) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&, t] {
      const bool erring = t % 2 == 0;
      const int stale = stale_errnos[static_cast<std::size_t>(t) % std::size(stale_errnos)];
      while (!go.load()) std::this_thread::yield();
      errno = stale;
      for (int i = 0; i < calls; ++i) {
        if (erring) errno = stale;
        const double v = 1.0 + i;
        const double r = ldexp_fn(v, erring ? 2000 : -3);
        if (r != (erring ? INFINITY : v / 8) || errno != (erring ? ERANGE : stale)) ++wrong;
      }
    });
  }
  go = true;
  for (auto& th : pool) th.join();
  return wrong.load();
}

int run_known_answers(const std::vector<Case>& cases) {
  const std::vector<ValueExponent> exponents = value_exponents();
  const Platform platform = this_platform();
  Checker checker(false, platform);
  for (const RoundingMode& m : all_modes) {
    if (!platform.rounds_in(m.fe)) {
      if (soft_float) {
        std::printf("round=%s: not checked, this platform's arithmetic does not round so\n", m.name);
        continue;
      }
      checker.extra_checks(1, 1);
      std::printf("round=%s: FAIL, the mode does not take on a hard-float build\n", m.name);
      continue;
    }
    checker.begin(m.fe, 0);
    checker.check_all(cases, m.fe);
    for (const ValueExponent& v : exponents)
      checker.check_all(double_rounding_traps(v, Traps::deciding), m.fe);
    checker.end();
  }
  say_what_was_not_checked(platform);
  std::printf("known answers: %s, %ld checks, %ld mismatches\n", checker.mismatches() == 0 ? "PASS" : "FAIL",
              checker.checked(), checker.mismatches());
  std::fflush(stdout);
  return checker.mismatches() == 0 ? 0 : 1;
}

int run_self_test(bool quick) {
  const double start = seconds_now();
  const std::vector<Case> boundary = boundary_sweep();
  const std::vector<Case> decisions = rounding_decisions();
  const Traps trap_set = quick ? Traps::deciding : Traps::complete;
  const std::vector<ValueExponent> exponents = value_exponents();
  const std::size_t trap_count = double_rounding_trap_count(trap_set);
  const std::vector<Case> sticky = sticky_flag_sweep();
  const std::vector<Case> specials = special_cases();
  const std::size_t random_count = quick ? quick_random_count : default_random_count;

  std::printf("self-test of the ldexp in %s%s\n", linked_library(), quick ? " (quick)" : "");
  std::printf(
      "cases per rounding mode: %zu boundary, %zu rounding-decision, %zu double-rounding, %zu random\n",
      boundary.size(), decisions.size(), trap_count, random_count);

  const Platform platform = this_platform();
  Checker checker(isatty(STDERR_FILENO) == 1, platform);
  int modes_checked = 0;
  for (const RoundingMode& m : all_modes) {
    if (!platform.rounds_in(m.fe)) {
      if (soft_float) {
        std::printf(
            "round=%s: not checked, this platform's arithmetic does not round so, whatever fesetround says\n",
            m.name);
      } else {
        // The hardware has every mode: the C library, an emulator or this program's build is wrong.
        checker.extra_checks(1, 1);
        std::printf("round=%s: FAIL, %s on a hard-float build\n", m.name,
                    platform.modes[mode_index(m.fe)] == ModeTaken::refused
                        ? "fesetround refuses the mode"
                        : "fesetround takes the mode but arithmetic does not round so");
      }
      continue;
    }
    ++modes_checked;
    const std::vector<Case> random = random_cases(random_count, random_seed(mode_index(m.fe)));
    const std::size_t count = boundary.size() + decisions.size() + trap_count + random.size();
    const long before = checker.mismatches();
    checker.begin(m.fe, count);
    checker.check_all(boundary, m.fe);
    checker.check_all(decisions, m.fe);
    for (const ValueExponent& v : exponents) checker.check_all(double_rounding_traps(v, trap_set), m.fe);
    checker.check_all(random, m.fe);
    checker.end();
    std::printf("round=%s: %zu cases, %ld mismatches\n", m.name, count, checker.mismatches() - before);
  }
  const long before_sticky = checker.mismatches();
  for (const RoundingMode& m : all_modes)
    if (platform.rounds_in(m.fe))
      for (int flags : raised_before_sets) checker.run(nullptr, {&sticky}, m.fe, flags);
  std::printf("flags raised before: %zu cases in each of %d mode%s x %zu sets of flags, %ld mismatches\n",
              sticky.size(), modes_checked, modes_checked == 1 ? "" : "s", std::size(raised_before_sets),
              checker.mismatches() - before_sticky);
  const long before_specials = checker.mismatches();
  for (const RoundingMode& m : all_modes)
    if (platform.rounds_in(m.fe)) checker.run("specials", {&specials}, m.fe);
  const long bad = checker.mismatches() - before_specials;
  std::printf("specials: %zu cases in each of %d mode%s, %ld mismatches\n", specials.size(), modes_checked,
              modes_checked == 1 ? "" : "s", bad);
  const int wrong = errno_across_threads(thread_count, calls_per_thread);
  checker.extra_checks(long{thread_count} * calls_per_thread, wrong);
  std::printf("threads: %d threads x %d calls, %d with a wrong result or errno\n", thread_count,
              calls_per_thread, wrong);

  say_what_was_not_checked(platform);
  const bool pass = checker.mismatches() == 0;
  std::printf("self-test: %s, %ld checks, %ld mismatches, %.1f s\n", pass ? "PASS" : "FAIL",
              checker.checked(), checker.mismatches(), seconds_now() - start);
  std::fflush(stdout);
  return pass ? 0 : 1;
}

}  // namespace ldexp_selftest
