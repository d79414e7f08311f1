#!/bin/sh
# The probe of an install into a prefix no loader searches runs, finding libldexp without help, and
# still does when the whole prefix has been moved: its run path is relative to where it lies.
# usage: check_relocated.sh BUILD_DIR WORK_DIR READELF
# LDEXP_EMULATOR, if set, runs the probe.
set -u
[ $# -eq 3 ] || { echo "usage: $0 BUILD_DIR WORK_DIR READELF" >&2; exit 2; }
build=$1 work=$2 readelf=$3
rm -rf "$work" && mkdir -p "$work" || exit 1
prefix="$work/opt/ldexp 1.0 (staged)"
cmake --install "$build" --prefix "$prefix" >"$work.log" 2>&1 ||
  { cat "$work.log" >&2; echo "FAIL: cmake --install --prefix '$prefix'" >&2; exit 1; }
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
