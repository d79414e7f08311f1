/*
 * Compares the linked ldexp, called through ldexp_fn, with reference_ldexp on generated cases in
 * every rounding mode, and reports the result on stdout. One Checker serves the whole run: its
 * counts of checks and mismatches grow across the phases, and each phase takes its own share as a
 * difference. The boundary, rounding, trap and random cases come first, then cases with flags
 * already raised, then zeros, infinities and NaNs. A last phase calls ldexp from several threads
 * at once and adds its errors to the same counts, which decide the exit status.
 */
#include "self_test.h"

#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <initializer_list>
#include <iterator>
#include <thread>
#include <vector>

#include "cases.h"
#include "observe.h"
#include "reference.h"

namespace ldexp_check {
namespace {

// Stale before every call, in turn: a range error must overwrite it, anything else must leave
// it. Never a value the library may write, and not always the same one.
constexpr int stale_errnos[] = {EINTR, EILSEQ, 12345};
constexpr long shown_mismatches = 10;
// 1000000 / 100 = 10000 cases; with the same seed they are the first 10000 of the full set, so a
// quick failure turns up again in a full run.
constexpr std::size_t quick_random_count = default_random_count / 100;
constexpr int thread_count = 8;
constexpr int calls_per_thread = 20000;

// Monotonic, so setting the system clock during a run does not distort the elapsed time.
double seconds_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

class Checker {
 public:
  explicit Checker(bool progress) : progress_(progress) {}

  // Every case of every group in one rounding mode; returns the mismatches among them.
  long run(const char* label, std::initializer_list<const std::vector<Case>*> groups, int fe_mode,
           int flags_before = 0) {
    std::size_t total = 0;
    for (const auto* g : groups) total += g->size();
    // mismatches_ is never reset, so the group's own count is the growth since here.
    const long before = mismatches_;
    begin(label, total);
    for (const auto* g : groups) check_all(*g, fe_mode, flags_before);
    end();
    return mismatches_ - before;
  }

  // A run in parts: begin with the count of cases to come, check them, end.
  void begin(const char* label, std::size_t total) {
    // Only the pointer is kept, so the label must live until end().
    label_ = label;
    total_ = total;
    done_ = 0;
  }
  void check_all(const std::vector<Case>& cases, int fe_mode, int flags_before = 0) {
    for (const Case& c : cases) {
      // done_ starts at 0, so the line appears with the first case and is then redrawn every 16384
      // cases; the carriage return overwrites it in place.
      if (progress_ && done_ % 16384 == 0) {
        std::fprintf(stderr, "\rself-test %s: %zu of %zu", label_, done_, total_);
        showing_progress_ = true;
      }
      check(c, fe_mode, flags_before);
      ++done_;
    }
  }
  void end() { clear_progress(); }

  // Adds checks made outside check(), so that the final verdict and totals include them.
  long extra_checks(long checks, long wrong) {
    checked_ += checks;
    mismatches_ += wrong;
    return wrong;
  }

  [[nodiscard]] long checked() const { return checked_; }
  [[nodiscard]] long mismatches() const { return mismatches_; }

 private:
  void check(const Case& c, int fe_mode, int flags_before) {
    // Picked by the running count: checks 0, 1, 2 and 3 get EINTR, EILSEQ, 12345 and EINTR again.
    const int stale = stale_errnos[checked_ % std::size(stale_errnos)];
    Outcome want = reference_ldexp(c.x, c.n, fe_mode);
    // An err of 0 from the reference means errno is left alone, so the value planted before the
    // call must still be there.
    if (want.err == 0) want.err = stale;
    want.flags |= flags_before;  // none may be cleared
    int mode_after = fe_mode;
    const Outcome got = call_ldexp(c.x, c.n, fe_mode, Before{stale, flags_before}, &mode_after);
    ++checked_;
    if (got == want && mode_after == fe_mode) return;
    // The count is raised before show() runs but compared as it was, so mismatches 1 to 10 are
    // printed and later ones only counted.
    if (mismatches_++ < shown_mismatches) show(c, fe_mode, flags_before, got, mode_after, want);
  }

  // Prints the raw bits beside %a, which does not reliably tell one NaN payload from another.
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
    // The count already includes this mismatch, so the note follows the tenth one, the last shown.
    if (mismatches_ == shown_mismatches) std::printf("(further mismatches are counted, not shown)\n");
  }

  void clear_progress() {
    if (!showing_progress_) return;
    // Blanks the progress with 60 spaces and returns to column 0, so a report on the same terminal
    // does not run into it.
    std::fprintf(stderr, "\r%60s\r", "");
    showing_progress_ = false;
  }

  bool progress_;
  bool showing_progress_ = false;
  const char* label_ = "";
  std::size_t total_ = 0;
  std::size_t done_ = 0;
  long checked_ = 0;
  long mismatches_ = 0;
};

// Looks up the loaded object that holds the address in ldexp_fn, so the report names the library
// really under test.
const char* linked_library() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(ldexp_fn), &info) == 0 || info.dli_fname == nullptr) return "(unknown)";
  return info.dli_fname;
}

}  // namespace

// Even threads overflow on every call and odd ones never do, so an errno shared between threads
// would show up as ERANGE in an odd thread. Returns the number of wrong calls.
int errno_across_threads(int threads, int calls) {
  std::atomic<bool> go{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads));
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the threads start.
    pool.emplace_back([&, t] {
      const bool erring = t % 2 == 0;
      const int stale = stale_errnos[static_cast<std::size_t>(t) % std::size(stale_errnos)];
      while (!go.load()) std::this_thread::yield();
      errno = stale;
      for (int i = 0; i < calls; ++i) {
        // Put back each time, or the ERANGE of the previous call would hide one that failed to set
        // it. Odd threads set it once, before the loop, and it must last through all their calls.
        if (erring) errno = stale;
        const double v = 1.0 + i;
        // With v = 1, 2^2000 is far past the largest double and gives infinity, while an exponent
        // of -3 gives exactly 0.125, which is v / 8.
        const double r = ldexp_fn(v, erring ? 2000 : -3);
        if (r != (erring ? INFINITY : v / 8) || errno != (erring ? ERANGE : stale)) ++wrong;
      }
    });
  }
  // Releases the waiting threads together, so that their calls overlap.
  go = true;
  for (auto& th : pool) th.join();
  return wrong.load();
}

// quick cuts down only the traps and the random cases; the other sets run whole. Returns 0 on a
// pass and 1 otherwise.
int run_self_test(bool quick) {
  const double start = seconds_now();
  const std::vector<Case> boundary = boundary_sweep();
  const std::vector<Case> decisions = rounding_decisions();
  const Traps trap_set = quick ? Traps::deciding : Traps::complete;
  const std::vector<ValueExponent> exponents = value_exponents();
  // Counted ahead because the traps are built one value exponent at a time in the loop below, and
  // the progress line needs the total before that.
  const std::size_t trap_count = double_rounding_trap_count(trap_set);
  const std::vector<Case> sticky = sticky_flag_sweep();
  const std::vector<Case> specials = special_cases();
  const std::size_t random_count = quick ? quick_random_count : default_random_count;

  std::printf("self-test of the ldexp in %s%s\n", linked_library(), quick ? " (quick)" : "");
  std::printf(
      "cases per rounding mode: %zu boundary, %zu rounding-decision, %zu double-rounding, %zu random\n",
      boundary.size(), decisions.size(), trap_count, random_count);

  Checker checker(isatty(STDERR_FILENO) == 1);
  for (const RoundingMode& m : all_modes) {
    // Each mode has its own seed, so the modes see different random cases.
    const std::vector<Case> random = random_cases(random_count, random_seed(mode_index(m.fe)));
    const std::size_t count = boundary.size() + decisions.size() + trap_count + random.size();
    const long before = checker.mismatches();
    checker.begin(m.name, count);
    checker.check_all(boundary, m.fe);
    checker.check_all(decisions, m.fe);
    for (const ValueExponent& v : exponents) checker.check_all(double_rounding_traps(v, trap_set), m.fe);
    checker.check_all(random, m.fe);
    checker.end();
    std::printf("round=%s: %zu cases, %ld mismatches\n", m.name, count, checker.mismatches() - before);
  }
  const long before_sticky = checker.mismatches();
  for (const RoundingMode& m : all_modes)
    for (int flags : raised_before_sets) checker.run("raised flags", {&sticky}, m.fe, flags);
  std::printf("flags raised before: %zu cases in each of 4 modes x %zu sets of flags, %ld mismatches\n",
              sticky.size(), std::size(raised_before_sets), checker.mismatches() - before_sticky);
  const long before_specials = checker.mismatches();
  for (const RoundingMode& m : all_modes) checker.run("specials", {&specials}, m.fe);
  const long bad = checker.mismatches() - before_specials;
  std::printf("specials: %zu cases in each of 4 modes, %ld mismatches\n", specials.size(), bad);
  const int wrong = errno_across_threads(thread_count, calls_per_thread);
  // 8 x 20000 = 160000 checks, added before the verdict is taken.
  checker.extra_checks(long{thread_count} * calls_per_thread, wrong);
  std::printf("threads: %d threads x %d calls, %d with a wrong result or errno\n", thread_count,
              calls_per_thread, wrong);

  const bool pass = checker.mismatches() == 0;
  std::printf("self-test: %s, %ld checks, %ld mismatches, %.1f s\n", pass ? "PASS" : "FAIL",
              checker.checked(), checker.mismatches(), seconds_now() - start);
  std::fflush(stdout);
  return pass ? 0 : 1;
}

}  // namespace ldexp_check
