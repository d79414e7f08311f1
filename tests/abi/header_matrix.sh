#!/bin/sh
# The public header compiles warning-free in each C and C++ standard, alone and next to
# the C library's math header in either order, with the redeclaration warning on too.
# usage: header_matrix.sh CC CXX INCLUDE_DIR
set -u
cc=$1 cxx=$2 inc=$3
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
try() {  # compiler std first-header second-header
  compiler=$1 std=$2 ext=$3
  shift 3
  src="$dir/t.$ext"
  : >"$src"
  for h in "$@"; do echo "#include <$h>" >>"$src"; done
  echo 'double scale(double x) { return ldexp(x, 3); }' >>"$src"
  if out=$("$compiler" -std="$std" -Wall -Wextra -Wpedantic -Wredundant-decls -Werror -fsyntax-only -I"$inc" "$src" 2>&1); then
    echo "ok: $std $*"
  else
    echo "FAIL: $std $*" >&2
    echo "$out" >&2
    status=1
  fi
}
for std in c99 c11 c17; do
  try "$cc" "$std" c ldexp.h
  try "$cc" "$std" c ldexp.h math.h
  try "$cc" "$std" c math.h ldexp.h
done
for std in c++11 c++17 c++20; do
  try "$cxx" "$std" cpp ldexp.h
  for other in cmath math.h; do
    try "$cxx" "$std" cpp ldexp.h "$other"
    try "$cxx" "$std" cpp "$other" ldexp.h
  done
done
exit $status
