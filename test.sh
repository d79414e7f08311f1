#!/bin/sh
# Runs the whole test suite: on this host (plain, built with clang++, under ASan and UBSan for
# the 64-bit code and the word-sized one, with branch coverage of both, then the fuzz harness),
# the proofs, then on 32-bit PowerPC under qemu-ppc, then bound to a platform library's
# primitive and errno accessor, then the probe's self-test on Debian's other architectures,
# then the library and the probe under the flags packagers build with; then the Debian
# packages. Each configuration is a preset of CMakePresets.json, its tree
# build/<preset> (docs/building.md). CMAKE_BUILD_PARALLEL_LEVEL and CTEST_PARALLEL_LEVEL, if
# set, say how many jobs to run at once; otherwise one per core.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh test
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}
LDEXP_JOBS=${LDEXP_JOBS:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL LDEXP_JOBS

configure_and_build() {
  cmake --preset "$1"
  cmake --build --preset "$1"
}

echo "== host (x86-64): behaviour, ABI, install, instruction budget, static analysis"
configure_and_build host
ctest --preset host  # all but the proof's queries

echo "== proofs (z3)"
ctest --preset proof

echo "== host, built with clang++: behaviour, ABI, install, instruction budget"
cmake --workflow --preset clang

echo "== host, AddressSanitizer and UndefinedBehaviorSanitizer: the 64-bit code, then the word-sized code (LDEXP_WORD_SIZED)"
for path in 64-bit word-sized; do
  cmake --workflow --preset asan-$path
done

echo "== host, branch coverage of src/ (gcov): the 64-bit code, then the word-sized code"
for path in 64-bit word-sized; do
  configure_and_build coverage-$path
  find build/coverage-$path -name '*.gcda' -delete  # counts of this run only
  ctest --preset coverage-$path
done
python3 tests/coverage/branch_coverage.py src 64-bit=build/coverage-64-bit word-sized=build/coverage-word-sized

echo "== host, libFuzzer harness (clang, ASan and UBSan)"
cmake --workflow --preset fuzz

echo "== PowerPC (qemu-ppc)"
cmake --workflow --preset ppc

echo "== bound to a platform library's _scalbn and __errno (a stand-in), host and PowerPC"
sh tests/platform/run_with_standin.sh

echo "== Debian's other architectures: the library and ldexp-probe cross-built, --self-test under qemu-user"
sh tests/cross/run_architectures.sh

echo "== flags a packager builds with: the library and ldexp-probe under each, g++ and clang++, host and PowerPC"
sh tests/flags/run_flags.sh

echo "== Debian packages: built for the host and powerpc from a copy of the tree, then used"
sh tests/packaging/check_packages.sh
