#!/bin/sh
# Instructions per ldexp call, by class, counted rather than timed, so not noisy: on the
# host by callgrind, on 32-bit PowerPC by qemu-ppc logging every guest instruction as its
# own block. Each class runs at two lengths, the difference cancels start-up (both lengths
# have as many digits, so argument parsing cancels too), and the empty call's count (loop,
# pointer call, return) is taken off.
# usage: instructions.sh [--check] [--qemu-ppc SYSROOT] WORKLOAD
#   --check              fail when over budget
#   --qemu-ppc SYSROOT   WORKLOAD is a PowerPC build: count under qemu-ppc -L SYSROOT
set -u
usage() {
  echo "usage: instructions.sh [--check] [--qemu-ppc SYSROOT] WORKLOAD" >&2
  exit 2
}
check=false sysroot=
while [ $# -gt 1 ]; do
  case $1 in
    --check) check=true; shift ;;
    --qemu-ppc) [ $# -gt 2 ] || usage; sysroot=$2; shift 2 ;;
    *) usage ;;
  esac
done
case $# in 1) case $1 in -*) usage ;; esac ;; *) usage ;; esac
workload=$1
[ -f "$workload" ] && [ -x "$workload" ] || { echo "instructions.sh: $workload: not an executable file" >&2; exit 2; }
[ -z "$sysroot" ] || [ -d "$sysroot" ] || { echo "instructions.sh: $sysroot: no such sysroot" >&2; exit 2; }
short=1000 long=9000
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

fail() {
  cat "$dir/log" >&2
  echo "instructions.sh: counting $workload $1 $2 failed" >&2
  exit 1
}
count() {  # class calls -> $total: instructions executed by the whole run
  if [ -n "$sysroot" ]; then
    { qemu-ppc -L "$sysroot" -singlestep -d nochain,exec -D /dev/fd/3 "$workload" "$1" "$2" \
        3>&1 >/dev/null 2>"$dir/log"; echo $? >"$dir/rc"; } | grep -c '^Trace' >"$dir/out"
    [ "$(cat "$dir/rc")" = 0 ] || fail "$1" "$2"
    total=$(cat "$dir/out")
  else
    valgrind --tool=callgrind --callgrind-out-file="$dir/out" "$workload" "$1" "$2" \
      >/dev/null 2>"$dir/log" || fail "$1" "$2"
    total=$(sed -n 's/^summary: *//p' "$dir/out")
  fi
  case $total in '' | *[!0-9]*) fail "$1" "$2" ;; esac
}
per_call() {  # class -> $n: instructions per call, start-up cancelled, times 100
  count "$1" $short; a=$total
  count "$1" $long
  n=$(( (total - a) * 100 / (long - short) ))
}

if [ -n "$sysroot" ]; then
  target=powerpc normal=44 slow=80 special=14
else
  target=x86-64 normal=30 slow=50 special=8
fi
per_call empty; floor=$n
status=0
printf '%-10s %8s %8s   (%s)\n' class instr budget $target
for cls in normal subnormal overflow underflow special; do
  case $cls in
    normal) budget=$normal ;;
    subnormal|overflow|underflow) budget=$slow ;;  # one slow path serves all three
    special) budget=$special ;;
  esac
  per_call $cls; n=$((n - floor))
  printf '%-10s %5d.%02d %8d\n' $cls $((n / 100)) $((n % 100)) $budget
  [ $n -le $((budget * 100)) ] || status=1
done
printf 'floor (empty call through the pointer, loop included): %d.%02d\n' $((floor / 100)) $((floor % 100))
if $check && [ $status != 0 ]; then
  echo "FAIL: over the instruction budget" >&2
  exit 1
fi
exit 0
