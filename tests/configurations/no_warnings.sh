#!/bin/sh
# The library-only presets (release is ./build.sh's) configure and build without one warning:
# a user's first command should print none. Each into a scratch tree of its own.
# usage: no_warnings.sh SOURCE_DIR PRESET...
set -u
[ $# -ge 2 ] || { echo "usage: $0 SOURCE_DIR PRESET..." >&2; exit 2; }
src=$1
shift
# As a user runs them: without a packager's flags (a package build's test run has them in its
# environment, and the host's are no cross compiler's), nor the jobserver of a make running ctest.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS MFLAGS
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
for preset in "$@"; do
  log=$dir/$preset.log
  { (cd "$src" && cmake --preset "$preset" -B "$dir/$preset") && cmake --build "$dir/$preset"; } >"$log" 2>&1
  code=$?
  if [ $code -ne 0 ] || grep -qi 'warning' "$log"; then
    echo "FAIL: preset $preset (exit $code):" >&2
    grep -i -A3 'warning\|error' "$log" | head -20 >&2
    status=1
  else
    echo "ok: preset $preset configures and builds without a warning"
  fi
done
exit $status
