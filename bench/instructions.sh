#!/bin/sh
# Instructions per ldexp call, input by input, counted rather than timed, so not noisy: on
# the host by callgrind, on 32-bit PowerPC by qemu-ppc logging every guest instruction as its
# own block. Each input runs alone at two lengths, the difference cancels start-up (both
# lengths have as many digits, so argument parsing cancels too), and the empty call's count
# (loop, pointer call, return) is taken off. An input takes one path every time, so its
# count is a whole number; rounding to it absorbs what start-up varies by from run to run.
# Each input's kind sets its budget; every input must keep it.
# usage: instructions.sh [--check] [--qemu-ppc SYSROOT] [--results FILE] WORKLOAD
#   --check              fail when an input is over its budget
#   --qemu-ppc SYSROOT   WORKLOAD is a PowerPC build: count under qemu-ppc -L SYSROOT
#   --results FILE       write the report into FILE too, naming what was measured (results.sh)
set -u
usage() {
  echo "usage: instructions.sh [--check] [--qemu-ppc SYSROOT] [--results FILE] WORKLOAD" >&2
  exit 2
}
. "$(dirname -- "$0")/results.sh"
check=false sysroot= results=
while [ $# -gt 1 ]; do
  case $1 in
    --check) check=true; shift ;;
    --qemu-ppc) [ $# -gt 2 ] || usage; sysroot=$2; shift 2 ;;
    --results) [ $# -gt 2 ] || usage; results=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $# in 1) case $1 in -*) usage ;; esac ;; *) usage ;; esac
workload=$1
[ -f "$workload" ] && [ -x "$workload" ] || { echo "instructions.sh: $workload: not an executable file" >&2; exit 2; }
[ -z "$sysroot" ] || [ -d "$sysroot" ] || { echo "instructions.sh: $sysroot: no such sysroot" >&2; exit 2; }
results_check
short=100 long=900
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export workload sysroot dir

if [ -n "$sysroot" ]; then
  target=powerpc budget_special=14 budget_normal=36 budget_other=60 budget_range=80
  run() { qemu-ppc -L "$sysroot" "$workload" "$@"; }
else
  target=x86-64 budget_special=6 budget_normal=24 budget_other=40 budget_range=50
  run() { "$workload" "$@"; }
fi
run list >"$dir/list" 2>"$dir/log" || {
  cat "$dir/log" >&2
  echo "instructions.sh: $workload list failed" >&2
  exit 1
}

# One run: WHAT (an input's index, or empty) LENGTH -> $dir/WHAT.LENGTH, the whole run's count.
count_one='
  out=$dir/$1.$2
  if [ -n "$sysroot" ]; then
    { qemu-ppc -L "$sysroot" -singlestep -d nochain,exec -D /dev/fd/3 "$workload" "$1" "$2" \
        3>&1 >/dev/null 2>"$out.log"; echo $? >"$out.rc"; } | grep -c "^Trace" >"$out"
  else
    valgrind --tool=callgrind --callgrind-out-file="$out.cg" "$workload" "$1" "$2" >/dev/null 2>"$out.log"
    echo $? >"$out.rc"
    sed -n "s/^summary: *//p" "$out.cg" >"$out"
  fi
'
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
[ "$jobs" -le 8 ] || jobs=8
{ echo empty; cut -d' ' -f1 "$dir/list"; } | while read -r what; do
  echo "$what $short"
  echo "$what $long"
done | xargs -P "$jobs" -n 2 sh -c "$count_one" sh

total() {  # WHAT LENGTH -> $total
  total=$(cat "$dir/$1.$2" 2>/dev/null)
  case $(cat "$dir/$1.$2.rc" 2>/dev/null):$total in
    0:'' | 0:*[!0-9]* | [!0]*) ;;
    0:*) return ;;
  esac
  cat "$dir/$1.$2.log" >&2
  echo "instructions.sh: counting $workload $1 $2 failed" >&2
  exit 1
}
per_call() {  # WHAT -> $n: instructions per call, start-up cancelled, to the nearest whole one
  total "$1" $short; a=$total
  total "$1" $long
  n=$(( ((total - a) * 2 + (long - short)) / ((long - short) * 2) ))
}

per_call empty; floor=$n
status=0
results_begin
printf '%3s %-8s %-26s %11s %6s %6s   (%s)\n' '#' kind value exp instr budget $target
while read -r index kind value exp; do
  eval budget=\$budget_$kind
  per_call "$index"; n=$((n - floor))
  mark=
  if [ $n -gt "$budget" ]; then mark='  over budget'; status=1; fi
  printf '%3d %-8s %-26s %11d %6d %6d%s\n' "$index" "$kind" "$value" "$exp" $n "$budget" "$mark"
  echo "$kind $n $value $exp" >>"$dir/counts"
done <"$dir/list"
echo
printf '%-8s %6s %6s   %s\n' kind worst budget 'worst input (value, exp), first of those it ties with'
for kind in special normal other range; do
  eval budget=\$budget_$kind
  awk -v k=$kind -v b="$budget" '$1 == k { n++; if (n == 1 || $2 > w) { w = $2; v = $3 ", " $4; t = 0 } if ($2 == w) t++ }
    END { printf "%-8s %6d %6d   %s%s\n", k, w, b, v, (t > 1 ? " (" t " inputs alike)" : "") }' "$dir/counts"
done
printf 'floor (empty call through the pointer, loop included): %d\n' $floor
if [ -n "$sysroot" ]; then
  counter="$(qemu-ppc --version | head -n 1)${QEMU_CPU:+, QEMU_CPU=$QEMU_CPU}"
else
  counter="$(valgrind --version) callgrind"
fi
results_end "$target, counted by $counter" "$workload" instructions.sh ${sysroot:+--qemu-ppc "$sysroot"} "$workload"
if $check && [ $status != 0 ]; then
  echo "FAIL: over the instruction budget" >&2
  exit 1
fi
exit 0
