#!/bin/sh
# Times the step that runs after each link of libldexp.so.1 (cmake/post_link_check.cmake), in
# the built trees of the presets host and ppc: the library removed and linked again on one
# core, each tree's step as it prints its own costs (the file read; the known-answer run,
# natively or under qemu-ppc). Writes them to tests/configurations/post_link_times.txt, which
# docs/building.md's figures are checked against (docs.building).
# usage: tests/configurations/time_post_link.sh    (after cmake --build --preset host and ppc)
set -eu
[ $# -eq 0 ] || { echo "usage: $0 (no arguments)" >&2; exit 2; }
src=$(cd "$(dirname "$0")/../.." && pwd)
commit=$(git -C "$src" rev-parse HEAD)
out=$(mktemp "${TMPDIR:-/tmp}/ldexp-post-link.XXXXXX")
trap 'rm -f "$out" "$out.txt"' EXIT
cat >"$out.txt" <<END
# Written by tests/configurations/time_post_link.sh: seconds the step after the link of
# libldexp.so.1 took in the built trees of the presets host and ppc, of commit $commit.
END
for tree in host ppc; do
  dir=$src/build/$tree
  [ -f "$dir/CMakeCache.txt" ] || { echo "$0: build/$tree is not configured (cmake --preset $tree)" >&2; exit 2; }
  rm -f "$dir/src/libldexp.so.1.0.0"
  if ! CMAKE_BUILD_PARALLEL_LEVEL=1 cmake --build "$dir" --target ldexp >"$out" 2>&1; then
    cat "$out" >&2
    echo "$0: the build of build/$tree failed" >&2
    exit 1
  fi
  line=$(grep -- '-- libldexp.so.1.0.0: read in ' "$out") ||
    { cat "$out" >&2; echo "$0: build/$tree printed no costs" >&2; exit 1; }
  echo "build/$tree: ${line#-- }"
  read_s=$(echo "$line" | sed -n 's/.*read in \([0-9.]*\) s.*/\1/p')
  run_s=$(echo "$line" | sed -n 's/.*known answers: PASS.*, in \([0-9.]*\) s$/\1/p')
  [ -n "$read_s" ] && [ -n "$run_s" ] || { echo "$0: cannot read the costs in: $line" >&2; exit 1; }
  printf '%s_read_seconds=%s\n%s_known_answers_seconds=%s\n' "$tree" "$read_s" "$tree" "$run_s" >>"$out.txt"
done
mv "$out.txt" "$src/tests/configurations/post_link_times.txt"
