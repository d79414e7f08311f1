#!/bin/sh
# Time beside counts, on the host: ldexp-bench runs with the shipped library and, preloaded
# in its place, the comparator (the same routine over plain stepwise multiplies,
# bench/textbook_scalbn.cpp), in alternating runs (which goes first alternates too). One
# run is noisy, so the table gives medians over the alternations: ns per call of each, and
# the ratio shipped/comparator taken alternation by alternation, with its range.
# usage: timings.sh [--each] [--alternations N] BENCH COMPARATOR
#   --each             input by input too, not only kind by kind
#   --alternations N   how many (default 21)
set -u
usage() {
  echo "usage: timings.sh [--each] [--alternations N] BENCH COMPARATOR" >&2
  exit 2
}
each= alternations=21
while [ $# -gt 2 ]; do
  case $1 in
    --each) each=--each; shift ;;
    --alternations)
      case ${2:-} in '' | *[!0-9]* | 0) usage ;; esac
      alternations=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ $# = 2 ] || usage
case $1$2 in -*) usage ;; esac
bench=$1 comparator=$2
[ -f "$bench" ] && [ -x "$bench" ] || { echo "timings.sh: $bench: not an executable file" >&2; exit 2; }
[ -f "$comparator" ] || { echo "timings.sh: $comparator: no such library" >&2; exit 2; }
case $comparator in /*) ;; *) comparator=$PWD/$comparator ;; esac
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

run() {  # LIBRARY (shipped or comparator) ALTERNATION
  if [ $1 = comparator ]; then
    LD_PRELOAD=$comparator "$bench" $each 7 >"$dir/$1.$2" 2>"$dir/log"
  else
    "$bench" $each 7 >"$dir/$1.$2" 2>"$dir/log"
  fi || { cat "$dir/log" >&2; echo "timings.sh: $bench failed" >&2; exit 1; }
}
a=1
while [ $a -le $alternations ]; do
  if [ $((a % 2)) = 1 ]; then run shipped $a; run comparator $a; else run comparator $a; run shipped $a; fi
  a=$((a + 1))
done
lib() { sed -n 's/^library //p' "$dir/$1.1"; }
answers() { sed -n 's/^answers //p' "$dir/$1.1"; }
case $(lib comparator) in "$comparator" | */"${comparator##*/}") ;; *)
  echo "timings.sh: the comparator did not take the place of the shipped library ($(lib comparator))" >&2
  exit 1 ;;
esac
[ "$(answers shipped)" = "$(answers comparator)" ] || {
  echo "timings.sh: the shipped library and the comparator give different answers" >&2
  exit 1
}

# Every run's figures, one a line: LIBRARY ALTERNATION LABEL NS
for f in "$dir"/shipped.* "$dir"/comparator.*; do
  name=${f##*/}
  awk -v l="${name%.*}" -v a="${name##*.}" '
    $1 == "kind" { print l, a, $2, $3 }
    $1 == "input" { print l, a, "  " $3 " " $4 ", " $5, $6 }
    $1 == "empty" { print l, a, "empty", $2 }' "$f"
done >"$dir/all"
echo "shipped: $(lib shipped)"
echo "comparator: $(lib comparator)"
printf '%-36s %10s %10s %8s %12s\n' kind shipped comparator ratio 'ratio range'
awk '
  function median(list, n,   i, j, t, v) {
    n = split(list, v, " ")
    for (i = 2; i <= n; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
  }
  {
    ns = $NF; label = $3; for (i = 4; i < NF; i++) label = label " " $i
    if (!(label in seen)) { seen[label] = 1; order[++labels] = label }
    t[$1, label] = t[$1, label] " " ns; at[$1, label, $2] = ns; alts[$2] = 1
  }
  END {
    for (k = 1; k <= labels; k++) {
      l = order[k]; r = ""; lo = 1e9; hi = 0
      for (a in alts) {
        q = at["shipped", l, a] / at["comparator", l, a]; r = r " " q
        if (q < lo) lo = q; if (q > hi) hi = q
      }
      printf "%-36s %10.2f %10.2f %8.3f %5.2f-%.2f\n", l, median(t["shipped", l]), median(t["comparator", l]),
        median(r), lo, hi
    }
  }' "$dir/all"
echo "ns per call, medians of $alternations alternations; ratio: shipped/comparator"
