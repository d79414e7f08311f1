#!/bin/sh
# ldexp-probe's answers and its refusals. LDEXP_EMULATOR, if set, runs the probe.
# usage: ldexp_probe_test.sh PROBE
set -u
probe=$1
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
run() { ${LDEXP_EMULATOR:-} "$probe" "$@" >"$dir/out" 2>"$dir/err"; }

expect() {  # expected-line args...
  want=$1
  shift
  run "$@"
  code=$?
  if [ $code -ne 0 ] || [ "$(cat "$dir/out")" != "$want" ] || [ -s "$dir/err" ]; then
    echo "FAIL: ldexp-probe $* (exit $code)" >&2
    echo "  got:  $(cat "$dir/out" "$dir/err")" >&2
    echo "  want: $want" >&2
    status=1
  fi
}

refuse() {  # args...
  run "$@"
  code=$?
  if [ $code -ne 2 ] || [ -s "$dir/out" ] || [ "$(wc -l <"$dir/err")" -ne 1 ] ||
     ! grep -q '^ldexp-probe: ' "$dir/err"; then
    echo "FAIL: ldexp-probe $* should refuse with exit 2 and one line on stderr (exit $code)" >&2
    cat "$dir/out" "$dir/err" >&2
    status=1
  fi
}

expect 'round=nearest value=0x1p+0 (1) exp=1024 result=inf (inf) bits=7ff0000000000000 errno=ERANGE flags=overflow,inexact' 1 1024
expect 'round=up value=0x1p+0 (1) exp=-1076 result=0x0.0000000000001p-1022 (4.9406564584124654e-324) bits=0000000000000001 errno=0 flags=underflow,inexact' --round=up 1 -1076
expect 'round=nearest value=-0x1.8p+0 (-1.5) exp=-1076 result=-0x0p+0 (-0) bits=8000000000000000 errno=ERANGE flags=underflow,inexact' -1.5 -1076
expect 'round=nearest value=-0x0p+0 (-0) exp=7 result=-0x0p+0 (-0) bits=8000000000000000 errno=0 flags=none' -0 7
expect 'round=zero value=0x1.fffffffffffffp+1023 (1.7976931348623157e+308) exp=1 result=0x1.fffffffffffffp+1023 (1.7976931348623157e+308) bits=7fefffffffffffff errno=0 flags=overflow,inexact' --round=zero 0x1.fffffffffffffp+1023 1
expect 'round=down value=0x1.8p+1 (3) exp=-2147483648 result=0x0p+0 (0) bits=0000000000000000 errno=ERANGE flags=underflow,inexact' 3 -2147483648 --round=down
expect 'round=nearest value=nan (nan) exp=3 result=nan (nan) bits=7ff4000000000001 errno=0 flags=none' --bits 7ff4000000000001 3
expect 'round=nearest value=-0x1p+0 (-1) exp=1 result=-0x1p+1 (-2) bits=c000000000000000 errno=0 flags=none' -- -1 1
expect 'round=nearest value=0x1.8p+0 (1.5) exp=2147483647 result=inf (inf) bits=7ff0000000000000 errno=ERANGE flags=overflow,inexact' --bits 0x3ff8000000000000 +2147483647

# With no arguments: the table of notable cases, every line a probe line.
run
lines=$(grep -c '^round=.* errno=.* flags=' "$dir/out")
if [ "$lines" -lt 18 ] || [ -s "$dir/err" ] || ! grep -q 'exp=-2147483648 ' "$dir/out" ||
   ! grep -q '^round=up value=0x1p+0 (1) exp=-1076 .*errno=0' "$dir/out"; then
  echo "FAIL: table ($lines lines)" >&2
  status=1
fi

refuse abc 1
refuse 1.5x 1
refuse '' 1
refuse 1 ''
refuse 1 2147483648
refuse 1 -2147483649
refuse 1 0x10
refuse 1 1.5
refuse '1' ' 1'
refuse 1
refuse 1 2 3
refuse --round=sideways 1 1
refuse --round 1 1
refuse --frobnicate 1 2
refuse --bits 7ff4g 1
refuse --bits 12345678901234567 1
refuse --bits -1 1
refuse -- --bits 1

[ $status = 0 ] && echo "ok: ldexp-probe answers and refusals"
exit $status
