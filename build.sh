#!/bin/sh
# Builds libldexp.so.1, libldexp.a, ldexp-probe and ldexp-probe-static (the preset release,
# tree build/release), prints the probe's table of notable cases, then where they are.
# It takes no arguments: every other configuration is a preset of its own, with its own
# dependencies, which cmake runs directly (docs/building.md).
set -eu
usage="usage: ./build.sh           the host's libraries and probes (the preset release), no tests
Any other configuration is a CMake preset:
       cmake --workflow --preset release-ppc   32-bit PowerPC: the libraries and probes alone
       cmake --workflow --preset ppc           32-bit PowerPC with its tests, under qemu-ppc
       cmake --list-presets=all                every preset (docs/building.md)"
if [ $# -ne 0 ]; then
  case $1 in -h | --help) echo "$usage"; exit 0 ;; esac
  echo "build.sh: takes no arguments, got '$*'" >&2
  echo "$usage" >&2
  exit 2
fi
cd "$(dirname "$0")"
scripts/install-deps.sh build
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL
cmake --workflow --preset release
tree=$PWD/build/release
# The quick loop's tree, build/host, is the preset host's, which needs the test list: until it
# is configured, `ctest --preset quick` there finds one test, which names the command to run.
host=$PWD/build/host
if [ ! -f "$host/CMakeCache.txt" ]; then
  mkdir -p "$host"
  cat >"$host/CTestTestfile.cmake" <<'EOF'
# Written by ./build.sh; the preset host's configure replaces it.
add_test(quick.configure_first sh -c "echo 'build/host is not configured yet: run  cmake --workflow --preset quick  (it configures and builds build/host, then runs the quick tests)' >&2; exit 1")
set_tests_properties(quick.configure_first PROPERTIES LABELS quick)
EOF
fi
"$tree/tools/ldexp-probe"
echo
echo "library: $tree/src/libldexp.so.1 (the file $(readlink "$tree/src/libldexp.so.1"))"
echo "probes:  $tree/tools/ldexp-probe, and with the library built in $tree/tools/ldexp-probe-static"
echo "proof:   none here: this file is not proved (the trees of ./test.sh prove the files they build;"
echo "         proof/machine.py $tree/src/libldexp.so.1 proves this one, docs/proof.md)"
echo "the quick loop while changing the code: cmake --workflow --preset quick"
