#!/bin/sh
# A new user's first commands. The library-only presets (release is ./build.sh's) configure
# and build without one warning: a user's first command should print none. And the commands
# that cannot do what was asked say so and do nothing: ./build.sh given an argument it does
# not take, scripts/install-deps.sh with packages missing and no way to become root, and each
# test preset run in a tree never configured (ctest would otherwise find no tests and pass).
# usage: first_commands.sh SOURCE_DIR PRESET...
set -u
[ $# -ge 2 ] || { echo "usage: $0 SOURCE_DIR PRESET..." >&2; exit 2; }
src=$(cd "$1" && pwd) || exit 2
shift
# As a user runs them: without a packager's flags (a package build's test run has them in its
# environment, and the host's are no cross compiler's), nor the jobserver of a make running ctest.
unset CFLAGS CXXFLAGS CPPFLAGS LDFLAGS MAKEFLAGS MFLAGS
dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT
status=0
fail() { echo "FAIL: $*" >&2; sed 's/^/  | /' "$dir/out" "$dir/err" >&2; status=1; }

# ./build.sh, copied beside a stand-in install-deps.sh that notes being run: a refused
# argument prints the usage on stderr, exits 2, and nothing is installed or built.
mkdir -p "$dir/clone/scripts" && cp "$src/build.sh" "$dir/clone/" || exit 1
printf '#!/bin/sh\necho ran >"%s/deps-ran"\nexit 1\n' "$dir" >"$dir/clone/scripts/install-deps.sh"
chmod +x "$dir/clone/scripts/install-deps.sh"
for args in --preset\ ppc ppc -j4; do
  # shellcheck disable=SC2086
  sh "$dir/clone/build.sh" $args >"$dir/out" 2>"$dir/err"
  code=$?
  if [ $code -ne 2 ] || [ -s "$dir/out" ] || [ -e "$dir/deps-ran" ] ||
     ! head -n 1 "$dir/err" | grep -qF "build.sh: takes no arguments, got '$args'" ||
     ! grep -q '^usage: ./build.sh' "$dir/err" || ! grep -qF 'cmake --workflow --preset release-ppc' "$dir/err"; then
    fail "./build.sh $args (exit $code)"
  fi
done
sh "$dir/clone/build.sh" --help >"$dir/out" 2>"$dir/err"
code=$?
[ $code -eq 0 ] && grep -q '^usage: ./build.sh' "$dir/out" && [ ! -s "$dir/err" ] && [ ! -e "$dir/deps-ran" ] ||
  fail "./build.sh --help (exit $code)"

# install-deps.sh as a user who is not root, on a machine without sudo, two packages missing:
# it names them and the command that installs them, exits 2, and installs nothing.
mkdir "$dir/bin" || exit 1
for tool in sh dirname grep; do ln -s "$(command -v $tool)" "$dir/bin/$tool" || exit 1; done
printf '#!/bin/sh\necho 1000\n' >"$dir/bin/id"
printf '#!/bin/sh\ncase $3 in g++|make) exit 1 ;; esac\necho "install ok installed"\n' >"$dir/bin/dpkg-query"
printf '#!/bin/sh\necho ran >"%s/apt-ran"\n' "$dir" >"$dir/bin/apt-get"
chmod +x "$dir/bin/id" "$dir/bin/dpkg-query" "$dir/bin/apt-get"
PATH=$dir/bin "$dir/bin/sh" "$src/scripts/install-deps.sh" build >"$dir/out" 2>"$dir/err"
code=$?
if [ $code -ne 2 ] || [ -s "$dir/out" ] || [ -e "$dir/apt-ran" ] ||
   ! grep -q 'missing Debian packages: g++ make$' "$dir/err" ||
   ! grep -qF 'apt-get install --no-install-recommends g++ make' "$dir/err"; then
  fail "install-deps.sh build, not root and no sudo (exit $code)"
fi

# Each test preset in a tree never configured: ctest must fail, not pass on no tests.
mkdir "$dir/fresh" && cp "$src/CMakePresets.json" "$dir/fresh/" || exit 1
presets=$(cd "$dir/fresh" && ctest --list-presets | sed -n 's/^  "\([^"]*\)".*/\1/p')
[ -n "$presets" ] || { echo "FAIL: ctest --list-presets lists no test preset" >&2; status=1; }
for preset in $presets; do
  (cd "$dir/fresh" && ctest --preset "$preset") >"$dir/out" 2>"$dir/err"
  code=$?
  [ $code -ne 0 ] && grep -q 'No tests were found' "$dir/out" "$dir/err" ||
    fail "ctest --preset $preset in a tree never configured exits $code"
done
[ $status = 0 ] && echo "ok: ./build.sh, install-deps.sh and the test presets refuse what they cannot do"

for preset in "$@"; do
  log=$dir/$preset.log
  { (cd "$src" && cmake --preset "$preset" -B "$dir/$preset") && cmake --build "$dir/$preset"; } >"$log" 2>&1
  code=$?
  if [ $code -ne 0 ] || grep -qi 'warning' "$log"; then
    echo "FAIL: preset $preset (exit $code):" >&2
    grep -i -A3 'warning\|error' "$log" | head -20 >&2
    status=1
  else
    echo "ok: preset $preset configures and builds without a warning"
  fi
done
exit $status
