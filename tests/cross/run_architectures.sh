#!/bin/sh
# Cross-builds the library and ldexp-probe for Debian's architectures (tests and benchmarks
# off, as a package is built) and runs the probe's full self-test on each, under qemu-user
# (i386: on the host, through its own loader). Several architectures build and run at once;
# each one's output goes to build/cross/<arch>.log, and a failure shows its log.
# usage: tests/cross/run_architectures.sh [ARCH...]     (default: all of them)
# LDEXP_JOBS: how many cores to use (default: all)
set -eu
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$self")/../.."
out=build/cross

toolchain() {
  case $1 in
    arm64) echo aarch64-linux-gnu ;;
    armel) echo arm-linux-gnueabi ;;
    armhf) echo arm-linux-gnueabihf ;;
    i386) echo i686-linux-gnu ;;
    mips64el) echo mips64el-linux-gnuabi64 ;;
    mipsel) echo mipsel-linux-gnu ;;
    ppc64el) echo powerpc64le-linux-gnu ;;
    s390x) echo s390x-linux-gnu ;;
    ppc64) echo powerpc64-linux-gnu ;;
    riscv64) echo riscv64-linux-gnu ;;
    *) return 1 ;;
  esac
}
all="arm64 armel armhf i386 mips64el mipsel ppc64el s390x ppc64 riscv64"

# What the self-test must say it left unchecked or expected otherwise there, and nowhere else:
# armel's soft-float has neither flags nor directed modes, and i386 returns a double in an x87
# register, which quiets a signalling NaN.
caveats() {
  case $1 in
    armel) echo "round=down: not checked;round=up: not checked;round=zero: not checked;not checked here: the flags;" ;;
    i386) echo "signalling NaNs expected back quieted;" ;;
  esac
}

# One architecture: configure, build, self-test; everything into its log.
one() {
  arch=$1 jobs=$2 tree=$out/$1
  start=$(date +%s)
  {
    rm -rf "$tree"
    cmake -S . -B "$tree" -DCMAKE_TOOLCHAIN_FILE="cmake/toolchains/$(toolchain "$arch").cmake" \
      -DBUILD_TESTING=OFF -DLDEXP_BUILD_BENCHMARKS=OFF
    cmake --build "$tree" -j "$jobs" --target ldexp-probe
    runner=$(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' "$tree/CMakeCache.txt" | tr ';' ' ')
    # shellcheck disable=SC2086
    $runner "$tree/tools/ldexp-probe" --self-test &&
      $runner "$tree/tools/ldexp-probe" --bits 7ff4000000000001 3
  } >"$out/$arch.log" 2>&1 && status=pass || status=FAIL
  # The value shown is the one given, even where the calling convention quiets a returned NaN.
  if ! grep -q '^round=nearest value=snan (snan) exp=3 ' "$out/$arch.log"; then
    echo "the probe did not show the signalling NaN it was given" >>"$out/$arch.log"
    status=FAIL
  fi
  said=$(grep -oE '^(round=[a-z]+: not checked|not checked here: the flags|signalling NaNs expected back quieted)' \
    "$out/$arch.log" | tr '\n' ';')
  if [ "$said" != "$(caveats "$arch")" ]; then
    echo "self-test caveats: '$said', want '$(caveats "$arch")'" >>"$out/$arch.log"
    status=FAIL
  fi
  echo "$arch: $status, $(($(date +%s) - start)) s: $(grep -E '^self-test: ' "$out/$arch.log" || echo 'no verdict')"
  [ $status = pass ]
}

if [ "${1:-}" = --one ]; then
  one "$2" "$3"
  exit
fi

archs=${*:-$all}
for a in $archs; do
  toolchain "$a" >/dev/null || { echo "$0: unknown architecture '$a' (known: $all)" >&2; exit 2; }
done
mkdir -p "$out"
count=$(echo "$archs" | wc -w)
cores=${LDEXP_JOBS:-$(nproc)}
# Each build is a handful of files and each self-test one busy thread, so the architectures
# share the cores between them rather than queue for them.
at_once=$((count < cores ? count : cores))
jobs=$(((cores + at_once - 1) / at_once))
start=$(date +%s)
failed=0
printf '%s\n' $archs | xargs -P "$at_once" -I '{}' sh "$self" --one '{}' "$jobs" || failed=1
echo "architectures: $count in $(($(date +%s) - start)) s"
if [ $failed = 1 ]; then
  for a in $archs; do
    grep -q '^self-test: PASS' "$out/$a.log" 2>/dev/null && ! grep -q '^self-test caveats:' "$out/$a.log" && continue
    echo "== $a ($out/$a.log), last lines:"
    tail -n 40 "$out/$a.log"
  done
  exit 1
fi
