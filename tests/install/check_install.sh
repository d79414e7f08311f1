#!/bin/sh
# Checks a staged install as its users meet it.
# usage: check_install.sh cmake|pkg-config|man STAGE BUILD_DIR CC [cmake options...]
# LDEXP_EMULATOR, if set, runs the programs built.
set -u
what=$1 stage=$2 work=$3 cc=$4
shift 4
run() { ${LDEXP_EMULATOR:-} "$@"; }
# The consumers are projects of their own: a make that runs ctest lends them no jobserver.
unset MAKEFLAGS MFLAGS
libdir=$(dirname "$(find "$stage" -name 'libldexp.so.1' | head -n 1)")
[ -f "$libdir/libldexp.so.1" ] || { echo "FAIL: no libldexp.so.1 under $stage" >&2; exit 1; }
for f in "$libdir/libldexp.so" "$stage/include/ldexp.h" "$libdir/pkgconfig/ldexp.pc" \
         "$libdir/cmake/ldexp/ldexpConfig.cmake" "$libdir/cmake/ldexp/ldexpConfigVersion.cmake" \
         "$stage/share/man/man3/ldexp.3ldexp" "$stage/bin/ldexp-probe" "$stage/share/man/man1/ldexp-probe.1" \
         "$stage/share/doc/ldexp/LICENSE"; do
  [ -e "$f" ] || { echo "FAIL: $f is not installed" >&2; exit 1; }
done
rm -rf "$work" && mkdir -p "$work" || exit 1
here=$(cd "$(dirname "$0")" && pwd)

case $what in
  cmake)
    cmake -S "$here/consumer" -B "$work" -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_COMPILER="$cc" "$@" >"$work.log" 2>&1 &&
      cmake --build "$work" >>"$work.log" 2>&1 || { cat "$work.log" >&2; echo "FAIL: CMake consumer" >&2; exit 1; }
    run "$work/consumer" "$libdir/"
    ;;
  pkg-config)
    flags=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs ldexp) || exit 1
    pc_libdir=$(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --variable=libdir ldexp)
    [ "$pc_libdir" -ef "$libdir" ] || { echo "FAIL: ldexp.pc names libdir $pc_libdir" >&2; exit 1; }
    # shellcheck disable=SC2086
    # No -lm of our own: the .pc file brings it, after -lldexp.
    "$cc" -fno-builtin "$here/consumer.c" -o "$work/consumer" $flags -ldl -Wl,-rpath,"$pc_libdir" ||
      { echo "FAIL: build with pkg-config flags '$flags'" >&2; exit 1; }
    run "$work/consumer" "$pc_libdir/"
    ;;
  man)
    page=$stage/share/man/man3/ldexp.3ldexp
    warnings=$(groff -man -ww -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || { echo "FAIL: groff warns: $warnings" >&2; exit 1; }
    for section in NAME SYNOPSIS DESCRIPTION 'RETURN VALUE' ERRORS ATTRIBUTES NOTES EXAMPLES; do
      grep -q "^\.SH $section\$" "$page" || { echo "FAIL: no $section" >&2; exit 1; }
    done
    # man finds both pages through the prefix's bin/ on PATH, as a user who installed there
    # would: the library's under its own section, beside the C library's ldexp(3).
    for request in "3ldexp ldexp:$page" "1 ldexp-probe:$stage/share/man/man1/ldexp-probe.1"; do
      # shellcheck disable=SC2086
      found=$(unset MANPATH; PATH="$stage/bin:$PATH" man -w ${request%%:*})
      [ "$found" -ef "${request#*:}" ] || { echo "FAIL: man -w ${request%%:*} finds '$found'" >&2; exit 1; }
    done
    echo "ok: ldexp.3ldexp renders without a warning; man finds both pages"
    ;;
  *) echo "usage: $0 cmake|pkg-config|man STAGE BUILD_DIR CC [cmake options...]" >&2; exit 2 ;;
esac
