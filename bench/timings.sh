#!/bin/sh
# Time beside counts, on the host: ldexp-bench times the shipped library and the comparator
# (the same routine over plain stepwise multiplies, bench/textbook_scalbn.cpp) in one process,
# round by round, one right after the other. Where the two libraries land in memory moves a
# kind's time by up to 8 % from one process to the next, and a file keeps its place in the
# page cache from run to run, so each process gets fresh copies of both, which one is opened
# first alternates, and the figures are medians over many processes: per kind (with --each,
# per input too) each library's ns per call and the ratio shipped/comparator, with the
# ratio's interquartile range over the processes. --control times the comparator against a
# copy of itself the same way: its ratios show how far from 1 the method strays on its own.
# usage: timings.sh [--each] [--control] [--runs N] [--rounds N] [--results FILE] BENCH SHIPPED COMPARATOR
#   --each           input by input too, not only kind by kind
#   --control        the comparator against itself in place of the shipped library
#   --runs N         how many processes (default 101)
#   --rounds N       rounds in each, an even number (default 6)
#   --results FILE   write the report into FILE too, naming what was measured (results.sh)
set -u
usage() {
  echo "usage: timings.sh [--each] [--control] [--runs N] [--rounds N] [--results FILE] BENCH SHIPPED COMPARATOR" >&2
  exit 2
}
count() { case ${1:-} in '' | *[!0-9]* | 0*) usage ;; esac; }
. "$(dirname -- "$0")/results.sh"
each= control=false runs=101 rounds=6 results=
while [ $# -gt 3 ]; do
  case $1 in
    --each) each=--each; shift ;;
    --control) control=true; shift ;;
    --runs) count "${2:-}"; runs=$2; shift 2 ;;
    --rounds)
      count "${2:-}"
      [ $(($2 % 2)) = 0 ] || usage
      rounds=$2; shift 2 ;;
    --results) [ $# -gt 4 ] || usage; results=$2; shift 2 ;;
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
results_check
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

run=1
while [ $run -le "$runs" ]; do
  mkdir "$dir/libs" || exit 1
  if $control; then cp "$comparator" "$dir/libs/shipped.so"; else cp "$shipped" "$dir/libs/shipped.so"; fi &&
    cp "$comparator" "$dir/libs/comparator.so" || exit 1
  first=; [ $((run % 2)) = 0 ] && first=--comparator-first
  "$bench" $each --rounds "$rounds" $first "$dir/libs/shipped.so" "$dir/libs/comparator.so" >"$dir/run.$run" 2>"$dir/log" || {
    status=$?
    cat "$dir/log" >&2
    echo "timings.sh: $bench failed" >&2
    exit $status
  }
  rm -rf "$dir/libs"
  run=$((run + 1))
done
results_begin
if $control; then
  echo "library: shipped (control: a copy of the comparator) $comparator"
else
  echo "library: shipped $shipped"
fi
echo "library: comparator $comparator"

# Every run's figures, one a line: LABEL... SHIPPED COMPARATOR RATIO
for f in "$dir"/run.*; do
  awk '
    $1 == "kind" { print $2, $3, $4, $5 }
    $1 == "input" { print "  " $3 " " $4 ", " $5, $6, $7, $8 }
    $1 == "empty" { print "empty", $2, $2, 1 }' "$f"
done >"$dir/all"
printf '%-36s %10s %10s %8s %14s\n' kind shipped comparator ratio 'middle half'
awk '
  # The value a fraction q of the way up the sorted list (0.5: the median).
  function quantile(list, q,   n, i, j, t, v, at) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    at = 1 + q * (n - 1); i = int(at)
    return i < n ? v[i] + (at - i) * (v[i + 1] - v[i]) : v[n]
  }
  {
    label = $1; for (i = 2; i <= NF - 3; i++) label = label " " $i
    if (!(label in seen)) { seen[label] = 1; order[++labels] = label }
    s[label] = s[label] " " $(NF - 2); c[label] = c[label] " " $(NF - 1); r[label] = r[label] " " $NF
  }
  END {
    for (k = 1; k <= labels; k++) {
      l = order[k]
      if (l == "empty") { printf "%-36s %10.2f\n", l, quantile(s[l], 0.5); continue }
      printf "%-36s %10.2f %10.2f %8.3f %6.3f-%.3f\n", l, quantile(s[l], 0.5), quantile(c[l], 0.5),
        quantile(r[l], 0.5), quantile(r[l], 0.25), quantile(r[l], 0.75)
    }
  }' "$dir/all"
echo "ns per call; medians over $runs processes (fresh copies, opened in alternating order) of each one's medians over $rounds rounds; ratio: shipped/comparator, and the middle half of its values"
results_end "$(uname -m) host" "$shipped" timings.sh $each $($control && echo --control) --runs "$runs" --rounds "$rounds" \
  "$@"
