#!/bin/sh
# ldexp-probe's answers and its refusals. LDEXP_EMULATOR, if set, runs the probe.
# usage: ldexp_probe_test.sh PROBE VERSION shared|built-in
#   shared: the probe takes ldexp from libldexp.so.1, and says which file that was;
#   built-in: ldexp-probe-static, with libldexp.a's code in it.
set -u
probe=$1 version=$2 ldexp_from=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
run() { ${LDEXP_EMULATOR:-} "$probe" "$@" >"$dir/out" 2>"$dir/err"; }
fail() { echo "FAIL: $*" >&2; sed 's/^/  | /' "$dir/out" "$dir/err" >&2; status=1; }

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

refuse() {  # exit-status message-fragment args...: nothing on stdout, one line on stderr
  want_code=$1 fragment=$2
  shift 2
  run "$@"
  code=$?
  if [ $code -ne "$want_code" ] || [ -s "$dir/out" ] || [ "$(wc -l <"$dir/err")" -ne 1 ] ||
     ! grep -qF -- "ldexp-probe: " "$dir/err" || ! grep -qF -- "$fragment" "$dir/err"; then
    echo "FAIL: ldexp-probe $* should exit $want_code saying '$fragment' (exit $code)" >&2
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
expect 'round=nearest value=snan (snan) exp=3 result=snan (snan) bits=7ff4000000000001 errno=0 flags=none' --bits 7ff4000000000001 3
expect 'round=nearest value=-0x1p+0 (-1) exp=1 result=-0x1p+1 (-2) bits=c000000000000000 errno=0 flags=none' -- -1 1
expect 'round=nearest value=0x1.8p+0 (1.5) exp=2147483647 result=inf (inf) bits=7ff0000000000000 errno=ERANGE flags=overflow,inexact' --bits 0x3ff8000000000000 +2147483647

# With no arguments: the table of notable cases, a heading naming the library, then probe lines.
if [ "$ldexp_from" = shared ]; then
  heading='^notable cases of the ldexp in .*/libldexp\.so\.1:$'
else
  heading='^notable cases of the ldexp built in (libldexp\.a):$'
fi
run
lines=$(grep -c '^round=.* errno=.* flags=' "$dir/out")
if [ "$lines" -lt 18 ] || [ "$(wc -l <"$dir/out")" -ne $((lines + 1)) ] || [ -s "$dir/err" ] ||
   ! head -n 1 "$dir/out" | grep -q "$heading" ||
   ! grep -q 'exp=-2147483648 ' "$dir/out" || ! grep -q '^round=up value=0x1p+0 (1) exp=-1076 .*errno=0' "$dir/out"; then
  fail "table ($lines lines)"
fi

# Negative numbers are values, whatever follows the '-'.
expect 'round=nearest value=-0x1p-3 (-0.125) exp=-3 result=-0x1p-6 (-0.015625) bits=bf90000000000000 errno=0 flags=none' -0x1p-3 -3
expect 'round=nearest value=-inf (-inf) exp=-7 result=-inf (-inf) bits=fff0000000000000 errno=0 flags=none' -inf -7
expect 'round=down value=-0x1p-1 (-0.5) exp=1 result=-0x1p+0 (-1) bits=bff0000000000000 errno=0 flags=none' -.5 1 --round=down
expect 'round=nearest value=-snan (-snan) exp=-5 result=-snan (-snan) bits=fff4000000000000 errno=0 flags=none' -snan -5

# What VALUE reads as (the bits of ldexp(VALUE, 0)), and whether strtod had to round it: if
# so, one note on stderr names the nearest double, as the value= field shows it. Always read
# to nearest, whatever --round says.
reads() {  # value bits exact|rounded options...
  value=$1 bits=$2 how=$3
  shift 3
  run "$@" -- "$value" 0
  code=$?
  shown=$(sed -n 's/.* value=\(.*\) exp=0 .*/\1/p' "$dir/out")
  note="ldexp-probe: note: VALUE '$value' is not a double; read as the nearest one, $shown bits=$bits"
  if [ $code -ne 0 ] || ! grep -q " bits=$bits errno=0 " "$dir/out" ||
     { [ "$how" = exact ] && [ -s "$dir/err" ]; } ||
     { [ "$how" = rounded ] && [ "$(cat "$dir/err")" != "$note" ]; }; then
    fail "ldexp-probe $* -- $value 0 should read $bits, $how (exit $code)"
  fi
}
reads 1.5                       3ff8000000000000 exact
reads 0x1p-1074                 0000000000000001 exact
reads 1e22                      4480f0cf064dd592 exact  # 5^22 < 2^53
reads -0                        8000000000000000 exact
reads 0x1.fffffffffffffp+1023   7fefffffffffffff exact
reads inf                       7ff0000000000000 exact
reads snan                      7ff4000000000000 exact
reads -SNaN                     fff4000000000000 exact
reads +snan                     7ff4000000000000 exact
reads 1e23                      44b52d02c7e14af6 rounded
reads 0x1.00000000000001p0      3ff0000000000000 rounded
reads 5e-324                    0000000000000001 rounded
reads 2e-324                    0000000000000000 rounded
reads 2e-324                    0000000000000000 rounded --round=up
reads -2e-324                   8000000000000000 rounded
reads 1e-999                    0000000000000000 rounded
reads 1.7976931348623158e308    7fefffffffffffff rounded  # past the largest double, short of inf
reads -1.7976931348623158e308   ffefffffffffffff rounded

# printf says "nan" for every NaN: the probe names a signalling one (quiet bit clear, any payload).
expect 'round=nearest value=-snan (-snan) exp=-5 result=-snan (-snan) bits=fff0000000000001 errno=0 flags=none' --bits fff0000000000001 -5
expect 'round=nearest value=nan (nan) exp=1 result=nan (nan) bits=7ff8000000000001 errno=0 flags=none' --bits 7ff8000000000001 1
expect 'round=nearest value=-nan (-nan) exp=1 result=-nan (-nan) bits=fff8000000000000 errno=0 flags=none' --bits fff8000000000000 1
expect 'round=nearest value=inf (inf) exp=1 result=inf (inf) bits=7ff0000000000000 errno=0 flags=none' --bits 7ff0000000000000 1

newline=$(printf 'a\nb')
control=$(printf '1\033')
# exit status, what the message must say, arguments
refuse 2 "VALUE 'abc' is not a number"                 abc 1
refuse 2 "VALUE '1.5x' is not a number"                1.5x 1
refuse 2 "VALUE 'snan(1)' is not a number"             'snan(1)' 1
refuse 2 "VALUE '-snanx' is not a number"              -snanx 1
refuse 2 "VALUE is empty"                              '' 1
refuse 2 "EXP is empty"                                1 ''
refuse 2 "EXP '2147483648' is out of range for int"    1 2147483648
refuse 2 "EXP '-2147483649' is out of range for int"   1 -2147483649
refuse 2 "EXP '99999999999999999999' is out of range"  1 99999999999999999999
refuse 2 "EXP '0x10' is not a decimal int"             1 0x10
refuse 2 "EXP '1.5' is not a decimal int"              1 1.5
refuse 2 "EXP '-' is not a decimal int"                1 -
refuse 2 "VALUE '1e400' is out of range for a double"  1e400 1
refuse 2 "VALUE '-1e400' is out of range for a double" -1e400 1
refuse 2 "VALUE ' 1' has leading or trailing whitespace" ' 1' 1
refuse 2 "VALUE '1 ' has leading or trailing whitespace" '1 ' 1
refuse 2 "EXP ' 1' has leading or trailing whitespace"   1 ' 1'
refuse 2 "EXP '1 ' has leading or trailing whitespace"   1 '1 '
refuse 2 "missing EXP"                                 1
refuse 2 "missing VALUE and EXP"                       --bits
refuse 2 "too many arguments at '3'"                   1 2 3
refuse 2 "unknown rounding mode 'sideways'"            --round=sideways 1 1
refuse 2 "'--round' needs a mode"                      --round 1 1
refuse 2 "unknown option '--frobnicate'"               --frobnicate 1 2
refuse 2 "unknown option '--frob'"                     --frob --help
refuse 2 "unknown option '--frob'"                     --help --frob
refuse 2 "unknown option '-x'"                         -x 1 2
refuse 2 "unknown option '-v'"                         1 2 -v
refuse 2 "unknown option '-i'"                         -i 1
refuse 2 "VALUE '7ff4g' is not a 64-bit hex pattern"   --bits 7ff4g 1
refuse 2 "VALUE '12345678901234567' is not a 64-bit"   --bits 12345678901234567 1
refuse 2 "VALUE '-1' is not a 64-bit hex pattern"      --bits -1 1
refuse 2 "VALUE '--bits' is not a number"              -- --bits 1
refuse 2 "VALUE 'a\\nb' is not a number"               "$newline" 1
refuse 2 "EXP '1\\x1b' is not a decimal int"           1 "$control"
refuse 2 "--quick goes only with --self-test"          --quick
refuse 2 "--quick goes only with --self-test"          1 2 --quick
refuse 2 "--self-test takes no VALUE or EXP, got '1'"  --self-test 1 2
refuse 2 "--self-test takes no VALUE or EXP, got '1'"  1 --self-test --quick
refuse 2 "takes no --round or --bits"                  --self-test --round=up
refuse 2 "takes no --round or --bits"                  --round=nearest --self-test
refuse 2 "takes no --round or --bits"                  --self-test --bits
refuse 2 "unknown option '--slow'"                     --self-test --slow

# Help, in either spelling and wherever it stands; operands beside it are ignored.
for args in -h --help '1 2 --help' '--bits -h' '--help extra'; do
  # shellcheck disable=SC2086
  if ! run $args || ! grep -q '^usage: ldexp-probe' "$dir/out" || [ -s "$dir/err" ]; then
    echo "FAIL: ldexp-probe $args should print the usage" >&2
    status=1
  fi
done

# --version, in either spelling, operands beside it ignored: the version, and the file ldexp
# came from, as the dynamic linker found it and as resolved; or that it is built in.
if [ "$ldexp_from" = shared ]; then
  name=ldexp-probe from='^ldexp: .*/libldexp\.so\.1 -> /.*/libldexp\.so\.[0-9.]*$'
else
  name=ldexp-probe-static from='^ldexp: built in (libldexp\.a)'
fi
for opt in -V --version '--version 1 2'; do
  # shellcheck disable=SC2086
  run $opt
  code=$?
  if [ $code -ne 0 ] || [ -s "$dir/err" ] || [ "$(head -n 1 "$dir/out")" != "$name (libldexp) $version" ] ||
     ! sed -n 2p "$dir/out" | grep -q "$from" || [ "$(wc -l <"$dir/out")" -ne 2 ]; then
    fail "ldexp-probe $opt (exit $code)"
  fi
done
# A copy found first is the one named: a link to the file, as a package installs them.
if [ "$ldexp_from" = shared ]; then
  real=$(sed -n 's/^ldexp: .* -> //p' "$dir/out")
  mkdir "$dir/lib" && cp "$real" "$dir/lib/libldexp.so.1.0.0" && ln -s libldexp.so.1.0.0 "$dir/lib/libldexp.so.1" || exit 1
  if [ -n "${LDEXP_EMULATOR:-}" ]; then  # qemu-user hands -E settings to the guest only
    $LDEXP_EMULATOR -E LD_LIBRARY_PATH="$dir/lib" "$probe" --version >"$dir/out" 2>"$dir/err"
  else
    LD_LIBRARY_PATH="$dir/lib" "$probe" --version >"$dir/out" 2>"$dir/err"
  fi
  [ "$(sed -n 2p "$dir/out")" = "ldexp: $dir/lib/libldexp.so.1 -> $(realpath "$dir/lib/libldexp.so.1.0.0")" ] ||
    fail "ldexp-probe --version with a copy of the library on LD_LIBRARY_PATH"
fi

# On a terminal, the self-test's progress: one line, rewritten at most four times a second
# (the first at once), each naming the run it counts (the mode; the specials, or the flags
# raised before, for the runs over the same cases again) with that run's count of cases.
script -qec "${LDEXP_EMULATOR:-} '$probe' --self-test --quick" /dev/null >"$dir/out" 2>"$dir/err"
tr '\r' '\n' <"$dir/out" | awk '
  /^round=[a-z]+: [0-9]+ cases,/ { split($1, m, /[=:]/); cases[m[2]] = $2 }
  /^flags raised before: [0-9]+ cases/ { cases["raised before"] = $4 }
  /^specials: [0-9]+ cases/ { cases["specials"] = $2 }
  /^self-test: (PASS|FAIL), / { seconds = $(NF - 1) }
  /^self-test [^:]+: [0-9]+ of [0-9]+$/ { shown[++n] = $0 }
  END {
    if (n == 0) { print "no progress shown"; exit 1 }
    if (n > 1 + 4 * (seconds + 1)) { print n " updates in " seconds " s"; exit 1 }
    for (i = 1; i <= n; i++) {
      line = shown[i]
      sub(/^self-test /, "", line)
      split(line, part, /: | of /)
      label = part[1]
      sub(/, (invalid|divbyzero|overflow|underflow|inexact|all five flags) raised before$/, "", label) ||
        sub(/, specials$/, "", label)
      kind = part[1] == label ? label : substr(part[1], length(label) + 3)
      if (kind ~ /raised before$/) kind = "raised before"
      if (label !~ /^(nearest|down|up|zero)$/ || part[3] != cases[kind] || part[2] + 0 >= part[3] + 0) {
        print "not the run it counts: " shown[i]; exit 1
      }
    }
  }' >&2 || fail "--self-test on a terminal: progress"

# A write that fails is an error, on every output path.
for args in '1 2' '' --help --version '--self-test --quick'; do
  # shellcheck disable=SC2086
  ${LDEXP_EMULATOR:-} "$probe" $args >/dev/full 2>"$dir/err"
  code=$?
  if [ $code -ne 1 ] || ! grep -q "^ldexp-probe: cannot write the output" "$dir/err"; then
    echo "FAIL: ldexp-probe $args >/dev/full should exit 1 with a message (exit $code)" >&2
    status=1
  fi
done

# A reader that has gone: SIGPIPE ends the probe, as it does any command (status 141); with
# SIGPIPE ignored, the write fails and that is reported like any other failed write.
mkfifo "$dir/pipe" || exit 1
closed_pipe() {  # args...: runs the probe writing into a pipe whose reader has already gone
  sh -c 'exec <"$1"' sh "$dir/pipe" &
  exec 3>"$dir/pipe"
  wait $!
  # shellcheck disable=SC2086
  ${LDEXP_EMULATOR:-} "$probe" "$@" >&3 2>"$dir/err"
  code=$?
  exec 3>&-
  return $code
}
for args in '1 2' ''; do
  # shellcheck disable=SC2086
  closed_pipe $args
  code=$?
  [ $code -eq 141 ] || { echo "FAIL: ldexp-probe $args into a closed pipe: exit $code, not SIGPIPE's 141" >&2; status=1; }
  # shellcheck disable=SC2086
  (trap '' PIPE && closed_pipe $args)
  code=$?
  if [ $code -ne 1 ] || ! grep -q "^ldexp-probe: cannot write the output: Broken pipe" "$dir/err"; then
    echo "FAIL: ldexp-probe $args into a closed pipe, SIGPIPE ignored: exit $code, $(cat "$dir/err")" >&2
    status=1
  fi
done

[ $status = 0 ] && echo "ok: ldexp-probe answers and refusals"
exit $status
