#!/bin/sh
# shellcheck disable=SC3013 # test -ef: the sh that runs the suite (dash) has it
# Checks a staged install as its users meet it.
# usage: check_install.sh cmake|pkg-config|static|man STAGE BUILD_DIR CC [cmake options...]
# LDEXP_EMULATOR, if set, runs the programs built.
set -u
what=$1 stage=$2 work=$3 cc=$4
shift 4
run() { ${LDEXP_EMULATOR:-} "$@"; }
# A program for another target: pkg-config must see the stage's .pc files alone, none of the
# build machine's.
if [ -n "${LDEXP_EMULATOR:-}" ]; then pc_dirs=PKG_CONFIG_LIBDIR; else pc_dirs=PKG_CONFIG_PATH; fi
# The consumers are projects of their own: a make that runs ctest lends them no jobserver.
unset MAKEFLAGS MFLAGS
libdir=$(dirname "$(find "$stage" -name 'libldexp.so.1' | head -n 1)")
[ -f "$libdir/libldexp.so.1" ] || { echo "FAIL: no libldexp.so.1 under $stage" >&2; exit 1; }
for f in "$libdir/libldexp.so" "$libdir/libldexp.a" "$stage/include/ldexp.h" "$libdir/pkgconfig/ldexp.pc" \
         "$libdir/cmake/ldexp/ldexpConfig.cmake" "$libdir/cmake/ldexp/ldexpConfigVersion.cmake" \
         "$stage/share/man/man3/ldexp.3ldexp" "$stage/bin/ldexp-probe" "$stage/share/man/man1/ldexp-probe.1" \
         "$stage/bin/ldexp-probe-static" "$stage/share/man/man1/ldexp-probe-static.1" \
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
    flags=$(env "$pc_dirs=$libdir/pkgconfig" pkg-config --cflags --libs ldexp) || exit 1
    pc_libdir=$(env "$pc_dirs=$libdir/pkgconfig" pkg-config --variable=libdir ldexp)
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
  static)
    # libldexp.a defines ldexp alone: _scalbn and __errno are local to its one member.
    archive=$libdir/libldexp.a
    [ -f "$archive" ] || { echo "FAIL: $archive is not installed" >&2; exit 1; }
    nm=$("$cc" -print-prog-name=nm)
    defined=$("$nm" -g --defined-only "$archive" | awk 'NF == 3 { print $3 }')
    [ "$defined" = ldexp ] || { echo "FAIL: libldexp.a defines, as globals: $defined" >&2; exit 1; }
    # Machine code alone: a compiler's intermediate form (LTO) keeps its symbols global, and
    # only that compiler reads it.
    if ! sections=$(readelf -SW "$archive" 2>&1) ||
       echo "$sections" | grep -Eq 'Not an ELF|\.gnu\.lto_|\.llvm\.lto|\.llvmbc'; then
      echo "$sections" >&2; echo "FAIL: libldexp.a holds more than machine code" >&2; exit 1
    fi
    # Each build must take its one definition of ldexp from the installed archive (the
    # linker's trace, -y, names the file of every definition it meets).
    bound() {  # LINK-LOG
      defs=$(grep ': definition of ldexp$' "$1")
      from=$(printf '%s\n' "$defs" | sed -n 's|^\(.*: \)\{0,1\}\(/.*\)(ldexp\.o): definition of ldexp$|\2|p')
      [ "$(printf '%s\n' "$defs" | wc -l)" = 1 ] && [ "$from" -ef "$archive" ] ||
        { cat "$1" >&2; echo "FAIL: ldexp is not bound from $archive: $defs" >&2; exit 1; }
    }
    flags=$(env "$pc_dirs=$libdir/pkgconfig" pkg-config --static --cflags --libs ldexp) || exit 1
    # A plain program; one with global _scalbn and __errno of its own; one with -lm ahead of
    # libldexp.a (glibc's libm.a defines no ldexp; libc.a, which the driver adds last, does).
    for variant in plain own-internals m-first; do
      case $variant in
        plain) extra= ;;
        own-internals) extra=-DLDEXP_OWN_INTERNALS ;;
        m-first) extra=-lm ;;
      esac
      # shellcheck disable=SC2086
      "$cc" -fno-builtin -static "$here/static.c" -o "$work/$variant" $extra $flags -Wl,-y,ldexp \
        >"$work/$variant.log" 2>&1 ||
        { cat "$work/$variant.log" >&2; echo "FAIL: -static build ($variant) with '$flags'" >&2; exit 1; }
      bound "$work/$variant.log"
      run "$work/$variant" || { echo "FAIL: -static pkg-config consumer ($variant)" >&2; exit 1; }
    done
    cmake -S "$here/static" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$stage" -DCMAKE_C_COMPILER="$cc" "$@" >"$work.log" 2>&1 &&
      cmake --build "$work/cmake" >>"$work.log" 2>&1 || { cat "$work.log" >&2; echo "FAIL: CMake -static consumer" >&2; exit 1; }
    bound "$work.log"
    run "$work/cmake/consumer" || { echo "FAIL: CMake -static consumer (ldexp::ldexp_static)" >&2; exit 1; }
    ;;
  *) echo "usage: $0 cmake|pkg-config|static|man STAGE BUILD_DIR CC [cmake options...]" >&2; exit 2 ;;
esac
