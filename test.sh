#!/bin/sh
# Runs the test suite, stage by stage: each configuration is a preset of CMakePresets.json, its
# tree build/<preset> (docs/building.md). Without arguments every stage in the order below;
# with names, those stages alone, in the order given. The quick loop while changing the code
# is `ctest --preset quick` (docs/testing.md). CMAKE_BUILD_PARALLEL_LEVEL and
# CTEST_PARALLEL_LEVEL, if set, say how many jobs to run at once; otherwise one per core.
set -eu
cd "$(dirname "$0")"

stages="host proof clang asan coverage fuzz ppc platform cross flags packages"
usage() {
  cat <<EOF
usage: $0 [STAGE...]
stages (all of them, in this order, when none is named):
  host      x86-64 with g++: behaviour, ABI, install, instruction budget, static analysis
  proof     the z3 proofs, in the host tree
  clang     the host suite built with clang++
  asan      AddressSanitizer and UndefinedBehaviorSanitizer, the 64-bit and the word-sized code
  coverage  branch coverage of src/ (gcov), the 64-bit and the word-sized code
  fuzz      the libFuzzer harness (clang, ASan and UBSan)
  ppc       32-bit PowerPC under qemu-ppc
  platform  bound to a platform library's _scalbn and __errno (a stand-in), host and PowerPC
  cross     ldexp-probe --self-test on Debian's other architectures, under qemu-user
  flags     the library and the probe under the flags packagers build with
  packages  the Debian packages, built for the host and powerpc from a copy of the tree, then used
EOF
}
case ${1:-} in -h | --help) usage; exit 0 ;; esac
for stage in "$@"; do
  case " $stages " in
    *" $stage "*) ;;
    *) echo "$0: unknown stage '$stage'" >&2; usage >&2; exit 2 ;;
  esac
done
# shellcheck disable=SC2086 # the list of stages, one word each
[ $# -gt 0 ] || set -- $stages

scripts/install-deps.sh test
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
LDEXP_JOBS=${LDEXP_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL LDEXP_JOBS

configure_and_build() {
  cmake --preset "$1"
  cmake --build --preset "$1"
}

stage_host() {
  configure_and_build host
  ctest --preset host  # all but the proof's queries
}
stage_proof() {
  configure_and_build host
  ctest --preset proof
}
stage_clang() { cmake --workflow --preset clang; }
stage_asan() {
  for path in 64-bit word-sized; do
    cmake --workflow --preset "asan-$path"
  done
}
# Each coverage tree's suite ends with its branch check (coverage.branches), on the counts of
# that run alone.
stage_coverage() {
  for path in 64-bit word-sized; do
    configure_and_build "coverage-$path"
    ctest --preset "coverage-$path"
  done
}
stage_fuzz() { cmake --workflow --preset fuzz; }
stage_ppc() { cmake --workflow --preset ppc; }
stage_platform() { sh tests/platform/run_with_standin.sh; }
stage_cross() { sh tests/cross/run_architectures.sh; }
stage_flags() { python3 tests/flags/run_flags.py; }
stage_packages() { python3 tests/packaging/check_packages.py; }

# The closing line of a stage: its time, and the slowest test of the ctest runs it made, read
# from the stage's own output (build/.stage-NAME.log: each ctest run's "Test project" line
# names its tree, each test's line its time).
slowest() {
  awk -v top="$PWD/" '
    /^Test project / { tree = $3; sub("^" top, "", tree) }
    / Test +#[0-9]+: / && $NF == "sec" {
      name = $0; sub(/^.* Test +#[0-9]+: /, "", name); sub(/ \.+ *(\*\*\*)?[A-Z][A-Za-z ]*[A-Za-z].*$/, "", name)
      print $(NF - 1), name, tree
    }' "$1" | sort -k1,1 -g -r | head -n 1
}

mkdir -p build
for stage in "$@"; do
  echo "== $stage"
  began=$(date +%s)
  log=build/.stage-$stage.log
  rm -f "$log.status"
  # The stage in a subshell of its own (set -e holds there), its output shown and kept; its
  # status kept as it exits.
  (
    trap 'echo $? >"$log.status"' EXIT
    "stage_$stage"
  ) 2>&1 | tee "$log"
  status=$(cat "$log.status" 2>/dev/null || echo 1)
  [ "$status" = 0 ] || exit "$status"
  top=$(slowest "$log")
  rm -f "$log" "$log.status"
  if [ -n "$top" ]; then
    seconds=${top%% *}
    rest=${top#* }
    tree=${rest##* }
    name=${rest% *}
    top="; slowest test: $name ($seconds s, $tree)"
  fi
  echo "== $stage: done in $(($(date +%s) - began)) s$top"
done
