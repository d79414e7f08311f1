#!/bin/sh
# The library bound to a platform library's _scalbn and __errno, as a C library that has them
# builds it (-DLDEXP_PLATFORM_LIBRARIES): a stand-in platform library first, then the project
# against it. On the host the whole suite runs; on PowerPC the same, under qemu-ppc, but for
# the checks that cannot apply (below).
# usage: tests/platform/run_with_standin.sh       LDEXP_JOBS: cores to use (default: all)
set -eu
cd "$(dirname "$0")/../.."
jobs=${LDEXP_JOBS:-$(nproc)}
here=$PWD

build() {  # name, then cmake options for both trees
  name=$1
  shift
  cmake -S tests/platform/standin -B "build/standin-$name" "$@"
  cmake --build "build/standin-$name"
  cmake -S . -B "build/platform-$name" -DLDEXP_PLATFORM_LIBRARIES="$here/build/standin-$name/libstandin.so" "$@"
  cmake --build "build/platform-$name" -j "$jobs"
}

build host
# The build tree's run paths find the stand-in; the staged install's consumers are linked and
# run as a system's programs are, where a C library's own would be on the default path.
LD_LIBRARY_PATH="$here/build/standin-host" ctest --test-dir build/platform-host -j "$jobs" --output-on-failure

build ppc -DCMAKE_TOOLCHAIN_FILE="$here/cmake/toolchains/powerpc-linux-gnu.cmake"
# The instruction budget and the stack-slot count are not configured here: they would count
# the call into another library (the PLT stub) and the stand-in's own frame. Left out: the
# staged install's consumers, whose cross link editor looks for a platform library in the
# sysroot alone. The installed probe finds the stand-in as on the host (qemu-user hands the
# guest its environment; the host's loader skips a PowerPC library).
LD_LIBRARY_PATH="$here/build/standin-ppc" ctest --test-dir build/platform-ppc -j "$jobs" --output-on-failure \
  -E '^install\.(cmake|pkg-config)$'
