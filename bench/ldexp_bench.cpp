// ldexp-bench [--each] [ROUNDS]: nanoseconds per call of the ldexp this program finds (the
// shipped library, or whatever LD_PRELOAD puts ahead of it), kind by kind (with --each, input
// by input too), called through a pointer as a program's calls would be: the median over
// ROUNDS rounds (default 15), each round timing every kind in turn. bench/timings.sh runs it
// against the comparator and gives the ratios.
// Output, one item a line: "library PATH", "answers HASH" (of every input's result bits, so two
// libraries can be seen to agree), "kind NAME NS", "input INDEX KIND VALUE EXP NS", "empty NS"
// (the floor).
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ldexp.h"
#include "workload.h"

namespace {

using namespace ldexp_bench;
using Fn = double (*)(double, int);

constexpr long calls_per_timing = 100000;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ns per call of fn over the inputs, in turn.
double time_calls(Fn fn, const std::vector<Input>& in) {
  Fn volatile call = fn;
  double sink = 0;
  const long n = static_cast<long>(in.size());
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0, j = 0; i < calls_per_timing; ++i) {
    sink += call(in[j].value, in[j].exp);
    j = j + 1 == n ? 0 : j + 1;
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  volatile double keep = sink;
  static_cast<void>(keep);
  return took.count() / calls_per_timing;
}

std::uint64_t answers(Fn fn) {
  std::uint64_t hash = 14695981039346656037u;  // FNV-1a over the result bits
  for (std::size_t i = 0; i < input_count; ++i) {
    const double r = fn(inputs[i].value, inputs[i].exp);
    std::uint64_t bits;
    std::memcpy(&bits, &r, sizeof bits);
    for (int b = 0; b < 64; b += 8) hash = (hash ^ ((bits >> b) & 0xff)) * 1099511628211u;
  }
  return hash;
}

long whole_number(const char* s) {
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  return *s >= '0' && *s <= '9' && *end == '\0' ? n : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool each = argc > 1 && std::strcmp(argv[1], "--each") == 0;
  const int rest = argc - (each ? 2 : 1);
  const long rounds = rest == 1 ? whole_number(argv[argc - 1]) : 15;
  if (rest > 1 || rounds < 1) {
    std::fprintf(stderr,
                 "usage: ldexp-bench [--each] [ROUNDS]  (ROUNDS a positive whole number, default 15)\n");
    return 2;
  }
  Fn volatile found = &ldexp;
  const Fn fn = found;
  Dl_info info;
  std::printf("library %s\n", dladdr(reinterpret_cast<void*>(fn), &info) != 0 ? info.dli_fname : "?");
  std::printf("answers %016llx\n", static_cast<unsigned long long>(answers(fn)));

  std::vector<Input> by_kind[kind_count];
  for (std::size_t i = 0; i < input_count; ++i)
    by_kind[static_cast<int>(inputs[i].kind)].push_back(inputs[i]);
  std::vector<double> kinds[kind_count], alone[input_count], floor;
  for (long r = 0; r <= rounds; ++r) {  // round 0 warms up
    for (std::size_t k = 0; k < kind_count; ++k) {
      const double t = time_calls(fn, by_kind[k]);
      if (r != 0) kinds[k].push_back(t);
    }
    for (std::size_t i = 0; each && i < input_count; ++i) {
      const double t = time_calls(fn, {inputs[i]});
      if (r != 0) alone[i].push_back(t);
    }
    const double t = time_calls(&empty_call, by_kind[0]);
    if (r != 0) floor.push_back(t);
  }
  for (std::size_t k = 0; k < kind_count; ++k) std::printf("kind %s %.4f\n", kind_names[k], median(kinds[k]));
  for (std::size_t i = 0; each && i < input_count; ++i)
    std::printf("input %zu %s %a %d %.4f\n", i, kind_names[static_cast<int>(inputs[i].kind)], inputs[i].value,
                inputs[i].exp, median(alone[i]));
  std::printf("empty %.4f\n", median(floor));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
