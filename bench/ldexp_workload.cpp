// ldexp-workload CLASS COUNT: calls ldexp COUNT times on CLASS's inputs, for counting
// instructions under callgrind (see instructions.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldexp.h"
#include "workload.h"

int main(int argc, char** argv) {
  using namespace ldexp_bench;
  const CallClass* cls = nullptr;
  for (std::size_t i = 0; argc == 3 && i < call_class_count; ++i)
    if (std::strcmp(argv[1], call_classes[i].name) == 0) cls = &call_classes[i];
  char* end = nullptr;
  const long count = argc == 3 ? std::strtol(argv[2], &end, 10) : -1;
  if (cls == nullptr || end == nullptr || *end != '\0' || count < 0) {
    std::fprintf(stderr, "usage: ldexp-workload empty|normal|subnormal|overflow|underflow|special COUNT\n");
    return 2;
  }
  double (*volatile fn)(double, int) = std::strcmp(cls->name, "empty") == 0 ? &empty_call : &ldexp;
  double sink = 0;
  for (long i = 0; i < count; ++i) {
    const Input& in = cls->inputs[i & 3];
    sink += fn(in.value, in.exp);
  }
  return sink == 12345.0 ? 1 : 0;
}
