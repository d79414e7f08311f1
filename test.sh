#!/bin/sh
# Runs the whole test suite: on this host, then on 32-bit PowerPC under qemu-ppc.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh test
jobs=$(nproc)

echo "== host (x86-64)"
cmake -S . -B build/host
cmake --build build/host -j "$jobs"
ctest --test-dir build/host -j "$jobs" --output-on-failure

echo "== PowerPC (qemu-ppc)"
cmake -S . -B build/ppc -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/powerpc-linux-gnu.cmake
cmake --build build/ppc -j "$jobs"
ctest --test-dir build/ppc -j "$jobs" --output-on-failure
