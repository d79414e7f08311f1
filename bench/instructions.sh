#!/bin/sh
# Instructions per ldexp call, by class, counted by callgrind (not timed, so not noisy):
# each class runs at two lengths, the difference cancels start-up, and the empty call's
# count (loop, pointer call, return) is taken off.
# usage: instructions.sh WORKLOAD [--check]   --check: fail when over budget
set -u
workload=$1 check=${2:-}
short=1000 long=21000
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

instructions() {  # class count -> total instructions executed
  valgrind --tool=callgrind --callgrind-out-file="$dir/out" "$workload" "$1" "$2" >/dev/null 2>"$dir/log" ||
    { cat "$dir/log" >&2; exit 1; }
  sed -n 's/^summary: *//p' "$dir/out"
}
per_call() {  # class -> instructions per call, start-up cancelled, times 100
  a=$(instructions "$1" $short) b=$(instructions "$1" $long)
  echo $(( (b - a) * 100 / (long - short) ))
}

floor=$(per_call empty)
status=0
printf '%-10s %8s %8s\n' class instr budget
for cls in normal subnormal overflow underflow special; do
  case $cls in
    normal) budget=30 ;;
    subnormal|overflow|underflow) budget=50 ;;  # one slow path serves all three
    special) budget=8 ;;
  esac
  n=$(( $(per_call $cls) - floor ))
  printf '%-10s %5d.%02d %8d\n' $cls $((n / 100)) $((n % 100)) $budget
  [ $n -le $((budget * 100)) ] || status=1
done
printf 'floor (empty call through the pointer, loop included): %d.%02d\n' $((floor / 100)) $((floor % 100))
if [ "$check" = --check ] && [ $status != 0 ]; then
  echo "FAIL: over the instruction budget" >&2
  exit 1
fi
exit 0
