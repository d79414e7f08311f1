#!/bin/sh
# Builds the Debian packages for this host and for powerpc from a copy of the source tree,
# checks what each holds and says of itself, lints them, puts them into a scratch root and
# uses them from there: a C consumer built against the root, and the packaged probe
# (powerpc under qemu-ppc), a -static one against the packaged libldexp.a, and the
# instruction budgets and PowerPC stack-slot check on the packaged library itself. The host's
# packages are installed with dpkg into that root,
# against a copy of this machine's dpkg database, so they meet every package installed here
# (manpages-dev among them) as on this machine, then purged; the powerpc ones are unpacked.
# Nothing is installed into the machine's own root.
# usage: check_packages.sh [SOURCE_DIR]
# The host build runs the test suite unless DEB_BUILD_OPTIONS says nocheck; the builds use
# LDEXP_JOBS jobs (default: every core) unless DEB_BUILD_OPTIONS names parallel=N;
# LDEXP_KEEP_SCRATCH=1 keeps the scratch folder for a look afterwards.
set -u
[ $# -le 1 ] || { echo "usage: $0 [SOURCE_DIR]" >&2; exit 2; }
src=$(cd "${1:-$(dirname "$0")/../..}" && pwd) || exit 2
[ -f "$src/debian/control" ] || { echo "$0: $src has no debian/control" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
ppc_sysroot=/usr/powerpc-linux-gnu
jobs=${LDEXP_JOBS:-$(nproc)}
case $jobs in '' | *[!0-9]* | 0) echo "$0: LDEXP_JOBS is '$jobs', not a number of jobs" >&2; exit 2 ;; esac
case " ${DEB_BUILD_OPTIONS:-} " in
  *" parallel="*) parallel= ;;
  *) parallel=-J$jobs ;;
esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/ldexp-packages.XXXXXX") || exit 1
if [ "${LDEXP_KEEP_SCRATCH:-}" = 1 ]; then
  trap 'echo "scratch kept: $scratch"' EXIT
else
  trap 'rm -rf "$scratch"' EXIT
fi
trap 'exit 1' INT TERM HUP
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

version=$(sed -n 's/^project(ldexp VERSION \([0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
[ -n "$version" ] || { echo "$0: no project() version in $src/CMakeLists.txt" >&2; exit 1; }

# The tree as git sees it, uncommitted changes (deletions too) included, without build folders.
copy_source() {
  mkdir -p "$1" || return 1
  if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
       xargs -0 sh -c 'for f; do [ -e "$f" ] || [ -L "$f" ] && printf "%s\0" "$f"; done' sh |
       tar --null -T - -cf -) | tar -xf - -C "$1"
  else
    (cd "$src" && tar --exclude='./build*' --exclude='./obj-*' --exclude=./debian/tmp -cf - .) |
      tar -xf - -C "$1"
  fi
}

# build ARCH [dpkg-buildpackage options...]: the packages in $scratch/ARCH
build() {
  arch=$1
  shift
  copy_source "$scratch/$arch/libldexp" || { fail "cannot copy $src"; return 1; }
  start=$(date +%s)
  # shellcheck disable=SC2086
  if ! (cd "$scratch/$arch/libldexp" && dpkg-buildpackage $parallel "$@" -b -us -uc) >"$scratch/$arch.log" 2>&1; then
    tail -n 40 "$scratch/$arch.log" >&2
    fail "dpkg-buildpackage $* for $arch (log above)"
    return 1
  fi
  # Compiler, CMake and make warnings (dpkg-architecture's about a cross CC is none of ours).
  warnings=$(grep -E '^[^ ]+:[0-9]+:([0-9]+:)? warning:|^CMake Warning|^g?make(\[[0-9]+\])?: warning' "$scratch/$arch.log")
  [ -z "$warnings" ] || fail "the $arch package build warns:
$warnings"
  echo "ok: $arch packages built in $(($(date +%s) - start)) s"
}

# files DEB: the package's files and links, one a line, without directories
files() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ { print $6 }' | sort; }

expect_files() {  # DEB, then the expected list on stdin
  want=$(sort)
  got=$(files "$1")
  [ "$got" = "$want" ] || {
    fail "$(basename "$1") holds other files than expected:"
    printf '%s\n' "$want" >"$scratch/want" && printf '%s\n' "$got" | diff -u "$scratch/want" - >&2
  }
}

field() { dpkg-deb -f "$1" "$2"; }

expect_field() {  # DEB FIELD EXTENDED-REGEX
  got=$(field "$1" "$2")
  printf '%s\n' "$got" | grep -qxE -- "$3" || fail "$(basename "$1"): $2 is '$got', wanted /$3/"
}

check_arch() {
  arch=$1 ma=$2 elf=$3 nm=$4
  dir=$scratch/$arch
  lib=$dir/libldexp1_${version}_$arch.deb
  dev=$dir/libldexp-dev_${version}_$arch.deb
  probe=$dir/ldexp-probe_${version}_$arch.deb
  for deb in "$lib" "$dev" "$probe"; do
    [ -f "$deb" ] || { fail "no $(basename "$deb")"; return; }
  done

  # lintian prints nothing when clean; its note about running as root is not a finding.
  lintian --fail-on error,warning "$dir/libldexp_${version}_$arch.changes" >"$dir/lintian" 2>&1
  lint=$?
  grep -v 'running with root privileges' "$dir/lintian" >&2
  if [ $lint -eq 0 ]; then
    echo "ok: lintian --fail-on error,warning on the $arch packages"
  else
    fail "lintian on the $arch packages"
  fi

  expect_files "$lib" <<EOF
./usr/lib/$ma/libldexp.so.1
./usr/lib/$ma/libldexp.so.$version
./usr/share/doc/libldexp1/changelog.gz
./usr/share/doc/libldexp1/copyright
EOF
  expect_files "$dev" <<EOF
./usr/include/ldexp.h
./usr/lib/$ma/cmake/ldexp/ldexpConfig.cmake
./usr/lib/$ma/cmake/ldexp/ldexpConfigVersion.cmake
./usr/lib/$ma/cmake/ldexp/ldexpTargets-none.cmake
./usr/lib/$ma/cmake/ldexp/ldexpTargets.cmake
./usr/lib/$ma/libldexp.a
./usr/lib/$ma/libldexp.so
./usr/lib/$ma/pkgconfig/ldexp.pc
./usr/share/doc/libldexp-dev/changelog.gz
./usr/share/doc/libldexp-dev/copyright
./usr/share/man/man3/ldexp.3ldexp.gz
EOF
  expect_files "$probe" <<EOF
./usr/bin/ldexp-probe
./usr/bin/ldexp-probe-static
./usr/share/doc/ldexp-probe/changelog.gz
./usr/share/doc/ldexp-probe/copyright
./usr/share/man/man1/ldexp-probe-static.1.gz
./usr/share/man/man1/ldexp-probe.1.gz
EOF

  v=$(printf '%s' "$version" | sed 's/\./\\./g')
  glibc='libc6 \(>= 2(\.[0-9]+)+\)'
  for deb in "$lib" "$dev" "$probe"; do
    expect_field "$deb" Version "$v"
    expect_field "$deb" Architecture "$arch"
    # The target's own package names: no cross-toolchain package, no architecture qualifier.
    field "$deb" Depends | grep -qE -- '-cross|:[a-z0-9]+' &&
      fail "$(basename "$deb"): Depends names a build-machine package: $(field "$deb" Depends)"
  done
  expect_field "$lib" Section libs
  expect_field "$lib" Multi-Arch same
  expect_field "$lib" Depends "$glibc"
  expect_field "$dev" Section libdevel
  expect_field "$dev" Multi-Arch same
  expect_field "$dev" Depends "libldexp1 \(= $v\)"
  expect_field "$probe" Section utils
  expect_field "$probe" Depends "$glibc, libldexp1 \(>= [0-9.]+\)"

  root=$dir/root
  if [ "$arch" = "$host_arch" ]; then
    install_packages "$root" "$lib" "$dev" "$probe" || return
  else
    for deb in "$lib" "$dev" "$probe"; do dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x $deb"; done
  fi
  libdir=$root/usr/lib/$ma
  kind=$(file -b "$libdir/libldexp.so.$version")
  case $kind in
    "$elf"*) ;;
    *) fail "$arch libldexp.so.$version is '$kind', wanted '$elf...'" ;;
  esac
  # The packaged file itself, stripped as it ships, proved down to its bytes (docs/proof.md).
  sum=$(sha256sum "$libdir/libldexp.so.$version" | cut -d ' ' -f 1)
  if /usr/bin/python3 "$src/tests/proof/machine.py" "$libdir/libldexp.so.$version" >"$dir/machine.log" 2>&1; then
    echo "ok: the packaged $arch libldexp.so.$version, sha256 $sum, proved (tests/proof/machine.py)"
  else
    cat "$dir/machine.log" >&2
    fail "the packaged $arch libldexp.so.$version, sha256 $sum, not proved by tests/proof/machine.py"
  fi
  # The -dev package's libldexp.a, its one object as a link lays it out, proved too.
  sum=$(sha256sum "$libdir/libldexp.a" | cut -d ' ' -f 1)
  if /usr/bin/python3 "$src/tests/proof/machine.py" "$libdir/libldexp.a" >"$dir/machine-archive.log" 2>&1; then
    echo "ok: the packaged $arch libldexp.a, sha256 $sum, proved (tests/proof/machine.py)"
  else
    cat "$dir/machine-archive.log" >&2
    fail "the packaged $arch libldexp.a, sha256 $sum, not proved by tests/proof/machine.py"
  fi
  dpkg-deb --ctrl-tarfile "$lib" | tar -xOf - ./symbols | grep -qx ' ldexp@Base [0-9.]*' ||
    fail "$(basename "$lib") has no symbols file naming ldexp"
  # The packaged archive defines ldexp alone; the packaged library calls no stack protector.
  defined=$("$nm" -g --defined-only "$libdir/libldexp.a" | awk 'NF == 3 { print $3 }')
  [ "$defined" = ldexp ] || fail "the $arch libldexp.a defines, as globals: $defined"
  "$nm" -D --undefined-only "$libdir/libldexp.so.$version" | grep -q __stack_chk ||
    "$nm" --undefined-only "$libdir/libldexp.a" | grep -q __stack_chk &&
    fail "the $arch library calls the stack protector"
  # docs/packaging.md quotes each package's C library dependency as the package states it.
  for deb in "$lib" "$probe"; do
    dep=$(field "$deb" Depends | tr ',' '\n' | sed -n 's/^ *\(libc6 (>= [0-9.]*)\) *$/\1/p')
    grep -qF "$(basename "${deb%%_*}") $arch: \`$dep\`" "$src/docs/packaging.md" ||
      fail "docs/packaging.md does not say that the $arch $(basename "${deb%%_*}") depends on $dep"
  done
  # The library is on the loader's own path: a packaged program needs no run path.
  paths=$(readelf -d "$root/usr/bin/ldexp-probe" | grep -E '\((RPATH|RUNPATH)\)')
  [ -z "$paths" ] || fail "the $arch packaged ldexp-probe has a run path: $paths"
}

# dpkg in the scratch root ROOT, against its copy of this machine's database.
dpkg_in() {
  root=$1
  shift
  # As a user, fakeroot plays the owner (no package here has a maintainer script to run),
  # and dpkg still wants ldconfig and start-stop-daemon on PATH.
  if [ "$(id -u)" -eq 0 ]; then as_root=; else as_root="fakeroot"; fi
  # The ldconfig trigger would run the root's libc-bin, which is not there: nothing to do
  # for a root no program is started in.
  PATH="$PATH:/usr/sbin:/sbin" $as_root dpkg --root="$root" --log="$root.dpkg.log" --force-not-root \
    --no-triggers "$@"
}

# install_packages ROOT DEB...: installs the packages into ROOT as dpkg -i (or apt-get
# install ./*.deb) would on this machine, with manpages-dev installed.
install_packages() {
  root=$1
  shift
  mkdir -p "$root/var/lib" && cp -a /var/lib/dpkg "$root/var/lib/" || { fail "cannot copy /var/lib/dpkg"; return 1; }
  dpkg-query --admindir="$root/var/lib/dpkg" -L manpages-dev 2>/dev/null | grep -qx /usr/share/man/man3/ldexp.3.gz ||
    { fail "manpages-dev with its ldexp(3) is not installed here (scripts/install-deps.sh test)"; return 1; }
  dpkg_in "$root" -i "$@" >"$root.install.log" 2>&1 ||
    { cat "$root.install.log" >&2; fail "dpkg -i of the $host_arch packages beside this machine's"; return 1; }
  # The library's page under its own section, beside the C library's ldexp(3).
  page=$(man -M "$root/usr/share/man" -w 3ldexp ldexp)
  [ "$page" = "$root/usr/share/man/man3/ldexp.3ldexp.gz" ] || fail "man 3ldexp ldexp finds '$page'"
  echo "ok: $host_arch packages installed with dpkg beside manpages-dev"
}

# purge_packages ROOT: removes what install_packages put there; nothing of theirs may remain.
purge_packages() {
  dpkg_in "$1" --purge ldexp-probe libldexp-dev libldexp1 >"$1.purge.log" 2>&1 ||
    { cat "$1.purge.log" >&2; fail "dpkg --purge of the $host_arch packages"; return; }
  left=$(find "$1" -path "$1/var" -prune -o ! -type d -print)
  [ -z "$left" ] || { fail "the $host_arch packages leave files behind when purged: $left"; return; }
  echo "ok: $host_arch packages purged, nothing left"
}

# cmake_consumer HOW OPTIONS: tests/install/consumer configured with OPTIONS to find the
# packaged CMake package, built, and run ($runner) against the packaged library.
cmake_consumer() {
  work=$scratch/$arch/cmake-$1
  # shellcheck disable=SC2086
  { cmake -S "$here/../install/consumer" -B "$work" $2 && cmake --build "$work"; } >"$work.log" 2>&1 ||
    { cat "$work.log" >&2; fail "$arch CMake consumer ($1) does not build"; return; }
  # shellcheck disable=SC2086
  run $runner "$work/consumer" "$libdir/" || fail "$arch CMake consumer ($1) against the packaged library"
}

# use ARCH MULTIARCH CC [RUNNER...]: a consumer built against the scratch root, and its probe
use_packages() {
  arch=$1 ma=$2 cc=$3
  shift 3
  root=$scratch/$arch/root
  libdir=$root/usr/lib/$ma
  [ -d "$libdir" ] || return
  flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs ldexp) ||
    { fail "pkg-config on the $arch root"; return; }
  # shellcheck disable=SC2086
  "$cc" -fno-builtin "$here/../install/consumer.c" -o "$scratch/$arch/consumer" $flags -ldl ||
    { fail "$arch consumer does not build with '$flags'"; return; }
  if [ $# -gt 0 ]; then
    run() { QEMU_SET_ENV=LD_LIBRARY_PATH=$libdir "$@"; }
    set -- "$@" -L "$ppc_sysroot"
  else
    run() { LD_LIBRARY_PATH=$libdir "$@"; }
  fi
  run "$@" "$scratch/$arch/consumer" "$libdir/" || fail "$arch pkg-config consumer against the packaged library"
  # The same consumer through the packaged CMake package. A cross build finds packages inside
  # its root path only: name the package's folder, or add the root to CMAKE_FIND_ROOT_PATH in
  # a toolchain file of one's own (on the command line the toolchain file's own setting wins).
  runner=$*
  if [ $# -gt 0 ]; then
    printf 'include(%s)\nlist(APPEND CMAKE_FIND_ROOT_PATH %s)\n' \
      "$src/cmake/toolchains/powerpc-linux-gnu.cmake" "$root" >"$scratch/$arch/toolchain.cmake"
    cmake_consumer ldexp_dir \
      "-DCMAKE_TOOLCHAIN_FILE=$src/cmake/toolchains/powerpc-linux-gnu.cmake -Dldexp_DIR=$libdir/cmake/ldexp"
    cmake_consumer find_root_path "-DCMAKE_TOOLCHAIN_FILE=$scratch/$arch/toolchain.cmake"
  else
    cmake_consumer prefix_path "-DCMAKE_PREFIX_PATH=$root/usr"
  fi

  # -static, against the packaged libldexp.a: ldexp must come from it.
  flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkg-config --static --cflags --libs ldexp) ||
    { fail "pkg-config --static on the $arch root"; return; }
  # shellcheck disable=SC2086
  if "$cc" -fno-builtin -static "$here/../install/static.c" -o "$scratch/$arch/static" $flags -Wl,-y,ldexp \
       >"$scratch/$arch/static.log" 2>&1; then
    grep -qF "$libdir/libldexp.a(ldexp.o): definition of ldexp" "$scratch/$arch/static.log" ||
      { cat "$scratch/$arch/static.log" >&2; fail "$arch -static consumer does not bind the packaged libldexp.a"; }
    "$@" "$scratch/$arch/static" || fail "$arch -static consumer against the packaged libldexp.a"
  else
    cat "$scratch/$arch/static.log" >&2
    fail "$arch -static consumer does not build with '$flags'"
  fi

  want='round=nearest value=0x1p+0 (1) exp=-1075 result=0x0p+0 (0) bits=0000000000000000 errno=ERANGE flags=underflow,inexact'
  got=$(run "$@" "$root/usr/bin/ldexp-probe" 1 -1075) || fail "$arch packaged ldexp-probe 1 -1075 failed"
  [ "$got" = "$want" ] || fail "$arch packaged ldexp-probe 1 -1075 printed '$got'"
  if [ $# -gt 0 ]; then
    loaded=$(QEMU_SET_ENV=LD_LIBRARY_PATH=$libdir,LD_TRACE_LOADED_OBJECTS=1 "$@" "$root/usr/bin/ldexp-probe")
  else
    loaded=$(LD_LIBRARY_PATH=$libdir LD_TRACE_LOADED_OBJECTS=1 "$root/usr/bin/ldexp-probe")
  fi
  printf '%s\n' "$loaded" | grep -qF "libldexp.so.1 => $libdir/libldexp.so.1 " ||
    fail "$arch packaged ldexp-probe does not load the packaged library: $loaded"
  if run "$@" "$root/usr/bin/ldexp-probe" --help | grep -q -- --self-test; then
    run "$@" "$root/usr/bin/ldexp-probe" --self-test --quick >"$scratch/$arch/self-test" 2>&1 ||
      { cat "$scratch/$arch/self-test" >&2; fail "$arch packaged ldexp-probe --self-test --quick"; }
    tail -n 1 "$scratch/$arch/self-test"
  fi
  # The static probe alone, as copied to a board: no library folder, and under qemu-ppc no
  # sysroot either.
  alone=${1:+$1 -L /nonexistent}
  # shellcheck disable=SC2086
  $alone "$root/usr/bin/ldexp-probe-static" --self-test --quick >"$scratch/$arch/static-self-test" 2>&1 ||
    { cat "$scratch/$arch/static-self-test" >&2; fail "$arch packaged ldexp-probe-static --self-test --quick"; }
  tail -n 1 "$scratch/$arch/static-self-test"
  echo "ok: $arch packages used from $root"
}

# measure ARCH MULTIARCH CXX [qemu-ppc]: the instruction budgets, and on PowerPC the stack-slot
# check, on the library the package ships. The workload is built against the scratch root
# with no run path, so the loader finds libldexp.so.1 through LD_LIBRARY_PATH alone (qemu-ppc
# hands it to the guest from QEMU_SET_ENV); the library it maps is checked to be the file
# the .deb holds.
measure_packages() {
  arch=$1 ma=$2 cxx=$3
  shift 3
  dir=$scratch/$arch root=$scratch/$arch/root
  libdir=$root/usr/lib/$ma
  flags=$(PKG_CONFIG_LIBDIR=$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$root pkg-config --cflags --libs ldexp) ||
    { fail "pkg-config on the $arch root"; return; }
  # The flags bench/CMakeLists.txt builds ldexp-workload with.
  # shellcheck disable=SC2086
  "$cxx" -std=c++20 -O2 -g -DNDEBUG -fno-builtin -frounding-math -I"$src/bench" "$src/bench/ldexp_workload.cpp" \
    "$src/bench/workload.cpp" -o "$dir/workload" $flags >"$dir/workload.log" 2>&1 ||
    { cat "$dir/workload.log" >&2; fail "the $arch workload does not build against the packaged library"; return; }
  if [ $# -gt 0 ]; then
    maps=$(QEMU_SET_ENV=LD_LIBRARY_PATH=$libdir "$@" -L "$ppc_sysroot" "$dir/workload" 0 1 maps)
    count() { QEMU_SET_ENV=LD_LIBRARY_PATH=$libdir sh "$src/bench/instructions.sh" --check --qemu-ppc "$ppc_sysroot" "$dir/workload"; }
  else
    maps=$(LD_LIBRARY_PATH=$libdir "$dir/workload" 0 1 maps)
    count() { LD_LIBRARY_PATH=$libdir sh "$src/bench/instructions.sh" --check "$dir/workload"; }
  fi
  mapped=$(printf '%s\n' "$maps" | awk '$NF ~ /\/libldexp\.so/ { print $NF; exit }')
  packaged=./usr/lib/$ma/libldexp.so.$version
  if [ -z "$mapped" ] || ! [ "$mapped" -ef "$root/$packaged" ] ||
     ! dpkg-deb --fsys-tarfile "$dir/libldexp1_${version}_$arch.deb" | tar -xOf - "$packaged" | cmp -s - "$mapped"; then
    fail "the $arch workload does not load the packaged library: '$mapped'"
    return
  fi
  echo "ok: the $arch workload maps $mapped, the file libldexp1 ships"
  count >"$dir/instructions" 2>&1 || { cat "$dir/instructions" >&2; fail "the packaged $arch library over its instruction budget"; return; }
  sed -n '/^kind /,$p' "$dir/instructions"
  echo "ok: the packaged $arch library within its instruction budgets"
  [ $# -gt 0 ] || return 0
  # The comparator stack_slots.sh sets beside it: the library's parts with a textbook _scalbn,
  # built with the project's flags from the same tree.
  { cmake -S "$dir/libldexp" -B "$dir/comparator" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/powerpc-linux-gnu.cmake" \
      -DBUILD_TESTING=OFF &&
    cmake --build "$dir/comparator" -j "$jobs" --target ldexp_comparator; } >"$dir/comparator.log" 2>&1 ||
    { cat "$dir/comparator.log" >&2; fail "cannot build the comparator"; return; }
  comparator=$(find "$dir/comparator" -name 'libldexp_comparator.so' | head -n 1)
  QEMU_SET_ENV=LD_LIBRARY_PATH=$libdir OBJDUMP=powerpc-linux-gnu-objdump \
    sh "$src/bench/stack_slots.sh" --check "$ppc_sysroot" "$dir/workload" "$comparator" >"$dir/stack-slots" 2>&1 ||
    { cat "$dir/stack-slots" >&2; fail "the packaged $arch library reloads more stack slots than the comparator"; return; }
  sed -n '/^kind /,$p' "$dir/stack-slots"
  echo "ok: the packaged $arch library reloads no more stack slots than the comparator"
}

host_arch=$(dpkg-architecture -qDEB_HOST_ARCH)
host_ma=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
ppc_ma=$(dpkg-architecture -apowerpc -qDEB_HOST_MULTIARCH 2>/dev/null)
case $host_arch in
  amd64) host_elf='ELF 64-bit LSB shared object, x86-64' ;;
  *) host_elf='ELF' ;;
esac

build "$host_arch" && check_arch "$host_arch" "$host_ma" "$host_elf" nm &&
  use_packages "$host_arch" "$host_ma" cc && measure_packages "$host_arch" "$host_ma" c++ &&
  purge_packages "$scratch/$host_arch/root"
build powerpc -a powerpc -d && check_arch powerpc "$ppc_ma" 'ELF 32-bit MSB shared object, PowerPC' powerpc-linux-gnu-nm &&
  use_packages powerpc "$ppc_ma" powerpc-linux-gnu-gcc qemu-ppc &&
  measure_packages powerpc "$ppc_ma" powerpc-linux-gnu-g++ qemu-ppc

# A change in the set of exports fails the build until the symbols file says so.
copy_source "$scratch/symbols/libldexp" && sed -i '/ ldexp@Base /d' "$scratch/symbols/libldexp/debian/libldexp1.symbols"
# shellcheck disable=SC2086
if (cd "$scratch/symbols/libldexp" && DEB_BUILD_OPTIONS="${DEB_BUILD_OPTIONS:+$DEB_BUILD_OPTIONS }nocheck" \
      dpkg-buildpackage $parallel -b -us -uc) >"$scratch/symbols.log" 2>&1; then
  fail "the package built with ldexp missing from debian/libldexp1.symbols"
elif ! grep -q 'dpkg-gensymbols: error: some new symbols appeared' "$scratch/symbols.log"; then
  tail -n 20 "$scratch/symbols.log" >&2
  fail "the build without ldexp in the symbols file failed, but not in dpkg-gensymbols"
else
  echo "ok: an export the symbols file does not list fails the build"
fi

[ $status -eq 0 ] && echo "ok: Debian packages for $host_arch and powerpc"
exit $status
