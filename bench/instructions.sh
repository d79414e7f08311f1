#!/bin/sh
# Instructions per ldexp call, input by input, counted rather than timed, so not noisy: on
# the host by callgrind, on 32-bit PowerPC by qemu-ppc logging every guest instruction as its
# own block. Each input runs alone at two lengths, the difference cancels start-up (both
# lengths have as many digits, so argument parsing cancels too), and the empty call's count
# (loop, pointer call, return) is taken off. An input takes one path every time, so its
# count is a whole number; rounding to it absorbs what start-up varies by from run to run.
# Each input's kind sets its budget (budgets.txt, by target and compiler); every input must
# keep it.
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
check=false sysroot='' results=''
while [ $# -gt 1 ]; do
  case $1 in
    --check) check=true; shift ;;
    --qemu-ppc) [ $# -gt 2 ] || usage; sysroot=$2; shift 2 ;;
    --results) [ $# -gt 2 ] || usage; results=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $# in 1) case $1 in -*) usage ;; esac ;; *) usage ;; esac
# LDEXP_JOBS, or the cores this process may run on (nproc honours taskset), at most 8.
jobs=${LDEXP_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "$0: LDEXP_JOBS is '$jobs', not a number of jobs" >&2; exit 2 ;;
esac
[ "$jobs" -le 8 ] || jobs=8
workload=$1
[ -f "$workload" ] && [ -x "$workload" ] || { echo "instructions.sh: $workload: not an executable file" >&2; exit 2; }
[ -z "$sysroot" ] || [ -d "$sysroot" ] || { echo "instructions.sh: $sysroot: no such sysroot" >&2; exit 2; }
results_check
short=100 long=900
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
export workload sysroot dir

if [ -n "$sysroot" ]; then
  target=powerpc
  run() { qemu-ppc -L "$sysroot" "$workload" "$@"; }
else
  target=x86-64
  run() { "$workload" "$@"; }
fi
# The budgets' row: the target, and the compiler that built the workload (and the library).
case $(results_compiler "$workload") in
  *clang*) compiler=clang++ ;;
  GCC:*) compiler=g++ ;;
  *) echo "instructions.sh: $workload: no compiler named in its .comment" >&2; exit 2 ;;
esac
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
{ echo empty; cut -d' ' -f1 "$dir/list"; } | while read -r what; do
  echo "$what $short"
  echo "$what $long"
done | xargs -P "$jobs" -n 2 sh -c "$count_one" sh

results_begin
report instructions "$(dirname -- "$0")/budgets.txt" $target $compiler $short $long "$dir"
status=$?
[ $status -le 1 ] || exit $status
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
