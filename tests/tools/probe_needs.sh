#!/bin/sh
# What a board needs to run each probe. ldexp-probe: libldexp and the C library, nothing from
# the test tree (MPFR, GoogleTest) and no C++ run time. ldexp-probe-static: nothing at all,
# no loader, no shared library, ldexp defined in it.
# usage: probe_needs.sh READELF PROBE shared|built-in
set -u
[ $# -eq 3 ] || { echo "usage: $0 READELF PROBE shared|built-in" >&2; exit 2; }
readelf=$1 probe=$2 ldexp_from=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

needed=$("$readelf" -dW "$probe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
case $ldexp_from in
  shared)
    echo "$needed" | grep -qx 'libldexp\.so\.1' || fail "does not need libldexp.so.1"
    others=$(echo "$needed" | grep -vxE 'libldexp\.so\.1|libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_]*\.so\.[0-9]|ld\.so\.1')
    [ -z "$others" ] || fail "needs more than libldexp and the C library: $(echo "$others" | paste -sd ' ' -)"
    "$readelf" --dyn-syms -W "$probe" | grep -Eq ' UND ldexp(@|$)' || fail "does not take ldexp from a shared library"
    ;;
  built-in)
    [ -z "$needed" ] || fail "needs shared libraries: $(echo "$needed" | paste -sd ' ' -)"
    "$readelf" -lW "$probe" | grep -q 'INTERP' && fail "asks for a program interpreter"
    "$readelf" -sW "$probe" | grep -Eq ' FUNC +GLOBAL +DEFAULT +[0-9]+ ldexp$' || fail "does not define ldexp"
    ;;
  *) echo "$0: shared or built-in, not '$ldexp_from'" >&2; exit 2 ;;
esac
# GoogleTest links statically, so its traces are in the symbol table, not in NEEDED.
"$readelf" -sW "$probe" | grep -Eq '_ZN7testing|mpfr_|__gmp' && fail "carries test-tree code"

[ $status = 0 ] && echo "ok: $(basename "$probe") needs: $(echo "${needed:-nothing}" | paste -sd ' ' -)"
exit $status
