// ldexp-workload list: each input's index, kind, value and exp, one a line (fails when an
//   input's kind is not what the library's answer makes it).
// ldexp-workload INDEX|empty COUNT [maps]: calls ldexp COUNT times on that one input (or the
//   empty call), for counting instructions (see instructions.sh); with maps, then prints the
//   process's mappings (see stack_slots.sh).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ldexp.h"
#include "workload.h"

namespace {

using namespace ldexp_bench;

int list() {
  int status = 0;
  for (std::size_t i = 0; i < input_count; ++i) {
    const Input& in = inputs[i];
    const Kind kind = kind_of(in.value, in.exp, ldexp(in.value, in.exp));
    std::printf("%zu %s %a %d\n", i, kind_names[static_cast<int>(in.kind)], in.value, in.exp);
    if (kind != in.kind) {
      std::fprintf(stderr, "ldexp-workload: input %zu (%a, %d) is %s, not %s\n", i, in.value, in.exp,
                   kind_names[static_cast<int>(kind)], kind_names[static_cast<int>(in.kind)]);
      status = 1;
    }
  }
  return status;
}

long number(const char* s) {
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  return *s != '\0' && *end == '\0' && n >= 0 ? n : -1;
}

}  // namespace

// Where everything is mapped, so a trace of the run can be matched to the disassembly.
int print_maps() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (maps == nullptr) return 1;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) std::fputs(line, stdout);
  return std::fclose(maps) == 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "list") == 0) return list();
  const bool maps = argc == 4 && std::strcmp(argv[3], "maps") == 0;
  const bool args = argc == 3 || maps;
  const bool empty = args && std::strcmp(argv[1], "empty") == 0;
  const long index = args && !empty ? number(argv[1]) : -1;
  const long count = args ? number(argv[2]) : -1;
  if ((!empty && (index < 0 || static_cast<std::size_t>(index) >= input_count)) || count < 0) {
    std::fprintf(stderr,
                 "usage: ldexp-workload list | ldexp-workload INDEX|empty COUNT [maps] (INDEX below %zu)\n",
                 input_count);
    return 2;
  }
  const Input& in = inputs[empty ? 0 : index];
  // Read at every call, so the loop is the same code for both.
  double (*volatile fn)(double, int) = empty ? &empty_call : &ldexp;
  double sink = 0;
  for (long i = 0; i < count; ++i) sink += fn(in.value, in.exp);
  if (maps && print_maps() != 0) return 1;
  return sink == 12345.0 ? 1 : 0;
}
