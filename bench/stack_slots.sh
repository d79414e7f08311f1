#!/bin/sh
# 32-bit PowerPC: on each input's path through ldexp, how many loads read a stack slot that
# the same call stored to (a register saved and restored, or a value moved between the
# floating-point and integer registers, which on this target goes through memory: each such
# load waits on the store before it), for the shipped library and for the comparator the
# timings use (bench/textbook_scalbn.cpp), preloaded in its place. Each input runs once
# under qemu-ppc, every guest instruction logged; the run's addresses are matched to the
# library's disassembly (powerpc-linux-gnu-objdump), from the entry of ldexp to its return
# (report.py follow; the report, report.py slots).
# usage: stack_slots.sh [--check] [--results FILE] SYSROOT WORKLOAD COMPARATOR
#   --check          fail when an input's path reloads more slots in the shipped library than
#                    in the comparator
#   --results FILE   write the report into FILE too, naming what was measured (results.sh)
set -u
usage() {
  echo "usage: stack_slots.sh [--check] [--results FILE] SYSROOT WORKLOAD COMPARATOR" >&2
  exit 2
}
. "$(dirname -- "$0")/results.sh"
check=false results=
while [ $# -gt 3 ]; do
  case $1 in
    --check) check=true; shift ;;
    --results) [ $# -gt 4 ] || usage; results=$2; shift 2 ;;
    *) usage ;;
  esac
done
[ $# = 3 ] || usage
case $1$2$3 in -*) usage ;; esac
# LDEXP_JOBS, or the cores this process may run on (nproc honours taskset), at most 8.
jobs=${LDEXP_JOBS:-$(nproc)}
case $jobs in
  '' | *[!0-9]* | 0) echo "$0: LDEXP_JOBS is '$jobs', not a number of jobs" >&2; exit 2 ;;
esac
[ "$jobs" -le 8 ] || jobs=8
sysroot=$1 workload=$2 comparator=$3
objdump=${OBJDUMP:-powerpc-linux-gnu-objdump}
[ -d "$sysroot" ] || { echo "stack_slots.sh: $sysroot: no such sysroot" >&2; exit 2; }
[ -f "$workload" ] && [ -x "$workload" ] || { echo "stack_slots.sh: $workload: not an executable file" >&2; exit 2; }
[ -f "$comparator" ] || { echo "stack_slots.sh: $comparator: no such library" >&2; exit 2; }
command -v "$objdump" >/dev/null || { echo "stack_slots.sh: $objdump: not found" >&2; exit 2; }
results_check
case $comparator in /*) ;; *) comparator=$PWD/$comparator ;; esac
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
bench=$(cd "$(dirname -- "$0")" && pwd)
export sysroot workload comparator dir bench

qemu-ppc -L "$sysroot" "$workload" list >"$dir/list" 2>"$dir/log" || {
  cat "$dir/log" >&2
  echo "stack_slots.sh: $workload list failed" >&2
  exit 1
}

# The two libraries' disassembly, and a pattern for each one's name in the mappings.
qemu-ppc -L "$sysroot" "$workload" 0 0 maps >"$dir/maps" 2>"$dir/log" || {
  cat "$dir/log" >&2
  echo "stack_slots.sh: $workload maps failed" >&2
  exit 1
}
for lib in shipped comparator; do
  if [ $lib = comparator ]; then file=$comparator; else
    file=$(grep -m1 '/libldexp\.so' "$dir/maps" | awk '{print $NF}')
  fi
  [ -n "$file" ] && "$objdump" -d --no-show-raw-insn "$file" >"$dir/$lib.dis" || {
    echo "stack_slots.sh: cannot disassemble the $lib library" >&2
    exit 1
  }
  name=${file##*/}
  printf '/%s$' "$name" | sed 's/[.]/[.]/g' >"$dir/$lib.pattern"
done

# One run: INDEX LIBRARY (shipped or comparator) -> $dir/LIBRARY.INDEX.result, the instructions
# and the reloads on the path.
run_one='
  index=$1 lib=$2 out=$dir/$2.$1
  if [ $lib = comparator ]; then set -- -E LD_PRELOAD="$comparator"; else set --; fi
  qemu-ppc -L "$sysroot" "$@" -singlestep -d nochain,exec -D "$out.trace" "$workload" "$index" 1 maps \
    >"$out.maps" 2>"$out.log" &&
    "${LDEXP_PYTHON3:-python3}" "$bench/report.py" follow "$dir/$lib.dis" "$out.maps" "$out.trace" "$(cat "$dir/$lib.pattern")" >"$out.result" 2>>"$out.log"
  echo $? >"$out.rc"
  rm -f "$out.trace"
'
cut -d' ' -f1 "$dir/list" | while read -r index; do
  echo "$index shipped"
  echo "$index comparator"
done | xargs -P "$jobs" -n 2 sh -c "$run_one" sh

results_begin
report slots "$dir"
status=$?
[ $status -le 1 ] || exit $status
results_end "powerpc, traced by $(qemu-ppc --version | head -n 1)" "$workload" stack_slots.sh "$@"
if $check && [ $status != 0 ]; then
  echo "FAIL: the shipped library reloads more stack slots than the comparator" >&2
  exit 1
fi
exit 0
