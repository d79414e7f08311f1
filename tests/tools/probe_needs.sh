#!/bin/sh
# What a board needs to run ldexp-probe: libldexp and the C library, nothing from the test
# tree (MPFR, GoogleTest) and no C++ run time.
# usage: probe_needs.sh READELF PROBE
set -u
readelf=$1 probe=$2
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

needed=$("$readelf" -dW "$probe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed" | grep -qx 'libldexp\.so\.1' || fail "does not need libldexp.so.1"
others=$(echo "$needed" | grep -vxE 'libldexp\.so\.1|libc\.so\.6|libm\.so\.6|ld-linux[-a-z0-9_]*\.so\.[0-9]|ld\.so\.1')
[ -z "$others" ] || fail "needs more than libldexp and the C library: $(echo $others)"
"$readelf" --dyn-syms -W "$probe" | grep -Eq ' UND ldexp(@|$)' || fail "does not take ldexp from a shared library"
# GoogleTest links statically, so its traces are in the symbol table, not in NEEDED.
"$readelf" -sW "$probe" | grep -Eq '_ZN7testing|mpfr_|__gmp' && fail "carries test-tree code"

[ $status = 0 ] && echo "ok: ldexp-probe needs libldexp and the C library only: $(echo $needed)"
exit $status
