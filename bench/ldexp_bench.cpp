// ldexp-bench [--each] [--rounds N] [--comparator-first] SHIPPED COMPARATOR: nanoseconds per
// call of the ldexp in each of two libraries, timed in the same process, kind by kind (with
// --each, input by input too), called through a pointer as a program's calls would be. Both
// are opened the same way (dlopen, each on its own), and each round times every kind with one
// library right after the other, each going first in every other round (N is even, so both
// go first equally often: the first of a pair times differently); so the two meet the same
// machine, and each round gives one ratio. Round 0 warms up and is not counted. Where a
// library lands matters too (of two copies of one library, the one opened first can time 5 %
// apart on the kinds with subnormal operands), so --comparator-first opens the comparator
// first, and bench/timings.sh alternates it over many processes, each with fresh copies.
// Output, one item a line: "library shipped|comparator PATH", "answers HASH" (of every input's
// result bits: the two must agree), "kind NAME SHIPPED_NS COMPARATOR_NS RATIO LOW HIGH" (medians
// over the rounds, the ratio shipped/comparator taken round by round, then its range), "input
// INDEX KIND VALUE EXP" and the same five figures, "empty NS" (the floor).
#include <dlfcn.h>
#include <sched.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "workload.h"

namespace {

using namespace ldexp_bench;
using Fn = double (*)(double, int);

constexpr long calls_per_timing = 20000;
constexpr std::size_t sequence_length = 4096;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ns per call of fn over the inputs, in turn. The calls do not wait on one another: each
// result is folded into an integer, which stays in a register across the calls (a double
// would be stored and reloaded around each one, and that chain would set the pace).
double time_calls(Fn fn, const std::vector<Input>& in) {
  Fn volatile call = fn;
  std::uint64_t sink = 0;
  const long n = static_cast<long>(in.size());
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0, j = 0; i < calls_per_timing; ++i) {
    sink ^= std::bit_cast<std::uint64_t>(call(in[j].value, in[j].exp));
    j = j + 1 == n ? 0 : j + 1;
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  volatile std::uint64_t keep = sink;
  static_cast<void>(keep);
  return took.count() / calls_per_timing;
}

std::uint64_t answers(Fn fn) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a over the result bits
  for (std::size_t i = 0; i < input_count; ++i) {
    const auto bits = std::bit_cast<std::uint64_t>(fn(inputs[i].value, inputs[i].exp));
    for (int b = 0; b < 64; b += 8) hash = (hash ^ ((bits >> b) & 0xff)) * 1099511628211u;
  }
  return hash;
}

long whole_number(const char* s) {
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  return *s >= '0' && *s <= '9' && *end == '\0' ? n : -1;
}

// The ldexp of the library at path, opened apart from everything else; null (said why) if none.
Fn open_ldexp(const char* path, const char** found_in) {
  void* handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  void* symbol = handle != nullptr ? dlsym(handle, "ldexp") : nullptr;
  Dl_info info;
  if (handle == nullptr) {
    std::fprintf(stderr, "ldexp-bench: %s\n", dlerror());
    return nullptr;
  }
  if (symbol == nullptr || dladdr(symbol, &info) == 0) {
    std::fprintf(stderr, "ldexp-bench: %s: no ldexp\n", path);
    return nullptr;
  }
  *found_in = info.dli_fname;
  return reinterpret_cast<Fn>(symbol);
}

// A kind's inputs, each the same number of times, in an order fixed by a seed but without a
// period a branch predictor could learn: a program's calls do not repeat a short cycle.
std::vector<Input> shuffled(Kind kind) {
  std::vector<Input> of_kind;
  for (std::size_t n = 0; n < input_count; ++n)
    if (inputs[n].kind == kind) of_kind.push_back(inputs[n]);
  std::vector<Input> out;
  while (out.size() < sequence_length) out.insert(out.end(), of_kind.begin(), of_kind.end());
  std::mt19937 random(20261224);
  std::shuffle(out.begin(), out.end(), random);
  return out;
}

// Both libraries' figures for one set of inputs, round by round.
struct Pair {
  std::vector<double> shipped, comparator, ratio;

  void time(Fn a, Fn b, const std::vector<Input>& in, bool a_first) {
    double ta = 0, tb = 0;
    if (a_first) {
      ta = time_calls(a, in);
      tb = time_calls(b, in);
    } else {
      tb = time_calls(b, in);
      ta = time_calls(a, in);
    }
    shipped.push_back(ta);
    comparator.push_back(tb);
    ratio.push_back(ta / tb);
  }
  void print() const {
    std::printf("%.4f %.4f %.4f %.4f %.4f\n", median(shipped), median(comparator), median(ratio),
                *std::min_element(ratio.begin(), ratio.end()), *std::max_element(ratio.begin(), ratio.end()));
  }
};

}  // namespace

int main(int argc, char** argv) {
  bool each = false, comparator_first = false;
  long rounds = 6;
  int i = 1;
  for (; i < argc - 2; ++i) {
    if (std::strcmp(argv[i], "--each") == 0) {
      each = true;
    } else if (std::strcmp(argv[i], "--comparator-first") == 0) {
      comparator_first = true;
    } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc - 2) {
      rounds = whole_number(argv[++i]);
    } else {
      rounds = -1;
      break;
    }
  }
  if (i != argc - 2 || rounds < 2 || rounds % 2 != 0 || argv[i][0] == '-' || argv[i + 1][0] == '-') {
    std::fprintf(stderr,
                 "usage: ldexp-bench [--each] [--rounds N] [--comparator-first] SHIPPED COMPARATOR  (N an "
                 "even whole number, default 6; each a library exporting ldexp)\n");
    return 2;
  }
  const char* names[2] = {};
  Fn fns[2] = {};
  const int first = comparator_first ? 1 : 0;
  fns[first] = open_ldexp(argv[i + first], &names[first]);
  if (fns[first] != nullptr) fns[1 - first] = open_ldexp(argv[i + 1 - first], &names[1 - first]);
  if (fns[1 - first] == nullptr) return 2;
  const Fn shipped = fns[0], comparator = fns[1];
  if (shipped == comparator || std::strcmp(names[0], names[1]) == 0) {
    std::fprintf(stderr, "ldexp-bench: both paths name one library (%s)\n", names[0]);
    return 2;
  }
  std::printf("library shipped %s\nlibrary comparator %s\n", names[0], names[1]);
  const std::uint64_t hash = answers(shipped);
  if (answers(comparator) != hash) {
    std::fprintf(stderr, "ldexp-bench: the two libraries give different answers\n");
    return 1;
  }
  std::printf("answers %016llx\n", static_cast<unsigned long long>(hash));

  // One core throughout, so a migration does not fall between a pair's two timings.
  cpu_set_t here;
  CPU_ZERO(&here);
  const int cpu = sched_getcpu();
  if (cpu >= 0) {
    CPU_SET(cpu, &here);
    sched_setaffinity(0, sizeof here, &here);
  }

  std::vector<Input> by_kind[kind_count];
  for (std::size_t k = 0; k < kind_count; ++k) by_kind[k] = shuffled(static_cast<Kind>(k));
  Pair kinds[kind_count];
  std::vector<Pair> alone(input_count);
  std::vector<double> floor;
  for (long r = 0; r <= rounds; ++r) {
    Pair warm;
    for (std::size_t k = 0; k < kind_count; ++k)
      (r == 0 ? warm : kinds[k]).time(shipped, comparator, by_kind[k], r % 2 == 0);
    for (std::size_t n = 0; each && n < input_count; ++n)
      (r == 0 ? warm : alone[n]).time(shipped, comparator, {inputs[n]}, r % 2 == 0);
    const double t = time_calls(&empty_call, by_kind[0]);
    if (r != 0) floor.push_back(t);
  }
  for (std::size_t k = 0; k < kind_count; ++k) {
    std::printf("kind %s ", kind_names[k]);
    kinds[k].print();
  }
  for (std::size_t n = 0; each && n < input_count; ++n) {
    std::printf("input %zu %s %a %d ", n, kind_names[static_cast<int>(inputs[n].kind)], inputs[n].value,
                inputs[n].exp);
    alone[n].print();
  }
  std::printf("empty %.4f\n", median(floor));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
