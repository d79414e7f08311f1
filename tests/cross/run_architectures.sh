#!/bin/sh
# Cross-builds the library and ldexp-probe for Debian's architectures (tests and benchmarks
# off, as a package is built) and runs the probe's full self-test on each, under qemu-user
# (i386: on the host, through its own loader): the configure preset cross-<arch> each (the
# architectures are CMakePresets.json's cross-* presets), its tree build/cross-<arch>, built for
# the probe and its CTest test run verbosely (what the self-test must say there:
# tests/cross/self_test.sh). Several
# architectures build and run at once; each one's output goes to build/cross/<arch>.log, and a
# failure shows its log.
# usage: tests/cross/run_architectures.sh [ARCH...]     (default: all of them)
# LDEXP_JOBS: how many cores to use (default: all)
set -eu
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$self")/../.."
out=build/cross
all=$(cmake --list-presets 2>/dev/null | sed -n 's/^ *"cross-\([^"]*\)".*/\1/p' | tr '\n' ' ')
[ -n "$all" ] || { echo "$0: no cross-* configure preset in CMakePresets.json" >&2; exit 2; }
all=${all% }

# One architecture: configure, build, self-test; everything into its log.
one() {
  arch=$1
  start=$(date +%s)
  tree=build/cross-$arch
  { cmake --preset "cross-$arch" --fresh &&
      CMAKE_BUILD_PARALLEL_LEVEL=$2 cmake --build "$tree" --target ldexp-probe &&
      ctest --test-dir "$tree" --output-on-failure --verbose; } >"$out/$arch.log" 2>&1 && status=pass || status=FAIL
  verdict=$(sed -n 's/^[0-9]*: \(self-test: .*\)/\1/p' "$out/$arch.log")
  echo "$arch: $status, $(($(date +%s) - start)) s: ${verdict:-no verdict}"
  [ "$status" = pass ]
}

if [ "${1:-}" = --one ]; then
  one "$2" "$3"
  exit
fi

archs=${*:-$all}
for a in $archs; do
  case " $all " in *" $a "*) ;; *) echo "$0: unknown architecture '$a' (known: $all)" >&2; exit 2 ;; esac
done
mkdir -p "$out"
passed() { grep -q '^100% tests passed' "$out/$1.log" 2>/dev/null; }
. "$(dirname "$self")/../support/side_by_side.sh"
# shellcheck disable=SC2086
side_by_side architectures "$self" "$out" $archs
