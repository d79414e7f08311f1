#!/bin/sh
# The copies that Debian and the manual pages hold of what CMake, LICENSE and the probe say.
# usage: check_metadata.sh version|copyright SOURCE_DIR VERSION
#        check_metadata.sh probe-page SOURCE_DIR PROBE   (LDEXP_EMULATOR, if set, runs PROBE)
set -u
usage="usage: $0 version|copyright SOURCE_DIR VERSION | probe-page SOURCE_DIR PROBE"
[ $# -eq 3 ] || { echo "$usage" >&2; exit 2; }
what=$1 src=$2 arg=$3
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

case $what in
  version)
    got=$(sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$src/debian/changelog")
    [ "$got" = "$arg" ] || fail "debian/changelog's latest entry is '$got', project() says $arg"
    for page in "$src"/man/*.[1-8]*; do
      got=$(sed -n '1s/^\.TH [^"]*"libldexp \([^"]*\)".*/\1/p' "$page")
      [ "$got" = "$arg" ] || fail "${page#"$src"/} says libldexp '$got', project() says $arg"
    done
    ;;
  copyright)
    # DEP-5 puts the licence text one space in, with "." for an empty line.
    text=$(mktemp) || exit 1
    sed -n '/^License: Expat$/,/^$/{/^ /p}' "$src/debian/copyright" | sed 's/^ //; s/^\.$//' >"$text"
    sed -n '/^Permission is hereby granted/,$p' "$src/LICENSE" | diff -u - "$text" >&2 ||
      fail "debian/copyright's licence text differs from LICENSE"
    rm -f "$text"
    holder=$(sed -n 's/^Copyright (c) //p' "$src/LICENSE")
    grep -qxF "Copyright: $holder" "$src/debian/copyright" || fail "debian/copyright does not name '$holder'"
    ;;
  probe-page)
    page=$src/man/ldexp-probe.1
    warnings=$(groff -man -ww -Tutf8 "$page" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "groff warns on ldexp-probe.1: $warnings"
    help=$(${LDEXP_EMULATOR:-} "$arg" --help) || fail "ldexp-probe --help failed"
    # Every option the probe's own usage text names is in the page.
    for opt in $(printf '%s\n' "$help" | grep -oE '(^|[][ |])--?[a-z][a-z-]*' | sed 's/^[][ |]*//' | sort -u); do
      sed 's/\\-/-/g' "$page" | grep -qE -- "(^|[^a-z-])$opt([^a-z-]|\$)" || fail "ldexp-probe.1 does not document $opt"
    done
    ;;
  *) echo "$usage" >&2; exit 2 ;;
esac
[ $status -eq 0 ] && echo "ok: $what"
exit $status
