#!/bin/sh
# Builds libldexp.so.1, libldexp.a, ldexp-probe and ldexp-probe-static (the preset release,
# tree build/release), prints the probe's table of notable cases, then where they are.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh build
CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CMAKE_BUILD_PARALLEL_LEVEL
cmake --workflow --preset release
tree=$PWD/build/release
"$tree/tools/ldexp-probe"
echo
echo "library: $tree/src/libldexp.so.1 (the file $(readlink "$tree/src/libldexp.so.1"))"
echo "probes:  $tree/tools/ldexp-probe, and with the library built in $tree/tools/ldexp-probe-static"
