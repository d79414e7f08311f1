#!/bin/sh
# Time beside counts, on the host: ldexp-bench times the shipped library and the comparator
# (the same routine over plain stepwise multiplies, bench/textbook_scalbn.cpp) in one process,
# round by round, one right after the other. Each process places the two libraries anew, and
# where they land moves a time by several per cent, so this runs several processes and gives,
# per kind (with --each, per input too): the medians over the processes of each one's medians,
# ns per call of each library and the ratio shipped/comparator, and the ratio's range over
# the processes.
# usage: timings.sh [--each] [--runs N] [--rounds N] BENCH SHIPPED COMPARATOR
#   --each       input by input too, not only kind by kind
#   --runs N     how many processes (default 7)
#   --rounds N   rounds in each (default 101)
set -u
usage() {
  echo "usage: timings.sh [--each] [--runs N] [--rounds N] BENCH SHIPPED COMPARATOR" >&2
  exit 2
}
count() { case ${1:-} in '' | *[!0-9]* | 0*) usage ;; esac; }
each= runs=7 rounds=101
while [ $# -gt 3 ]; do
  case $1 in
    --each) each=--each; shift ;;
    --runs) count "${2:-}"; runs=$2; shift 2 ;;
    --rounds) count "${2:-}"; rounds=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ $# = 3 ] || usage
case $1$2$3 in -*) usage ;; esac
bench=$1
[ -f "$bench" ] && [ -x "$bench" ] || { echo "timings.sh: $bench: not an executable file" >&2; exit 2; }
for lib in "$2" "$3"; do
  [ -f "$lib" ] || { echo "timings.sh: $lib: no such library" >&2; exit 2; }
done
absolute() { case $1 in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac; }
shipped=$(absolute "$2") comparator=$(absolute "$3")
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

run=1
while [ $run -le "$runs" ]; do
  "$bench" $each --rounds "$rounds" "$shipped" "$comparator" >"$dir/run.$run" 2>"$dir/log" || {
    status=$?
    cat "$dir/log" >&2
    echo "timings.sh: $bench failed" >&2
    exit $status
  }
  run=$((run + 1))
done
sed -n 's/^library /library: /p' "$dir/run.1"

# Every run's figures, one a line: LABEL... SHIPPED COMPARATOR RATIO
for f in "$dir"/run.*; do
  awk '
    $1 == "kind" { print $2, $3, $4, $5 }
    $1 == "input" { print "  " $3 " " $4 ", " $5, $6, $7, $8 }
    $1 == "empty" { print "empty", $2, $2, 1 }' "$f"
done >"$dir/all"
printf '%-36s %10s %10s %8s %12s\n' kind shipped comparator ratio 'ratio range'
awk '
  function median(list, n,   i, j, t, v) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    label = $1; for (i = 2; i <= NF - 3; i++) label = label " " $i
    if (!(label in seen)) { seen[label] = 1; order[++labels] = label; lo[label] = 1e9; hi[label] = 0 }
    s[label] = s[label] " " $(NF - 2); c[label] = c[label] " " $(NF - 1); r[label] = r[label] " " $NF
    if ($NF < lo[label]) lo[label] = $NF
    if ($NF > hi[label]) hi[label] = $NF
  }
  END {
    for (k = 1; k <= labels; k++) {
      l = order[k]
      if (l == "empty") { printf "%-36s %10.2f\n", l, median(s[l]); continue }
      printf "%-36s %10.2f %10.2f %8.3f %5.3f-%.3f\n", l, median(s[l]), median(c[l]), median(r[l]), lo[l], hi[l]
    }
  }' "$dir/all"
echo "ns per call; medians over $runs processes of each one's medians over $rounds rounds; ratio: shipped/comparator"
