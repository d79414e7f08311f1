#!/bin/sh
# ldexp-probe --self-test on a cross target, in full, and a signalling NaN shown as given;
# the self-test must say it left unchecked, or expected otherwise, what the target cannot
# do, and nothing else. LDEXP_EMULATOR, if set, runs the probe.
# usage: self_test.sh TRIPLE PROBE
set -u
[ $# -eq 2 ] || { echo "usage: $0 TRIPLE PROBE" >&2; exit 2; }
triple=$1 probe=$2
[ -x "$probe" ] || { echo "$0: $probe is not an executable" >&2; exit 2; }

# armel's soft-float has neither flags nor directed modes; i386 returns a double in an x87
# register, which quiets a signalling NaN.
case $triple in
  arm-linux-gnueabi) want="round=down: not checked;round=up: not checked;round=zero: not checked;not checked here: the flags;" ;;
  i686-linux-gnu) want="signalling NaNs expected back quieted;" ;;
  *) want= ;;
esac

out=$(mktemp) || exit 1
trap 'rm -f "$out"' EXIT
status=0
# shellcheck disable=SC2086
${LDEXP_EMULATOR:-} "$probe" --self-test >"$out" 2>&1 || status=1
cat "$out"
# The value shown is the one given, even where the calling convention quiets a returned NaN.
# shellcheck disable=SC2086
shown=$(${LDEXP_EMULATOR:-} "$probe" --bits 7ff4000000000001 3) || status=1
echo "$shown"
case $shown in
  "round=nearest value=snan (snan) exp=3 "*) ;;
  *) echo "FAIL: the probe did not show the signalling NaN it was given"; status=1 ;;
esac
said=$(grep -oE '^(round=[a-z]+: not checked|not checked here: the flags|signalling NaNs expected back quieted)' \
  "$out" | tr '\n' ';')
if [ "$said" != "$want" ]; then
  echo "FAIL: self-test caveats: '$said', want '$want'"
  status=1
fi
exit $status
