#!/bin/sh
# ldexp-probe --self-test: passes on the library as built; and fails, naming a case, on a
# library with one fault preloaded. LDEXP_EMULATOR, if set, runs the probe.
# usage: self_test_test.sh PROBE clean [OUTPUT-FILE]
#        self_test_test.sh PROBE results
#        self_test_test.sh PROBE catch FIXTURE quick|full MISMATCH-PATTERN [NAME=VALUE...]
#        self_test_test.sh PROBE modes FIXTURE
#   The fixture's settings (NAME=VALUE) go to the probe's environment; the first mismatch
#   shown (its three lines joined) must match MISMATCH-PATTERN. A clean run that passes leaves
#   what the whole self-test printed in OUTPUT-FILE, for the tests that read it.
set -u
probe=$1 what=$2
shift 2
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  sed 's/^/  | /' "$dir/out" "$dir/err" | head -40 >&2
  status=1
}

# qemu-user hands -E settings to the guest only; a plain LD_PRELOAD would reach qemu itself.
preloaded() {  # fixture settings args...
  lib=$1 settings=$2
  shift 2
  if [ -n "${LDEXP_EMULATOR:-}" ]; then
    guest_env="-E LD_PRELOAD=$lib"
    for setting in $settings; do guest_env="$guest_env -E $setting"; done
    # shellcheck disable=SC2086
    $LDEXP_EMULATOR $guest_env "$probe" "$@"
  else
    # shellcheck disable=SC2086
    env ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD="$lib" $settings "$probe" "$@"
  fi
}

clean() {  # [output-file]
  output=${1:-}
  [ -z "$output" ] || rm -f "$output"
  # The whole run, piped: a summary per mode, the flags raised before, the specials, the
  # threads, the verdict, and no progress on stderr.
  ${LDEXP_EMULATOR:-} "$probe" --self-test >"$dir/out" 2>"$dir/err"
  code=$?
  cp "$dir/out" "$dir/whole"
  for mode in nearest down up zero; do
    grep -Eq "^round=$mode: [0-9]+ cases, 0 mismatches$" "$dir/out" || fail "no clean summary for $mode"
  done
  if [ $code -ne 0 ] || [ -s "$dir/err" ] || grep -q '^mismatch' "$dir/out" ||
     ! grep -Eq '^flags raised before: [0-9]+ cases in each of 4 modes x 6 sets of flags, 0 mismatches$' "$dir/out" ||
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
  [ $status = 0 ] || return
  [ -z "$output" ] || cp "$dir/whole" "$output" || fail "cannot write $output"
  echo "ok: ldexp-probe --self-test passes on the library as built"
}

# A fixture that gets one thing wrong: exit 1, its first mismatch shown in full (the call,
# what it gave, what it should have given, errno a stale value or ERANGE), a FAIL verdict.
catch() {  # fixture quick|full mismatch-pattern settings...
  fixture=$1 run=$2 pattern=$3
  shift 3
  settings="$*"
  if [ "$run" = quick ]; then set -- --self-test --quick; else set -- --self-test; fi
  preloaded "$fixture" "$settings" "$@" >"$dir/out" 2>"$dir/err"
  code=$?
  first=$(grep -n -m 1 '^mismatch: ' "$dir/out" | cut -d: -f1)
  outcome='-?[0-9a-fx.p+-]+|-?inf|-?nan) \[[0-9a-f]{16}\] flags=[a-z,]+ errno=(ERANGE|EINTR|EILSEQ|12345|EDOM)$'
  if [ $code -ne 1 ] || [ -z "$first" ] || ! head -n 1 "$dir/out" | grep -qF "ldexp in $fixture" ||
     ! sed -n "${first}p" "$dir/out" | grep -Eq '^mismatch: ldexp\(-?0x[0-9a-f.p+-]+, -?[0-9]+\) round=[a-z]+ ' ||
     ! sed -n "${first},$((first + 2))p" "$dir/out" | tr '\n' ' ' | grep -Eq "$pattern" ||
     ! sed -n "$((first + 1))p" "$dir/out" | grep -Eq "^  got  ($outcome" ||
     ! sed -n "$((first + 2))p" "$dir/out" | grep -Eq "^  want ($outcome" ||
     ! tail -n 1 "$dir/out" | grep -Eq '^self-test: FAIL, [0-9]+ checks, [1-9][0-9]* mismatches'; then
    fail "--self-test ($run) with $(basename "$fixture") ${settings:-} preloaded (exit $code)"
  fi
  [ $status = 0 ] && echo "ok: ldexp-probe --self-test ($run) catches $(basename "$fixture") ${settings:-}"
}

# The quick self-test on the library as built, for the quick loop: a wrong result, flag or
# errno fails here, each case shown as the self-test gives it (the call, got, want).
results() {
  ${LDEXP_EMULATOR:-} "$probe" --self-test --quick >"$dir/out" 2>"$dir/err"
  code=$?
  if [ $code -ne 0 ] || grep -q '^mismatch' "$dir/out" || ! tail -n 1 "$dir/out" | grep -q '^self-test: PASS'; then
    echo "FAIL: wrong results from the library as built: ldexp-probe --self-test --quick (exit $code)" >&2
    grep -A 2 '^mismatch: ' "$dir/out" | head -n 30 >&2
    grep -E '^(round=|flags raised before|specials|threads|self-test)' "$dir/out" | grep -v ' 0 mismatches$' >&2
    head -n 10 "$dir/err" >&2
    status=1
    return
  fi
  echo "ok: $(tail -n 1 "$dir/out")"
}

# A fesetround that takes every mode and sets none, on a hard-float build: a FAIL line for
# each mode the self-test could not check, counted, and a FAIL verdict.
modes() {  # fixture
  preloaded "$1" "" --self-test --quick >"$dir/out" 2>"$dir/err"
  code=$?
  said=$(grep -E '^round=[a-z]+: ' "$dir/out" | grep -v ' cases, ' | tr '\n' ';')
  want=
  for mode in down up zero; do
    want="${want}round=$mode: FAIL, fesetround takes the mode but arithmetic does not round so on a hard-float build;"
  done
  if [ $code -ne 1 ] || [ "$said" != "$want" ] || ! grep -Eq '^round=nearest: [0-9]+ cases, 0 mismatches$' "$dir/out" ||
     ! tail -n 1 "$dir/out" | grep -Eq '^self-test: FAIL, [0-9]+ checks, 3 mismatches'; then
    fail "--self-test with $(basename "$1") preloaded (exit $code): said '$said'"
  fi
  [ $status = 0 ] && echo "ok: ldexp-probe --self-test fails the modes that do not take"
}

case $what in
  clean) clean "$@" ;;
  catch) catch "$@" ;;
  modes) modes "$@" ;;
  results) results ;;
  *) echo "usage: $0 PROBE clean [OUTPUT-FILE] | PROBE results | PROBE catch FIXTURE quick|full PATTERN [NAME=VALUE...] | PROBE modes FIXTURE" >&2; exit 2 ;;
esac
exit $status
