#!/bin/sh
# The probe of an install into a prefix no loader searches runs, finding libldexp without help, and
# still does when the whole prefix has been moved: its run path is relative to where it lies.
# The install is a stripped one (--strip), as for a board: no file it puts there, the static
# archive included, keeps a debug section.
# usage: check_relocated.sh BUILD_DIR WORK_DIR READELF
# LDEXP_EMULATOR, if set, runs the probe.
set -u
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR WORK_DIR READELF" >&2; exit 2; }
build=$1 work=$2 readelf=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
prefix="$work/opt/ldexp 1.0 (staged)"
cmake --install "$build" --strip --prefix "$prefix" >"$work.log" 2>&1 ||
  { cat "$work.log" >&2; echo "FAIL: cmake --install --strip --prefix '$prefix'" >&2; exit 1; }
for f in "$prefix"/lib*/libldexp.a "$prefix"/lib*/libldexp.so.1 "$prefix"/bin/ldexp-probe "$prefix"/bin/ldexp-probe-static; do
  sections=$("$readelf" -SW "$f" 2>&1) || { echo "$sections" >&2; echo "FAIL: $f is not installed" >&2; exit 1; }
  if echo "$sections" | grep -q ' \.debug_'; then
    echo "$sections" | grep ' \.debug_' >&2
    echo "FAIL: cmake --install --strip left debug sections in $f" >&2
    exit 1
  fi
done
moved=$work/moved/elsewhere
mkdir -p "$work/moved" && mv "$prefix" "$moved" && rm -rf "$work/opt" || exit 1

probe=$moved/bin/ldexp-probe
runpath=$("$readelf" -d "$probe" | sed -n 's/.*(RUNPATH).*\[\(.*\)\]$/\1/p')
case $runpath in
  '$ORIGIN/'*) ;;
  *) echo "FAIL: the installed probe's run path is '$runpath', not one relative to \$ORIGIN" >&2; exit 1 ;;
esac
# LD_LIBRARY_PATH is left as it came: it outranks the run path, so a libldexp found through it
# would show in the check below; a platform library the library needs (a build against one)
# is found through it as a system's own would be on the default path.
# The self-test's first line names the file its ldexp came from: the moved prefix's own.
${LDEXP_EMULATOR:-} "$probe" --self-test --quick >"$work/self-test" 2>&1 ||
  { cat "$work/self-test" >&2; echo "FAIL: the moved install's probe (run path '$runpath')" >&2; exit 1; }
head -n 1 "$work/self-test" | grep -qF "self-test of the ldexp in $moved/" ||
  { head -n 1 "$work/self-test" >&2; echo "FAIL: the moved probe does not use the moved library" >&2; exit 1; }
echo "ok: the probe runs from a moved prefix with run path $runpath"
