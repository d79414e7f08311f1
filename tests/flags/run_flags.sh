#!/bin/sh
# The library and ldexp-probe built as packagers build them, under each row's flags: CFLAGS,
# CXXFLAGS and LDFLAGS in the environment, as dpkg-buildflags exports them (CPPFLAGS joined
# to the first two, as debhelper does for CMake), build type None so that they are all the
# optimisation there is, tests and benchmarks off. Each row configures build/flags/<row>,
# builds, installs into build/flags/<row>/stage and checks what it installed there:
#   self-test  ldexp-probe and ldexp-probe-static --self-test --quick, every one of the four
#              modes checked, PASS
#   exports    tests/abi/check_elf.sh: ldexp alone, no constructor but the C run time's
#   load       tests/abi/load_check.c: dlopen leaves the floating-point register as it was
#   static     tests/install/check_install.sh static: the -static links against libldexp.a,
#              a program with its own _scalbn and __errno among them; the archive holds no
#              compiler's intermediate form
# A row of kind "refused" must stop at configure time with a message that names its flag.
# Rows run side by side (tests/support/side_by_side.sh); each one's output goes to
# build/flags/<row>.log, and a failure shows its log.
# usage: tests/flags/run_flags.sh [ROW...]     (default: every row)
# LDEXP_JOBS: how many cores to use (default: all)
set -eu
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
cd "$(dirname "$self")/../.."
out=build/flags

# The table: a row's name, its target (host: x86-64; ppc: 32-bit PowerPC, under qemu-ppc), its
# compiler, and its kind, which says what the rest of the line is and by which route it comes:
#   plain     nothing: no flags, the default build type
#   flags     the flags, in CFLAGS, CXXFLAGS and LDFLAGS
#   dpkg      DEB_BUILD_MAINT_OPTIONS for dpkg-buildflags, whose flags the row takes
#   ipo       the flags, with CMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
#   ldflags   the flags, in LDFLAGS alone
#   cc        the flags, in CC and CXX after the compiler
#   parent    the flags, in the add_compile_options() and add_link_options() of a parent project
#             that adds this one with add_subdirectory()
#   response  the flags, in a response file that CFLAGS, CXXFLAGS and LDFLAGS name (@FILE)
#   wrapper   the flags, added after every command line by a compiler wrapper (CC and CXX), where
#             configure cannot see them: the build must stop after linking libldexp.so.1, naming
#             what came in, and leave no libldexp.so.1 behind
#   refused   flags whose last one the build must refuse at configure time, naming it (and,
#             as ROUTE-refused, naming that route)
# clang's rows also hold the library's code to IEEE subnormals: no function of s_ldexp.cpp's
# IR may carry a denormal-fp-math attribute that flushes them.
rows() {
  cat <<'EOF'
gcc-default            host    gcc       plain    (the build type's own)
gcc-O0                 host    gcc       flags    -O0
gcc-O3                 host    gcc       flags    -O3
gcc-Os                 host    gcc       flags    -Os
gcc-hardening          host    gcc       dpkg     hardening=+all
gcc-hardening-lto      host    gcc       dpkg     hardening=+all optimize=+lto
gcc-lto-g              host    gcc       flags    -O2 -g -flto
gcc-ipo                host    gcc       ipo      -O2
gcc-fast-math          host    gcc       flags    -O2 -ffast-math
gcc-unsafe-math        host    gcc       flags    -O2 -funsafe-math-optimizations -ffinite-math-only
gcc-Ofast              host    gcc       flags    -Ofast
gcc-mpc64              host    gcc       refused  -O2 -mpc64
gcc-parent-Ofast       host    gcc       parent   -Ofast
gcc-parent-mpc64       host    gcc       parent-refused  -O2 -mpc64
gcc-cc-Ofast           host    gcc       cc       -Ofast
gcc-response-mpc64     host    gcc       response-refused  -O2 -mpc64
gcc-ldflags-execstack  host    gcc       ldflags  -Wl,-z,execstack
gcc-wrapper-Ofast      host    gcc       wrapper  -Ofast
clang-default          host    clang     plain    (the build type's own)
clang-O0               host    clang     flags    -O0
clang-O3               host    clang     flags    -O3
clang-Os               host    clang     flags    -Os
clang-hardening        host    clang     dpkg     hardening=+all
clang-hardening-lto    host    clang     dpkg     hardening=+all optimize=+lto
clang-fast-math        host    clang     flags    -O2 -ffast-math
clang-Ofast            host    clang     flags    -Ofast
clang19-hardening-lto  host    clang-19  dpkg     hardening=+all optimize=+lto
clang19-fast-math      host    clang-19  flags    -O2 -ffast-math
clang19-Ofast          host    clang-19  flags    -Ofast
clang19-denormal       host    clang-19  flags    -O2 -fdenormal-fp-math=preserve-sign
clang22-lto            host    clang-22  flags    -O2 -flto
ppc-O0                 ppc     gcc       flags    -O0
ppc-Os                 ppc     gcc       flags    -Os
ppc-fast-math          ppc     gcc       flags    -O2 -ffast-math
ppc-mcpu-8548          ppc     gcc       refused  -O2 -mcpu=8548
ppc-soft-float         ppc     gcc       refused  -O2 -msoft-float
EOF
}

# One row: everything into its log; one line of verdict on stdout.
one() {
  row=$1 jobs=$2
  line=$(rows | awk -v row="$row" '$1 == row')
  # shellcheck disable=SC2086
  set -- $line
  target=$2 compiler=$3 kind=$4
  shift 4
  flags="$*"
  dir=$out/$row
  log=$dir.log
  start=$(date +%s)
  rm -rf "$dir" && mkdir -p "$dir"
  if check "$target" "$compiler" "$kind" "$flags" >"$log" 2>&1; then status=pass; else status=FAIL; fi
  echo "$row: $status" >>"$log"
  echo "$row: $status, $(($(date +%s) - start)) s"
  [ "$status" = pass ]
}

check() {  # target compiler kind flags
  target=$1 compiler=$2 kind=$3 flags=$4
  # The row's flags alone: none from the environment this runs in.
  unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS DEB_BUILD_MAINT_OPTIONS
  configure="-DBUILD_TESTING=OFF -DLDEXP_BUILD_BENCHMARKS=OFF"
  case $compiler in
    gcc) cc=gcc cxx=g++ ;;
    clang) cc=clang cxx=clang++ ;;
    clang-*) cc=$compiler cxx=clang++-${compiler#clang-} ;;
  esac
  case $target in
    host)
      readelf=readelf elf="ELF64 little" machine="Advanced Micro Devices X86-64" float_abi=
      emulator='' toolchain=''
      export CC="$cc" CXX="$cxx"
      ;;
    ppc)
      readelf=powerpc-linux-gnu-readelf elf="ELF32 big" machine=PowerPC float_abi=hard-float
      cc=powerpc-linux-gnu-gcc emulator="qemu-ppc -L /usr/powerpc-linux-gnu"
      toolchain=-DCMAKE_TOOLCHAIN_FILE=$PWD/cmake/toolchains/powerpc-linux-gnu.cmake
      configure="$configure $toolchain"
      ;;
  esac
  route=${kind%-refused}
  source=.
  case $route in
    plain) ;;
    dpkg)
      export DEB_BUILD_MAINT_OPTIONS="$flags"
      cppflags=$(dpkg-buildflags --get CPPFLAGS)
      CFLAGS="$(dpkg-buildflags --get CFLAGS) $cppflags"
      CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $cppflags"
      LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
      export CFLAGS CXXFLAGS LDFLAGS
      ;;
    flags | ipo | refused)
      export CFLAGS="$flags" CXXFLAGS="$flags" LDFLAGS="$flags"
      [ "$kind" = ipo ] && configure="$configure -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON"
      ;;
    ldflags) export LDFLAGS="$flags" ;;
    cc) export CC="$cc $flags" CXX="$cxx $flags" ;;
    parent)
      source=$dir/parent
      mkdir -p "$source"
      printf 'cmake_minimum_required(VERSION 3.25)\nproject(parent C CXX)\n%s\n%s\nadd_subdirectory(%s libldexp)\n' \
        "add_compile_options($flags)" "add_link_options($flags)" "$PWD" >"$source/CMakeLists.txt"
      ;;
    response)
      echo "$flags" >"$dir.rsp"
      export CFLAGS="@$PWD/$dir.rsp" CXXFLAGS="@$PWD/$dir.rsp" LDFLAGS="@$PWD/$dir.rsp"
      ;;
    wrapper)
      mkdir -p "$dir/wrapper"
      for driver in "$cc" "$cxx"; do
        # shellcheck disable=SC2016
        printf '#!/bin/sh\nexec %s "$@" %s\n' "$(command -v "$driver")" "$flags" >"$dir/wrapper/$driver"
        chmod +x "$dir/wrapper/$driver"
      done
      export CC="$PWD/$dir/wrapper/$cc" CXX="$PWD/$dir/wrapper/$cxx"
      ;;
  esac
  [ "$route" = plain ] || configure="$configure -DCMAKE_BUILD_TYPE=None"
  echo "== $row: $flags ($kind)"
  if [ "$route" = refused ] || [ "$route" != "$kind" ]; then
    # shellcheck disable=SC2086
    if cmake -S "$source" -B "$dir" --fresh $configure >"$dir/configure.log" 2>&1; then
      cat "$dir/configure.log"
      echo "FAIL: configured with $flags, which the build must refuse"
      return 1
    fi
    cat "$dir/configure.log"
    refused=${flags##* }
    case $route in
      parent) named="a parent project's" ;;
      response) named="response file" ;;
      *) named=CMAKE_ ;;
    esac
    tr -s '\n ' '  ' <"$dir/configure.log" | grep -q -- "$refused in the compiler or linker flags, by way of $named" ||
      { echo "FAIL: the refusal does not name $refused and its route ($named...)"; return 1; }
    echo "ok: $refused refused at configure time, by way of $named..."
    return 0
  fi
  if [ "$kind" = wrapper ]; then
    # shellcheck disable=SC2086
    cmake -S . -B "$dir" --fresh $configure || { echo "FAIL: configure"; return 1; }
    if CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --build "$dir" --target ldexp >"$dir/build.log" 2>&1; then
      cat "$dir/build.log"
      echo "FAIL: built libldexp.so.1 with $flags after every command line"
      return 1
    fi
    cat "$dir/build.log"
    if ! grep -q 'libldexp\.so\.1\.0\.0 holds what the build must not ship' "$dir/build.log" ||
      ! grep -q "crtfastmath.o's set_fast_math" "$dir/build.log"; then
      echo "FAIL: the build stopped, but not at the check of what the link put into the library"
      return 1
    fi
    [ ! -e "$dir/src/libldexp.so.1.0.0" ] || { echo "FAIL: the file that failed the check is left"; return 1; }
    echo "ok: the link brought in crtfastmath.o's set_fast_math, and the build stopped there"
    return 0
  fi
  # shellcheck disable=SC2086
  cmake -S "$source" -B "$dir" --fresh $configure >"$dir/configure.log" 2>&1 && configured=yes || configured=no
  cat "$dir/configure.log"
  [ "$configured" = yes ] &&
    CMAKE_BUILD_PARALLEL_LEVEL=$jobs cmake --build "$dir" &&
    cmake --install "$dir" --prefix "$PWD/$dir/stage" || { echo "FAIL: the build"; return 1; }
  given=" ${CC:-} ${CXX:-} ${CFLAGS:-} ${CXXFLAGS:-} ${LDFLAGS:-} $flags "
  unset CC CXX CFLAGS CXXFLAGS LDFLAGS DEB_BUILD_MAINT_OPTIONS  # the checks' programs are plain
  stage=$PWD/$dir/stage
  lib=$(find "$stage" -name libldexp.so.1)
  status=0

  # The one line configure prints of what it overrides: only flags the row gave, -Ofast among
  # them wherever the row gives it, nothing for the build type's own.
  overrides=$(sed -n 's/^-- libldexp overrides these of the flags given ([^)]*): //p' "$dir/configure.log")
  for flag in $overrides; do
    case "$given" in
      *" $flag "*) ;;
      *) [ "$kind $flag" = "ipo CMAKE_INTERPROCEDURAL_OPTIMIZATION" ] ||
        { echo "FAIL: configure says it overrides $flag, which the row does not give"; status=1; } ;;
    esac
  done
  case " $flags " in
    *" -Ofast "*) case " $overrides " in *" -Ofast "*) ;; *) echo "FAIL: configure does not say it overrides -Ofast"; status=1 ;; esac ;;
  esac
  [ "$kind" != plain ] || [ -z "$overrides" ] || { echo "FAIL: configure says it overrides flags no one gave"; status=1; }
  echo "ok: configure says it overrides: ${overrides:-nothing}"

  case $compiler in
    clang*)
      python3 - "$dir/compile_commands.json" "$PWD/$dir/s_ldexp.ll" <<'IR' || status=1
import json, shlex, subprocess, sys
entry = next(e for e in json.load(open(sys.argv[1])) if e["file"].endswith("/src/s_ldexp.cpp"))
command = shlex.split(entry["command"])
command[command.index("-o") + 1] = sys.argv[2]
sys.exit(subprocess.call(command + ["-S", "-emit-llvm"], cwd=entry["directory"]))
IR
      if grep -E '"denormal-fp-math(-f32)?"="[^"]*(preserve-sign|positive-zero|dynamic)' "$dir/s_ldexp.ll"; then
        echo "FAIL: s_ldexp.cpp compiled to functions that may flush subnormals"
        status=1
      else
        echo "ok: s_ldexp.cpp's functions keep subnormals (no flushing denormal-fp-math)"
      fi
      ;;
  esac

  for probe in ldexp-probe ldexp-probe-static; do
    report=$dir/self-test-$probe.txt
    # shellcheck disable=SC2086
    $emulator "$stage/bin/$probe" --self-test --quick >"$report" 2>&1 || status=1
    cat "$report"
    for mode in nearest down up zero; do
      grep -Eq "^round=$mode: [0-9]+ cases, 0 mismatches$" "$report" ||
        { echo "FAIL: $probe --self-test: round=$mode not checked clean"; status=1; }
    done
    tail -n 1 "$report" | grep -q '^self-test: PASS' || { echo "FAIL: $probe --self-test"; status=1; }
  done

  # shellcheck disable=SC2086
  sh tests/abi/check_elf.sh "$readelf" "$lib" $elf "$machine" $float_abi || status=1

  "$cc" -O1 -Wall -Wextra -o "$dir/load_check" tests/abi/load_check.c -ldl || status=1
  # shellcheck disable=SC2086
  $emulator "$dir/load_check" "$lib" || status=1

  # A cross build searches for packages inside the target's sysroot only: the stage's named.
  # shellcheck disable=SC2086
  LDEXP_EMULATOR=$emulator sh tests/install/check_install.sh static "$stage" "$PWD/$dir/static" "$cc" \
    $toolchain ${toolchain:+-Dldexp_DIR=$(dirname "$lib")/cmake/ldexp} || status=1
  return $status
}

if [ "${1:-}" = --one ]; then
  one "$2" "$3"
  exit
fi

all=$(rows | awk '{ print $1 }')
picked=${*:-$all}
for r in $picked; do
  echo "$all" | grep -qx -- "$r" || { echo "$0: unknown row '$r' (known: $(echo "$all" | tr '\n' ' '))" >&2; exit 2; }
done
mkdir -p "$out"
passed() { tail -n 1 "$out/$1.log" | grep -qx "$1: pass"; }
. "$(dirname "$self")/../support/side_by_side.sh"
# shellcheck disable=SC2086
side_by_side "flag sets" "$self" "$out" $picked
