// Nanoseconds per ldexp call by class, beside an empty out-of-line call through the same
// pointer, and each as a ratio to that floor.
#include <benchmark/benchmark.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <string>

#include "ldexp.h"
#include "workload.h"

namespace {

using namespace ldexp_bench;

double (*volatile ldexp_fn)(double, int) = &ldexp;

void run_class(benchmark::State& state, const CallClass* cls) {
  double (*const fn)(double, int) = cls == &call_classes[0] ? &empty_call : ldexp_fn;
  unsigned i = 0;
  for (auto _ : state) {
    const Input& in = cls->inputs[i++ & 3];
    benchmark::DoNotOptimize(fn(in.value, in.exp));
  }
  errno = 0;
}

// The console table, then each class's time over the floor's.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs)
      if (r.run_type == Run::RT_Iteration && !r.error_occurred)
        ns_[r.benchmark_name()] = r.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto floor = ns_.find("ldexp/empty");
    if (floor == ns_.end() || floor->second <= 0) return;
    std::printf("\n%-20s %10s %8s\n", "class", "ns/call", "x floor");
    for (std::size_t i = 0; i < call_class_count; ++i) {
      const char* name = call_classes[i].name;
      const auto it = ns_.find(std::string("ldexp/") + name);
      if (it != ns_.end()) std::printf("%-20s %10.2f %8.2f\n", name, it->second, it->second / floor->second);
    }
  }

 private:
  std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char** argv) {
  for (std::size_t i = 0; i < call_class_count; ++i)
    benchmark::RegisterBenchmark((std::string("ldexp/") + call_classes[i].name).c_str(), run_class,
                                 &call_classes[i]);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
