#!/bin/sh
# Checks the shipped shared object as a packager would: its kind, what it exports, what
# it needs, and that it is clean position-independent code.
# usage: check_elf.sh READELF LIBRARY CLASS ENDIAN MACHINE [hard-float]
set -u
readelf=$1 lib=$2 class=$3 endian=$4 machine=$5 float_abi=${6:-}
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

header=$("$readelf" -hW "$lib") || { echo "FAIL: cannot read $lib" >&2; exit 1; }
echo "$header" | grep -Eq "Class: +$class\$" || fail "class is not $class"
echo "$header" | grep -Eq "Data: +2's complement, $endian endian\$" || fail "not $endian endian"
echo "$header" | grep -Eq "Machine: +$machine\$" || fail "machine is not $machine"
echo "$header" | grep -Eq "Type: +DYN" || fail "not a shared object"

dynamic=$("$readelf" -dW "$lib")
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
[ "$needed" = "libc.so.6 " ] || fail "NEEDED is '$needed', want only libc.so.6"
echo "$dynamic" | grep -q '(SONAME).*\[libldexp\.so\.1\]' || fail "SONAME is not libldexp.so.1"
echo "$dynamic" | grep -q 'TEXTREL' && fail "has text relocations"

symbols=$("$readelf" --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $8 != "" { print $7, $8 }')
defined=$(echo "$symbols" | awk '$1 != "UND" { sub(/@.*/, "", $2); print $2 }' | tr '\n' ' ')
[ "$defined" = "ldexp " ] || fail "exports '$defined', want only ldexp"
imported=$(echo "$symbols" | awk '$1 == "UND" { sub(/@.*/, "", $2); print $2 }')
family=$(echo "$imported" | grep -E '^_*(scalbl?n[fl]?|ldexp[fl]?|frexp[fl]?)$')
[ -z "$family" ] || fail "imports the C library's scaling: $family"

"$readelf" -lW "$lib" | grep 'GNU_STACK' | grep -q 'RWE' && fail "executable stack"
"$readelf" -lW "$lib" | grep -q 'GNU_STACK' || fail "no GNU_STACK header"

if [ "$float_abi" = hard-float ]; then
  "$readelf" -A "$lib" | grep -Eq 'Tag_GNU_Power_ABI_FP: +[Hh]ard float' || fail "no hard-float ABI tag"
fi

# Where debug information records the compiler's switches, hold the build to them.
producers=$("$readelf" --debug-dump=info "$lib" 2>/dev/null | grep 'DW_AT_producer' | grep -v 'GNU AS')
if [ -n "$producers" ]; then
  for flag in -frounding-math -fno-exceptions -fno-rtti -fPIC; do
    echo "$producers" | grep -qv -- "$flag" && fail "a unit built without $flag"
  done
fi

[ $status = 0 ] && echo "ok: $lib ($class $endian-endian $machine) exports ldexp alone, needs libc.so.6 alone"
exit $status
