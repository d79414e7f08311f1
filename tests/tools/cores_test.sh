#!/bin/sh
# The PowerPC cores the probes run on, each emulated by qemu-ppc (QEMU_CPU): on a core with
# the classic FPU the static probe's quick self-test passes with no sysroot at all; on one
# without, each probe, asked for the self-test or for one call, prints one line naming the
# missing unit, exits 3 and leaves no core dump. The dynamic probe cannot get that far under
# the powerpc port's C library: its loader saves the floating-point registers while loading
# the libraries, before any code of the probe's runs, and traps there.
# usage: cores_test.sh QEMU SYSROOT STATIC-PROBE DYNAMIC-PROBE
set -u
[ $# -eq 4 ] || { echo "usage: $0 QEMU SYSROOT STATIC-PROBE DYNAMIC-PROBE" >&2; exit 2; }
qemu=$1 sysroot=$2 static=$(realpath "$3") dynamic=$(realpath "$4")
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; sed 's/^/  | /' "$dir/out" "$dir/err" | head -20 >&2; status=1; }

# Whether the last run left a core file in the scratch folder.
has_core() {
  for f in "$dir"/*core*; do [ -e "$f" ] && return 0; done
  return 1
}
no_fpu_line='^ldexp-probe: this core has no classic PowerPC floating-point unit (FPU), .*; cores with one: '
no_fpu() {  # core file args...: one line on stderr, nothing on stdout, exit 3, no core file
  cpu=$1 exe=$2
  shift 2
  (cd "$dir" && QEMU_CPU=$cpu "$qemu" -L "$sysroot" "$exe" "$@" >out 2>err)
  code=$?
  if [ $code -ne 3 ] || [ -s "$dir/out" ] || [ "$(wc -l <"$dir/err")" -ne 1 ] ||
     ! grep -q "$no_fpu_line" "$dir/err" || has_core; then
    fail "$(basename "$exe") $* on $cpu (exit $code)"
  fi
}

while read -r core probe outcome; do
  case $probe in static) file=$static ;; dynamic) file=$dynamic ;; esac
  case $outcome in
    serves)
      QEMU_CPU=$core "$qemu" -L /nonexistent "$file" --self-test --quick >"$dir/out" 2>"$dir/err" ||
        fail "the self-test on $core (exit $?)"
      tail -n 1 "$dir/out" | grep -q '^self-test: PASS, ' || fail "no PASS on $core"
      ;;
    no-fpu)
      no_fpu "$core" "$file" --self-test
      no_fpu "$core" "$file" 1 2
      ;;
    loader-traps)  # or, under a loader that does not, the probe's own line
      # LD_DEBUG=libs names the probe when the loader calls its preinit array, and again
      # when it hands over; the trap leaves no core file behind.
      # The subshell reports the signal, to where it is told; the status goes through a file.
      # shellcheck disable=SC3045 # ulimit -c: dash, the sh that runs the suite, has it
      (cd "$dir" && ulimit -c 0 && QEMU_CPU=$core "$qemu" -L "$sysroot" -E LD_DEBUG=libs "$file" 1 2 >out 2>err
       echo $? >status) 2>/dev/null
      code=$(cat "$dir/status")
      if [ "$code" -eq 3 ]; then
        no_fpu "$core" "$file" 1 2
      elif [ "$code" -lt 128 ] || [ -s "$dir/out" ] || grep -Eq 'calling preinit|transferring control' "$dir/err"; then
        fail "$(basename "$file") on $core: neither the loader's trap nor the probe's line (exit $code)"
      fi
      ;;
    *) echo "$0: unknown outcome $outcome" >&2; exit 2 ;;
  esac
  [ $status = 0 ] && echo "ok: $core, $probe probe: $outcome"
done <<'CORES'
604         static   serves
750         static   serves
7400        static   serves
e300c3      static   serves
e500mc      static   serves
e600        static   serves
e500v2_v22  static   no-fpu
e500_v20    static   no-fpu
405ep       static   no-fpu
e500v2_v22  dynamic  loader-traps
CORES
exit $status
