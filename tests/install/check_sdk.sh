#!/bin/sh
# The probes built for a board by its SDK (tools/sdk), against the library installed into the
# SDK's sysroot: this build installed stripped with DESTDIR, as into a board's image, and an
# SDK's kind of toolchain file, whose sysroot is the one place it looks for the target's files.
# Each probe must take its ldexp from the sysroot's library (the linker's trace), and pass its
# self-test there: ldexp-probe loading the installed libldexp.so.1 from the sysroot as the
# board's root, ldexp-probe-static with no root at all.
# usage: check_sdk.sh BUILD_DIR SOURCE_DIR WORK_DIR TOOLCHAIN_FILE SYSROOT C_LIBRARY_DIR QEMU READELF
#   SYSROOT is the toolchain file's; C_LIBRARY_DIR the target C library's run-time files,
#   which the sysroot's lib/ stands for.
set -u
[ $# -eq 8 ] || { echo "usage: $0 BUILD_DIR SOURCE_DIR WORK_DIR TOOLCHAIN_FILE SYSROOT C_LIBRARY_DIR QEMU READELF" >&2; exit 2; }
build=$1 src=$2 work=$3 toolchain=$4 sysroot=$5 libc=$6 qemu=$7 readelf=$8
unset MAKEFLAGS MFLAGS  # a project of its own: no jobserver of a make running ctest
rm -rf "$work" "$sysroot" && mkdir -p "$work" "$sysroot" && ln -s "$libc" "$sysroot/lib" || exit 1
DESTDIR=$sysroot cmake --install "$build" --strip --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; echo "FAIL: DESTDIR=$sysroot cmake --install --strip --prefix /usr" >&2; exit 1; }
lib=$sysroot/usr/lib
[ -f "$lib/libldexp.so.1" ] && [ -f "$lib/libldexp.a" ] ||
  { echo "FAIL: the install put no libldexp.so.1 and libldexp.a in $lib" >&2; exit 1; }

cmake -S "$src/tools/sdk" -B "$work/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_EXE_LINKER_FLAGS=-Wl,-y,ldexp >"$work/configure.log" 2>&1 ||
  { cat "$work/configure.log" >&2; echo "FAIL: configuring tools/sdk with $toolchain" >&2; exit 1; }
grep -qF "libldexp " "$work/configure.log" && grep -qF "$lib/cmake/ldexp" "$work/configure.log" ||
  { cat "$work/configure.log" >&2; echo "FAIL: tools/sdk did not find the sysroot's libldexp" >&2; exit 1; }
# PROBE FILE: the probe builds, and its one definition of ldexp comes from FILE.
bound() {
  log=$work/$1.log
  cmake --build "$work/build" --target "$1" >"$log" 2>&1 ||
    { cat "$log" >&2; echo "FAIL: building $1 with the SDK" >&2; exit 1; }
  defs=$(grep ': definition of ldexp$' "$log")
  from=$(printf '%s\n' "$defs" | sed -n 's|^\(.*: \)\{0,1\}\(/[^(]*\)\((ldexp\.o)\)\{0,1\}: definition of ldexp$|\2|p')
  [ "$(printf '%s\n' "$defs" | wc -l)" = 1 ] && [ "$(readlink -f "$from")" = "$(readlink -f "$2")" ] ||
    { cat "$log" >&2; echo "FAIL: $1's ldexp is not bound from $2: $defs" >&2; exit 1; }
}
bound ldexp-probe "$lib/libldexp.so.1"
bound ldexp-probe-static "$lib/libldexp.a"
probe=$work/build/tools/ldexp-probe
"$readelf" -d "$probe" | grep -q 'NEEDED.*\[libldexp\.so\.1\]' ||
  { "$readelf" -d "$probe" >&2; echo "FAIL: the SDK's ldexp-probe does not need libldexp.so.1" >&2; exit 1; }

# Under the sysroot as the board's root, the loader finds the installed library on its own
# path, /usr/lib; the static probe runs with no root at all.
status=0
for run in "ldexp-probe:$sysroot:ldexp in /usr/lib/libldexp.so.1" \
           "ldexp-probe-static:/nonexistent:ldexp in this program (built in)"; do
  name=${run%%:*} rest=${run#*:}
  root=${rest%%:*} from=${rest#*:}
  $qemu -L "$root" "$work/build/tools/$name" --self-test --quick >"$work/$name.out" 2>&1
  code=$?
  if [ $code -ne 0 ] || ! head -n 1 "$work/$name.out" | grep -qF "self-test of the $from" ||
     ! tail -n 1 "$work/$name.out" | grep -q '^self-test: PASS'; then
    sed 's/^/  | /' "$work/$name.out" >&2
    echo "FAIL: the SDK's $name --self-test --quick (exit $code), root $root" >&2
    status=1
  fi
done
[ $status = 0 ] && echo "ok: the SDK's probes pass their self-test on the library installed in its sysroot"
exit $status
