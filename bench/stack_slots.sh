#!/bin/sh
# 32-bit PowerPC: on each input's path through ldexp, how many loads read a stack slot that
# the same call stored to (a register saved and restored, or a value moved between the
# floating-point and integer registers, which on this target goes through memory: each such
# load waits on the store before it), for the shipped library and for the comparator the
# timings use (bench/textbook_scalbn.cpp), preloaded in its place. Each input runs once
# under qemu-ppc, every guest instruction logged; the run's addresses are matched to the
# library's disassembly (powerpc-linux-gnu-objdump), from the entry of ldexp to its return.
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
export sysroot workload comparator dir

qemu-ppc -L "$sysroot" "$workload" list >"$dir/list" 2>"$dir/log" || {
  cat "$dir/log" >&2
  echo "stack_slots.sh: $workload list failed" >&2
  exit 1
}

# Follows one traced call: prints "instructions reloads" for the library named by PATTERN.
follow='
function hex(s,   i, n) {
  n = 0; s = tolower(s); sub(/^0x/, "", s)
  for (i = 1; i <= length(s); i++) n = n * 16 + index("0123456789abcdef", substr(s, i, 1)) - 1
  return n
}
function width(op) {
  if (op ~ /^(stfd|lfd)/) return 8
  if (op ~ /^(stb|lbz)/) return 1
  if (op ~ /^(sth|lh)/) return 2
  return 4
}
FILENAME == ARGV[1] {  # the disassembly
  # <ldexp@@Base> in a stripped library (as packaged): the label comes from its dynamic symbols
  if ($0 ~ /^[0-9a-f]+ <ldexp(@@?[^>]*)?>:$/) entry = hex($1)
  if ($0 ~ /^ *[0-9a-f]+:\t/) { a = $1; sub(/:$/, "", a); op[hex(a)] = $2; arg[hex(a)] = $3 }
  next
}
FILENAME == ARGV[2] {  # the mappings: the library text starts at its offset-0 mapping
  if ($NF ~ pattern && $3 == "00000000") { split($1, r, "-"); base = hex(r[1]); top = hex(r[2]) }
  next
}
FNR == 1 { start = sprintf("/%08x/", base + entry) }
!started && index($0, start) == 0 { next }
/^Trace/ {
  s = $0; sub(/^[^[]*\[[0-9a-f]*\//, "", s); sub(/\/.*/, "", s); pc = hex(s)
  if (pc < base || pc >= top) next
  a = pc - base
  if (!started) { if (a != entry) next; started = 1 }
  n++; o = op[a]; x = arg[a]
  if (x ~ /\(r1\)$/ && o ~ /^(st|l[bhwf])/) {
    d = x; sub(/^[^,]*,/, "", d); sub(/\(r1\)$/, "", d); d += 0
    slot = sp + d
    if (o ~ /^st/) {
      for (i = 0; i < width(o); i++) stored[slot + i] = 1
      if (o == "stwu" && x ~ /^r1,/) { frames[++depth_sp] = sp; sp = slot }
    } else {
      hit = 0
      for (i = 0; i < width(o); i++) if (stored[slot + i]) hit = 1
      reloads += hit
      if (o == "lwz" && x ~ /^r1,0\(r1\)$/) sp = frames[depth_sp--]
    }
  } else if (o == "addi" && x ~ /^r1,r1,/) {
    d = x; sub(/^r1,r1,/, "", d); sp += d
  }
  if (o == "bl") calls++
  else if (o == "bctr") calls--  # a jump out, whose return comes back here
  else if (o == "blr") {
    if (calls == 0) { done = 1; exit }
    calls--
  }
}
END { if (!started || !done) exit 1; print n, reloads + 0 }
'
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
    awk -v pattern="$(cat "$dir/$lib.pattern")" "$follow" "$dir/$lib.dis" "$out.maps" "$out.trace" \
      >"$out.result" 2>>"$out.log"
  echo $? >"$out.rc"
  rm -f "$out.trace"
'
export follow
jobs=$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo 1)
[ "$jobs" -le 8 ] || jobs=8
cut -d' ' -f1 "$dir/list" | while read -r index; do
  echo "$index shipped"
  echo "$index comparator"
done | xargs -P "$jobs" -n 2 sh -c "$run_one" sh

status=0
results_begin
printf '%3s %-8s %-26s %11s   %s\n' '#' kind value exp 'instructions, slot reloads: shipped  comparator'
while read -r index kind value exp; do
  for lib in shipped comparator; do
    out=$dir/$lib.$index
    if [ "$(cat "$out.rc" 2>/dev/null)" != 0 ]; then
      cat "$out.log" >&2
      echo "stack_slots.sh: following $lib input $index failed" >&2
      exit 1
    fi
  done
  read -r si sr <"$dir/shipped.$index.result"
  read -r ci cr <"$dir/comparator.$index.result"
  mark=
  if [ "$sr" -gt "$cr" ]; then mark='  more than the comparator'; status=1; fi
  printf '%3d %-8s %-26s %11d   %12d %3d %12d %3d%s\n' "$index" "$kind" "$value" "$exp" \
    "$si" "$sr" "$ci" "$cr" "$mark"
  echo "$kind $sr $cr" >>"$dir/reloads"
done <"$dir/list"
echo
printf '%-8s %s\n' kind 'slot reloads on a path, fewest to most: shipped  comparator'
for kind in special normal other range; do
  awk -v k=$kind '$1 == k { if (n++ == 0 || $2 < s0) s0 = $2; if ($2 > s1) s1 = $2
                             if (n == 1 || $3 < c0) c0 = $3; if ($3 > c1) c1 = $3 }
                  END { printf "%-8s %40s %11s\n", k, s0 "-" s1, c0 "-" c1 }' "$dir/reloads"
done
results_end "powerpc, traced by $(qemu-ppc --version | head -n 1)" "$workload" stack_slots.sh "$@"
if $check && [ $status != 0 ]; then
  echo "FAIL: the shipped library reloads more stack slots than the comparator" >&2
  exit 1
fi
exit 0
