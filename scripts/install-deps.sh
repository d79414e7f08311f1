#!/bin/sh
# Installs the Debian packages a job needs, when any are missing.
# usage: scripts/install-deps.sh build|test|package-powerpc         install what is missing
#        scripts/install-deps.sh --list build|test|package-powerpc  print the package names
set -eu
list=false
if [ "${1:-}" = --list ]; then list=true; shift; fi
build="cmake g++ make libc6-dev"
test="$build googletest libgtest-dev libmpfr-dev libgmp-dev binutils pkgconf groff-base
      qemu-user valgrind clang libclang-rt-14-dev
      clang-tidy cppcheck clang-format shellcheck flake8 dpkg-dev debhelper fakeroot lintian file python3 python3-z3
      python3-capstone python3-pyelftools binutils-powerpc-linux-gnu"
# A cross compiler for each toolchain file (cmake/toolchains/<triple>.cmake): PowerPC and the
# cross-* presets' architectures.
for toolchain in "$(dirname "$0")"/../cmake/toolchains/*-linux-*.cmake; do
  triple=${toolchain##*/}
  test="$test g++-${triple%.cmake}"
done
# The flags stage builds with Debian 12's newer clangs too, LTO included (their gold plugins):
# clang-19 from the release, clang-22 from its security updates.
test="$test clang-19 llvm-19-linker-tools clang-22 llvm-22-linker-tools"
# dpkg-buildpackage wants build-essential; the packages are tried beside manpages-dev, as on
# any development machine, and man must find the library's page.
test="$test build-essential manpages-dev man-db"
# The powerpc packages alone (dpkg-buildpackage -a powerpc -d): the cross build runs no suite.
# What it runs, traced: CMake and make, dpkg-dev's and debhelper's tools (debhelper brings
# dwz, file and strip-nondeterminism), the cross compiler and its binutils.
package_powerpc="cmake make dpkg-dev debhelper g++-powerpc-linux-gnu"
case ${1:-} in
  build) wanted=$build ;;
  test) wanted=$test ;;
  package-powerpc) wanted=$package_powerpc ;;
  *) echo "usage: $0 [--list] build|test|package-powerpc" >&2; exit 2 ;;
esac
# shellcheck disable=SC2086 # the names on one line
if $list; then echo $wanted; exit 0; fi
missing=
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=; elif command -v sudo >/dev/null; then sudo=sudo; else
  echo "$0: missing Debian packages:$missing" >&2
  echo "$0: this needs root (no sudo here); as root, run: apt-get update && apt-get install --no-install-recommends$missing" >&2
  exit 2
fi
echo "installing:$missing"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
