#!/bin/sh
# Times the suite as a small CI machine runs it: from fresh clones of this repository's HEAD
# (packages already installed), on the given cores only, `cmake --workflow --preset host`,
# then the whole ./test.sh; writes the wall times to tests/configurations/times.txt, which
# docs/building.md's figures are checked against (docs.building). The runs' output, each line
# after the seconds since its start, goes to build/times/host.log and build/times/suite.log.
# usage: tests/configurations/time_suite.sh [CPU-LIST]     (taskset's list; default 0,1)
set -eu
[ $# -le 1 ] || { echo "usage: $0 [CPU-LIST]" >&2; exit 2; }
cpus=${1:-0,1}
src=$(cd "$(dirname "$0")/../.." && pwd)
taskset -c "$cpus" true 2>/dev/null || { echo "$0: taskset cannot use CPUs '$cpus'" >&2; exit 2; }
cores=$(taskset -c "$cpus" nproc)
commit=$(git -C "$src" rev-parse HEAD)
git -C "$src" diff --quiet HEAD || echo "$0: note: uncommitted changes are not timed" >&2
work=$(mktemp -d "${TMPDIR:-/tmp}/ldexp-times.XXXXXX")
trap 'rm -rf "$work"' EXIT
trap 'exit 1' INT TERM HUP

logs=$src/build/times
mkdir -p "$logs"
# mawk reads a pipe a block at a time unless told not to, and would stamp lines late.
interactive=
awk -W version 2>/dev/null | grep -q '^mawk' && interactive="-W interactive"
# timed NAME COMMAND...: COMMAND run in a fresh clone, its output in $logs/NAME.log, the
# seconds it took in $work/NAME.seconds
timed() {
  name=$1
  shift
  git clone -q "$src" "$work/$name"
  start=$(date +%s)
  # shellcheck disable=SC2086
  { (cd "$work/$name" && taskset -c "$cpus" "$@"); echo $? >"$work/$name.status"; } 2>&1 |
    awk $interactive -v start="$start" '{ print systime() - start, $0; fflush() }' >"$logs/$name.log"
  if [ "$(cat "$work/$name.status")" != 0 ]; then
    tail -n 40 "$logs/$name.log" >&2
    echo "$0: '$*' failed (log above)" >&2
    exit 1
  fi
  echo $(($(date +%s) - start)) >"$work/$name.seconds"
  echo "$*: $(cat "$work/$name.seconds") s on $cores cores"
}

export CMAKE_BUILD_PARALLEL_LEVEL="$cores" CTEST_PARALLEL_LEVEL="$cores"
timed host cmake --workflow --preset host
timed suite ./test.sh
host=$(cat "$work/host.seconds")
suite=$(cat "$work/suite.seconds")

cat >"$work/times.txt" <<END
# Written by tests/configurations/time_suite.sh: wall seconds from a fresh clone on $cores cores
# (taskset -c $cpus), packages installed, of commit $commit.
cores=$cores
host_seconds=$host
suite_seconds=$suite
END
mv "$work/times.txt" "$src/tests/configurations/times.txt"
