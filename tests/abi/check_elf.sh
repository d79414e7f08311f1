#!/bin/sh
# Checks the shipped shared object as a packager would: its kind, what it exports, what
# it needs, and that it is clean position-independent code.
# usage: check_elf.sh [--platform NAME]... [--needs LIBRARY]... READELF LIBRARY CLASS ENDIAN MACHINE [hard-float]
#   --platform NAME: _scalbn or __errno, bound to the platform's: imported, not defined here
#   --needs LIBRARY: a platform library that holds one, needed ahead of libc.so.6
set -u
platform='' needs=''
while :; do
  case ${1:-} in
    --platform) platform="$platform $2" ;;
    --needs) needs="$needs $2" ;;
    *) break ;;
  esac
  shift 2
done
readelf=$1 lib=$2 class=$3 endian=$4 machine=$5 float_abi=${6:-}
status=0
fail() { echo "FAIL: $*" >&2; status=1; }
soname() { "$readelf" -dW "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }

header=$("$readelf" -hW "$lib") || { echo "FAIL: cannot read $lib" >&2; exit 1; }
echo "$header" | grep -Eq "Class: +$class\$" || fail "class is not $class"
echo "$header" | grep -Eq "Data: +2's complement, $endian endian\$" || fail "not $endian endian"
echo "$header" | grep -Eq "Machine: +$machine\$" || fail "machine is not $machine"
echo "$header" | grep -Eq "Type: +DYN" || fail "not a shared object"

dynamic=$("$readelf" -dW "$lib")
needed=$(echo "$dynamic" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | tr '\n' ' ')
# The platform's libraries, then the C library, which only the library's own errno accessor
# needs.
want_needed=
for n in $needs; do
  name=$(soname "$n")
  [ -n "$name" ] || fail "no SONAME in platform library $n"
  want_needed="$want_needed$name "
done
case " $platform $want_needed" in
  *" __errno "* | *" libc.so.6 "*) ;;
  *) want_needed="${want_needed}libc.so.6 " ;;
esac
[ "$needed" = "$want_needed" ] || fail "NEEDED is '$needed', want '$want_needed'"
echo "$dynamic" | grep -q '(SONAME).*\[libldexp\.so\.1\]' || fail "SONAME is not libldexp.so.1"
echo "$dynamic" | grep -q 'TEXTREL' && fail "has text relocations"

symbols=$("$readelf" --dyn-syms -W "$lib" | awk '$1 ~ /^[0-9]+:$/ && $5 != "LOCAL" && $8 != "" { print $7, $8 }')
defined=$(echo "$symbols" | awk '$1 != "UND" { sub(/@.*/, "", $2); print $2 }' | tr '\n' ' ')
[ "$defined" = "ldexp " ] || fail "exports '$defined', want only ldexp"
imported=$(echo "$symbols" | awk '$1 == "UND" { sub(/@.*/, "", $2); print $2 }')
# The two bindings: the platform's where it has them, imported unversioned; otherwise the
# library's own, defined inside it (hidden) and imported from nowhere.
own=$("$readelf" -sW "$lib" | awk '$7 != "UND" && $8 != "" { print $8 }')
for binding in _scalbn __errno; do
  case " $platform " in
    *" $binding "*)
      echo "$imported" | grep -qx "$binding" || fail "does not import the platform's $binding"
      echo "$own" | grep -qx "$binding" && fail "defines $binding, which the platform supplies"
      ;;
    *)  # a stripped library keeps no record of its hidden functions
      [ -z "$own" ] || echo "$own" | grep -qx "$binding" || fail "has no $binding of its own"
      ;;
  esac
done
bound=$(echo "$imported" | grep -E '^_*(scalbl?n[fl]?|ldexp[fl]?|frexp[fl]?)$')
family=
for name in $bound; do
  case " $platform " in *" $name "*) ;; *) family="$family $name" ;; esac
done
[ -z "$family" ] || fail "imports the C library's scaling:$family"

"$readelf" -lW "$lib" | grep 'GNU_STACK' | grep -q 'RWE' && fail "executable stack"
"$readelf" -lW "$lib" | grep -q 'GNU_STACK' || fail "no GNU_STACK header"

# Nothing runs when the library is loaded but the C run time's frame_dummy (crtbeginS.o), the
# one constructor: no start-up code may change the process, as crtfastmath.o's set_fast_math
# would (the driver links it for -ffast-math), turning on flush-to-zero for every program.
"$readelf" -sW "$lib" | grep -q ' set_fast_math$' && fail "has crtfastmath's set_fast_math"
init=$("$readelf" -SW "$lib" | sed -n 's/^ *\[ *[0-9]*\] *\.init_array  *[A-Z_]*  *\([0-9a-f]*\)  *[0-9a-f]*  *\([0-9a-f]*\) .*/\1 \2/p')
if [ -z "$init" ]; then
  fail "no .init_array (and so no frame_dummy)"
else
  start=$((0x${init% *})) end=$((0x${init% *} + 0x${init#* }))
  frame_dummy=$("$readelf" -sW "$lib" | awk '$8 == "frame_dummy" { print $2 }')
  entries=0
  for reloc in $("$readelf" -rW "$lib" | awk '$3 ~ /_RELATIVE$/ { print $1 ":" $NF }'); do
    at=$((0x${reloc%:*}))
    [ $at -ge $start ] && [ $at -lt $end ] || continue
    entries=$((entries + 1))
    # a stripped library keeps no record of frame_dummy: then its count alone
    [ -z "$frame_dummy" ] || [ $((0x${reloc#*:})) = $((0x$frame_dummy)) ] ||
      fail "a constructor other than frame_dummy, at 0x${reloc#*:}"
  done
  [ $entries = 1 ] || fail "$entries constructors in .init_array, want frame_dummy's alone"
fi

if [ "$float_abi" = hard-float ]; then
  "$readelf" -A "$lib" | grep -Eq 'Tag_GNU_Power_ABI_FP: +[Hh]ard float' || fail "no hard-float ABI tag"
fi

# Where debug information records the compiler's switches, hold the build to them (clang's
# names the compiler alone).
producers=$("$readelf" --debug-dump=info "$lib" 2>/dev/null | grep 'DW_AT_producer' | grep -v 'GNU AS' | grep -e ' -')
if [ -n "$producers" ]; then
  for flag in -frounding-math -fno-exceptions -fno-rtti -fPIC; do
    echo "$producers" | grep -qv -- "$flag" && fail "a unit built without $flag"
  done
fi

[ $status = 0 ] && echo "ok: $lib ($class $endian-endian $machine) exports ldexp alone, needs ${want_needed% }, platform's:${platform:- none}"
exit $status
