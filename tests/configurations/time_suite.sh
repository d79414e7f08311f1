#!/bin/sh
# Times the suite as a small CI machine runs it: from fresh clones of this repository's HEAD
# (packages already installed), on the given cores only, `cmake --workflow --preset host`,
# then the whole ./test.sh; writes the wall times (each stage's too) and how busy the other
# CPUs were to tests/configurations/times.txt, after showing them against the figures there
# before; docs/building.md's figures are checked against that file (docs.building). The runs'
# output, each line after the seconds since its start, goes to build/times/host.log and
# build/times/suite.log.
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

# others: the time the CPUs outside the list have spent busy so far (/proc/stat, in jiffies), and
# how many they are; its growth over the runs says how loaded the rest of the machine was.
others() {
  awk -v list="$(taskset -c "$cpus" sh -c 'grep Cpus_allowed_list /proc/self/status' | awk '{print $2}')" '
    BEGIN { n = split(list, parts, ","); for (i = 1; i <= n; i++) { split(parts[i], r, "-"); if (r[2] == "") r[2] = r[1]
            for (c = r[1]; c <= r[2]; c++) mine[c] = 1 } }
    /^cpu[0-9]/ { c = substr($1, 4); if (c in mine) next; busy += $2 + $3 + $4 + $7 + $8; count++ }
    END { print busy, count }' /proc/stat
}
read -r busy_before count <<END
$(others)
END
began=$(date +%s)
export CMAKE_BUILD_PARALLEL_LEVEL="$cores" CTEST_PARALLEL_LEVEL="$cores"
timed host cmake --workflow --preset host
timed suite ./test.sh
host=$(cat "$work/host.seconds")
suite=$(cat "$work/suite.seconds")
read -r busy_after count <<END
$(others)
END
# jiffies are 1/100 s (USER_HZ)
busy=$(awk -v b="$busy_before" -v a="$busy_after" -v n="$count" -v t="$(($(date +%s) - began))" \
  'BEGIN { print (n > 0 && t > 0) ? int((a - b) / (n * t) + 0.5) : 0 }')

{
  cat <<END
# Written by tests/configurations/time_suite.sh: wall seconds from a fresh clone on $cores cores
# (taskset -c $cpus), packages installed, of commit $commit;
# the other $count CPUs were busy $busy % of the time (/proc/stat).
cores=$cores
other_cpus=$count
other_cpus_busy_percent=$busy
host_seconds=$host
suite_seconds=$suite
END
  # each stage's time, from its closing line
  sed -n 's/^[0-9]* == \([a-z]*\): done in \([0-9]*\) s.*/stage_\1_seconds=\2/p' "$logs/suite.log"
} >"$work/times.txt"
# The figures against the last ones kept: a change of more than a fifth is flagged.
old=$src/tests/configurations/times.txt
if [ -f "$old" ]; then
  echo "against the figures kept before (${old#"$src"/}):"
  awk -F= 'FNR == NR { if ($0 !~ /^#/ && NF == 2) was[$1] = $2; next }
    $0 !~ /^#/ && NF == 2 && $1 ~ /seconds$/ {
      if (!($1 in was) || was[$1] == 0) { printf "  %-26s %6d s (none before)\n", $1, $2; next }
      change = ($2 - was[$1]) * 100 / was[$1]
      printf "  %-26s %6d s, was %6d s: %+4d %%%s\n", $1, $2, was[$1], change, (change > 20 || change < -20) ? "  <- more than 20 %" : ""
    }' "$old" "$work/times.txt"
fi
mv "$work/times.txt" "$old"
