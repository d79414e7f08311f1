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
each='' control=false runs=101 rounds=6 results=''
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

report timings "$dir"/run.* || exit 2
echo "ns per call; medians over $runs processes (fresh copies, opened in alternating order) of each one's medians over $rounds rounds; ratio: shipped/comparator, and the middle half of its values"
# shellcheck disable=SC2046,SC2086 # --each and --control, each a word or none
results_end "$(uname -m) host" "$shipped" timings.sh $each $($control && echo --control) --runs "$runs" --rounds "$rounds" \
  "$@"
