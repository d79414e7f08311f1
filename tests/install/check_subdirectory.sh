#!/bin/sh
# A parent project that add_subdirectory()s this one gets the library and its probe, not our
# tests, GoogleTest or benchmarks, and its program binds this ldexp.
# usage: check_subdirectory.sh SOURCE_DIR BUILD_DIR CC [cmake options...]
# LDEXP_EMULATOR, if set, runs the program built.
set -u
src=$1 work=$2 cc=$3
shift 3
here=$(cd "$(dirname "$0")" && pwd)
# The parent project is built on its own: a make that runs ctest lends it no jobserver.
unset MAKEFLAGS MFLAGS
rm -rf "$work" && mkdir -p "$work" || exit 1
cmake -S "$here/subdirectory" -B "$work" -DLDEXP_SOURCE_DIR="$src" -DCMAKE_C_COMPILER="$cc" "$@" \
  >"$work.log" 2>&1 || { cat "$work.log" >&2; echo "FAIL: configure" >&2; exit 1; }
targets=$(cmake --build "$work" --target help) || exit 1
leaked=$(printf '%s\n' "$targets" | grep -E '_test$|gtest|ldexp-bench|ldexp-workload|ldexp_oracle')
[ -z "$leaked" ] || { echo "FAIL: the parent project gets our test targets: $leaked" >&2; exit 1; }
if grep -q '^add_test' "$work/ldexp/CTestTestfile.cmake" 2>/dev/null; then
  echo "FAIL: the parent project's ctest runs our tests" >&2
  exit 1
fi
cmake --build "$work" >>"$work.log" 2>&1 || { cat "$work.log" >&2; echo "FAIL: build" >&2; exit 1; }
${LDEXP_EMULATOR:-} "$work/consumer" "$work/ldexp/src/" || exit 1
echo "ok: add_subdirectory builds the library and no test target"
