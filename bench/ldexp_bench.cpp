// ldexp-bench [--each] [ROUNDS]: nanoseconds per call, kind by kind (with --each, input by
// input too), of the shipped ldexp and of the comparator (the same routine over plain
// stepwise multiplies, bench/textbook_scalbn.cpp), both called through a pointer into a
// shared library. One run is noisy, so each round times the two in alternating slices, and
// the table gives medians over the rounds (default 21), the ratio's median taken round by
// round.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ldexp.h"
#include "workload.h"

namespace {

using namespace ldexp_bench;
using Fn = double (*)(double, int);

// A round times each library on 200,000 calls, in 40 slices taken in turn, so that both
// meet the same load from the rest of the machine.
constexpr long calls_per_slice = 5000;
constexpr int slices = 40;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 != 0 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// ns per call of fn over the inputs, in turn.
double time_calls(Fn fn, const std::vector<Input>& in) {
  Fn volatile call = fn;
  double sink = 0;
  const std::size_t n = in.size();
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0, j = 0; i < calls_per_slice; ++i) {
    sink += call(in[j].value, in[j].exp);
    j = j + 1 == static_cast<long>(n) ? 0 : j + 1;
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  volatile double keep = sink;
  static_cast<void>(keep);
  return took.count() / calls_per_slice;
}

Fn comparator() {
  void* lib = dlopen(LDEXP_COMPARATOR, RTLD_NOW | RTLD_LOCAL);
  void* sym = lib != nullptr ? dlsym(lib, "ldexp") : nullptr;
  if (sym == nullptr) {
    std::fprintf(stderr, "ldexp-bench: %s\n", dlerror());
    std::exit(1);
  }
  return reinterpret_cast<Fn>(sym);
}

// The comparison is only fair if both give the same answers.
bool same_answers(Fn a, Fn b) {
  bool same = true;
  for (std::size_t i = 0; i < input_count; ++i) {
    const Input& in = inputs[i];
    const double x = a(in.value, in.exp), y = b(in.value, in.exp);
    if (std::memcmp(&x, &y, sizeof x) != 0) {
      std::fprintf(stderr, "ldexp-bench: ldexp(%a, %d): shipped %a, comparator %a\n", in.value, in.exp, x, y);
      same = false;
    }
  }
  return same;
}

long whole_number(const char* s) {
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  return *s >= '0' && *s <= '9' && *end == '\0' ? n : -1;
}

struct Timing {
  std::vector<double> ns[2], ratio;
};

// Times shipped and comparator slice by slice on in, each first in every other slice.
void time_pair(Fn shipped, Fn textbook, const std::vector<Input>& in, long round, Timing& out) {
  double t[2] = {0, 0};
  for (int slice = 0; slice < slices; ++slice) {
    const int first = slice % 2;
    t[first] += time_calls(first == 0 ? shipped : textbook, in) / slices;
    t[1 - first] += time_calls(first == 0 ? textbook : shipped, in) / slices;
  }
  if (round == 0) return;  // warming up
  out.ns[0].push_back(t[0]);
  out.ns[1].push_back(t[1]);
  out.ratio.push_back(t[0] / t[1]);
}

void print(const char* label, std::size_t inputs, const Timing& t) {
  std::printf("%-34s %6zu %10.2f %10.2f %8.3f %6.2f-%.2f\n", label, inputs, median(t.ns[0]), median(t.ns[1]),
              median(t.ratio), *std::min_element(t.ratio.begin(), t.ratio.end()),
              *std::max_element(t.ratio.begin(), t.ratio.end()));
}

}  // namespace

int main(int argc, char** argv) {
  const bool each = argc > 1 && std::strcmp(argv[1], "--each") == 0;
  const int rest = argc - (each ? 2 : 1);
  const long rounds = rest == 1 ? whole_number(argv[argc - 1]) : 21;
  if (rest > 1 || rounds < 1) {
    std::fprintf(stderr,
                 "usage: ldexp-bench [--each] [ROUNDS]  (ROUNDS a positive whole number, default 21)\n");
    return 2;
  }
  const Fn shipped = &ldexp, textbook = comparator();
  if (!same_answers(shipped, textbook)) return 1;

  std::vector<Input> by_kind[kind_count];
  for (std::size_t i = 0; i < input_count; ++i)
    by_kind[static_cast<int>(inputs[i].kind)].push_back(inputs[i]);
  Timing kinds[kind_count];
  std::vector<Timing> alone(each ? input_count : 0);
  std::vector<double> floor;
  for (long r = 0; r <= rounds; ++r) {
    for (std::size_t k = 0; k < kind_count; ++k) time_pair(shipped, textbook, by_kind[k], r, kinds[k]);
    for (std::size_t i = 0; i < alone.size(); ++i) time_pair(shipped, textbook, {inputs[i]}, r, alone[i]);
    const double empty = time_calls(&empty_call, by_kind[0]);
    if (r != 0) floor.push_back(empty);
  }
  std::printf("%-34s %6s %10s %10s %8s %11s\n", "kind", "inputs", "shipped", "comparator", "ratio",
              "ratio range");
  for (std::size_t k = 0; k < kind_count; ++k) print(kind_names[k], by_kind[k].size(), kinds[k]);
  for (std::size_t i = 0; i < alone.size(); ++i) {
    char label[64];
    std::snprintf(label, sizeof label, "  %s %a, %d", kind_names[static_cast<int>(inputs[i].kind)],
                  inputs[i].value, inputs[i].exp);
    print(label, 1, alone[i]);
  }
  std::printf("ns per call, medians of %ld rounds; ratio: shipped/comparator; empty call: %.2f ns\n", rounds,
              median(floor));
  return 0;
}
