#!/bin/sh
# The library built against a C library whose errno accessor has another name than glibc's:
# the stand-in libaccessor.so.1 (tests/platform/standin), whose ___errno returns the address of
# the thread's errno, given as -DLDEXP_ERRNO_ACCESSOR=___errno (the preset platform-accessor,
# the libraries and the probes alone). The file must call ___errno and nothing else of the C
# library's errno; a range error, shown by the probe, must reach errno through it; and the
# machine proof, told the accessor's name, must prove the file (in round to nearest), and
# refuse it under glibc's name. Then the same C library's primitive, named ___scalbn
# (-DLDEXP_PLATFORM_SCALBN, the preset platform-primitive), bound the same way.
# usage: tests/platform/other_accessor.sh
set -eu
if [ $# -ne 0 ]; then
  echo "usage: tests/platform/other_accessor.sh   (no arguments)" >&2
  exit 2
fi
cd "$(dirname "$0")/../.."
# imports_one LIBRARY WANTED UNWANTED: the library imports WANTED and not UNWANTED
imports_one() {
  imports=$(readelf --dyn-syms -W "$1" | awk '$7 == "UND" {print $8}' | sed 's/@.*//' | sort -u | tr '\n' ' ')
  case " $imports " in
    *" $3 "*) echo "FAIL: $1 imports $3 (imports: $imports)" >&2; exit 1 ;;
    *" $2 "*) ;;
    *) echo "FAIL: $1 does not import $2 (imports: $imports)" >&2; exit 1 ;;
  esac
}
(cd tests/platform/standin && cmake --workflow --preset standin-host)
cmake --workflow --preset platform-accessor
tree=build/platform-accessor
library=$tree/src/libldexp.so.1
imports_one "$library" ___errno __errno_location
line=$(LD_LIBRARY_PATH=$PWD/build/standin-host "$tree/tools/ldexp-probe" 1 -1075)
case $line in
  *" errno=ERANGE "*) echo "ok: $line" ;;
  *) echo "FAIL: a range error does not reach errno through ___errno: $line" >&2; exit 1 ;;
esac
python=/usr/bin/python3
"$python" proof/machine.py --errno-accessor ___errno --c-library libaccessor.so.1 "$library" --mode nearest
status=0
"$python" proof/machine.py --c-library libaccessor.so.1 "$library" --mode nearest > "$tree/glibc-name.txt" 2>&1 || status=$?
if [ "$status" -ne 1 ]; then
  echo "FAIL: under glibc's accessor name the machine proof exits $status, not 1 (a claim broken):" >&2
  cat "$tree/glibc-name.txt" >&2
  exit 1
fi
echo "ok: under glibc's accessor name the machine proof refuses the file ($tree/glibc-name.txt)"

# Bound, by LDEXP_PLATFORM_SCALBN alone, to the same C library's scaling primitive ___scalbn:
# the file calls it, and never _scalbn, and the probe's quick self-test holds through it.
cmake --workflow --preset platform-primitive
tree=build/platform-primitive
library=$tree/src/libldexp.so.1
imports_one "$library" ___scalbn _scalbn
LD_LIBRARY_PATH=$PWD/build/standin-host "$tree/tools/ldexp-probe" --self-test --quick > "$tree/self-test.txt"
tail -n 1 "$tree/self-test.txt"
echo "ok: $library calls the C library's ___scalbn"
