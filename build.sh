#!/bin/sh
# Builds libldexp.so.1 and ldexp-probe, then prints the probe's table of notable cases.
set -eu
cd "$(dirname "$0")"
scripts/install-deps.sh build
cmake -S . -B build/release -DBUILD_TESTING=OFF -DLDEXP_BUILD_BENCHMARKS=OFF
cmake --build build/release -j "$(nproc)"
build/release/tools/ldexp-probe
