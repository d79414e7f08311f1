#!/bin/sh
# Runs the whole test suite: on this host (plain, built with clang++, under ASan and UBSan for
# the 64-bit code and the word-sized one, with branch coverage of both, then the fuzz harness),
# then on 32-bit PowerPC under qemu-ppc, then bound to a platform library's primitive and errno
# accessor, then the probe's self-test on Debian's other architectures; then the Debian packages.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all"

echo "== host (x86-64): behaviour, ABI, install, instruction budget, static analysis"
cmake -S . -B build/host
cmake --build build/host -j "$jobs"
ctest --test-dir build/host -j "$jobs" --output-on-failure

echo "== host, built with clang++: behaviour, ABI, install, instruction budget"
CC=clang CXX=clang++ cmake -S . -B build/clang
cmake --build build/clang -j "$jobs"
ctest --test-dir build/clang -j "$jobs" --output-on-failure

echo "== host, AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize"
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

echo "== host, the word-sized code (LDEXP_WORD_SIZED), AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan-word -DLDEXP_WORD_SIZED=ON -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize"
cmake --build build/asan-word -j "$jobs"
ctest --test-dir build/asan-word -j "$jobs" --output-on-failure

echo "== host, branch coverage of src/ (gcov): the 64-bit code, then the word-sized code"
for path in 64-bit word-sized; do
  [ $path = word-sized ] && word=ON || word=OFF
  cmake -S . -B build/coverage-$path -DLDEXP_COVERAGE=ON -DLDEXP_WORD_SIZED=$word
  cmake --build build/coverage-$path -j "$jobs"
  find build/coverage-$path -name '*.gcda' -delete  # counts of this run only
  ctest --test-dir build/coverage-$path -j "$jobs" --output-on-failure
done
python3 tests/coverage/branch_coverage.py src 64-bit=build/coverage-64-bit word-sized=build/coverage-word-sized

echo "== host, libFuzzer harness (clang, ASan and UBSan)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DLDEXP_FUZZ=ON -DBUILD_TESTING=OFF
cmake --build build/fuzz -j "$jobs" --target ldexp_fuzz
ctest --test-dir build/fuzz --output-on-failure

echo "== PowerPC (qemu-ppc)"
cmake -S . -B build/ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/powerpc-linux-gnu.cmake
cmake --build build/ppc -j "$jobs"
ctest --test-dir build/ppc -j "$jobs" --output-on-failure

echo "== bound to a platform library's _scalbn and __errno (a stand-in), host and PowerPC"
sh tests/platform/run_with_standin.sh

echo "== Debian's other architectures: the library and ldexp-probe cross-built, --self-test under qemu-user"
sh tests/cross/run_architectures.sh

echo "== Debian packages: built for the host and powerpc from a copy of the tree, then used"
sh tests/packaging/check_packages.sh
