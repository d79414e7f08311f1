#!/bin/sh
# ldexp-probe --self-test: passes on the library as built, and fails, naming a case, on a
# library that gets errno or a double rounding wrong. LDEXP_EMULATOR, if set, runs the probe.
# usage: self_test_test.sh PROBE ERRNO-FIXTURE ROUNDING-FIXTURE
set -u
probe=$1 errno_fixture=$2 rounding_fixture=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  | /' "$dir/out" "$dir/err" | head -40 >&2
  status=1
}

# qemu-user hands -E settings to the guest only; a plain LD_PRELOAD would reach qemu itself.
preloaded() {  # fixture args...
  lib=$1
  shift
  if [ -n "${LDEXP_EMULATOR:-}" ]; then
    $LDEXP_EMULATOR -E LD_PRELOAD="$lib" "$probe" "$@"
  else
    ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$lib" "$probe" "$@"
  fi
}

# The whole run, piped: a summary per mode, the specials, the threads, the verdict, and no
# progress on stderr.
${LDEXP_EMULATOR:-} "$probe" --self-test >"$dir/out" 2>"$dir/err"
code=$?
for mode in nearest down up zero; do
  grep -Eq "^round=$mode: [0-9]+ cases, 0 mismatches$" "$dir/out" || fail "no clean summary for $mode"
done
if [ $code -ne 0 ] || [ -s "$dir/err" ] || grep -q '^mismatch' "$dir/out" ||
   ! grep -Eq '^specials: [0-9]+ cases in each of 4 modes, 0 mismatches$' "$dir/out" ||
   ! grep -Eq '^threads: .*, 0 with a wrong result or errno$' "$dir/out" ||
   [ "$(tail -n 1 "$dir/out" | sed 's/, [0-9.]* s$//')" != \
     "self-test: PASS, $(sed -n 's/^self-test: PASS, \([0-9]*\) checks.*/\1/p' "$dir/out") checks, 0 mismatches" ]; then
  fail "--self-test on the library as built (exit $code)"
fi

# Every flag, every mode and signalling NaNs unchanged are checked on the targets this suite
# runs on; the self-test leaves them out only where the platform cannot show them.
grep -Eq '^round=[a-z]+: not checked|^not checked here|^signalling NaNs expected' "$dir/out" &&
  fail "--self-test left something unchecked on a target that shows everything"

# A fixture that gets one thing wrong: exit 1, its first mismatch shown in full, a FAIL verdict.
expect_caught() {  # what fixture mismatch-pattern got-pattern want-pattern
  what=$1 fixture=$2
  preloaded "$fixture" --self-test --quick >"$dir/out" 2>"$dir/err"
  code=$?
  first=$(grep -n -m 1 '^mismatch: ' "$dir/out" | cut -d: -f1)
  if [ $code -ne 1 ] || [ -z "$first" ] || ! head -n 1 "$dir/out" | grep -qF "ldexp in $fixture" ||
     ! sed -n "${first}p" "$dir/out" | grep -Eq "$3" ||
     ! sed -n "$((first + 1))p" "$dir/out" | grep -Eq "^  got  $4" ||
     ! sed -n "$((first + 2))p" "$dir/out" | grep -Eq "^  want $5" ||
     ! tail -n 1 "$dir/out" | grep -Eq '^self-test: FAIL, [0-9]+ checks, [1-9][0-9]* mismatches'; then
    fail "--self-test with $what preloaded (exit $code)"
  fi
}
expect_caught "errno left alone on overflow" "$errno_fixture" \
  '^mismatch: ldexp\(-?0x[0-9a-f.p+-]+, -?[0-9]+\) round=(nearest|up|down) ' \
  '-?inf .* errno=EDOM$' '-?inf .* errno=ERANGE$'
expect_caught "a double rounding" "$rounding_fixture" \
  '^mismatch: ldexp\(-?0x1\.0000000000001p[+-][0-9]+, -?[0-9]+\) round=nearest ' \
  '-?0x0p\+0 .* errno=ERANGE$' '-?0x0\.0000000000001p-1022 .* errno=EDOM$'

# On a terminal, progress goes to stderr as one line that keeps being rewritten.
if command -v script >/dev/null; then
  script -qec "${LDEXP_EMULATOR:-} '$probe' --self-test --quick" /dev/null >"$dir/out" 2>"$dir/err"
  code=$?
  if [ $code -ne 0 ] || ! grep -q "$(printf '\r')self-test nearest: [0-9]* of [0-9]*" "$dir/out" ||
     ! grep -q '^self-test: PASS' "$dir/out"; then
    fail "--self-test on a terminal shows no progress (exit $code)"
  fi
else
  fail "script (util-linux) is needed to run the probe on a terminal"
fi

[ $status = 0 ] && echo "ok: ldexp-probe --self-test passes, and catches both faulty libraries"
exit $status
