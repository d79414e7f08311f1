#!/bin/sh
# Installs the Debian packages a job needs, when any are missing.
# usage: scripts/install-deps.sh build|test      install what is missing
#        scripts/install-deps.sh --list build|test  print the package names
set -eu
list=false
if [ "${1:-}" = --list ]; then list=true; shift; fi
build="cmake g++ make libc6-dev"
test="$build googletest libgtest-dev libmpfr-dev libgmp-dev binutils pkgconf groff-base
      g++-powerpc-linux-gnu qemu-user valgrind clang libclang-rt-14-dev
      clang-tidy cppcheck clang-format dpkg-dev debhelper fakeroot lintian file python3 python3-z3
      python3-capstone python3-pyelftools binutils-powerpc-linux-gnu
      g++-aarch64-linux-gnu g++-arm-linux-gnueabi g++-arm-linux-gnueabihf g++-i686-linux-gnu
      g++-mips64el-linux-gnuabi64 g++-mipsel-linux-gnu g++-powerpc64le-linux-gnu
      g++-s390x-linux-gnu g++-powerpc64-linux-gnu g++-riscv64-linux-gnu"
# dpkg-buildpackage wants build-essential; the packages are tried beside manpages-dev, as on
# any development machine, and man must find the library's page.
test="$test build-essential manpages-dev man-db"
case ${1:-} in
  build) wanted=$build ;;
  test) wanted=$test ;;
  *) echo "usage: $0 [--list] build|test" >&2; exit 2 ;;
esac
if $list; then echo $wanted; exit 0; fi
missing=
for p in $wanted; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
echo "installing:$missing"
if [ "$(id -u)" -eq 0 ]; then sudo=; elif command -v sudo >/dev/null; then sudo=sudo; else
  echo "$0: missing Debian packages:$missing (run as root, or install them)" >&2
  exit 2
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
# shellcheck disable=SC2086
$sudo apt-get install -y -q --no-install-recommends $missing
