#!/bin/sh
# The library bound to a platform library's _scalbn and __errno, as a C library that has them
# builds it (-DLDEXP_PLATFORM_LIBRARIES): a stand-in platform library first (the presets in
# tests/platform/standin), then the project against it (presets platform-host, platform-ppc).
# On the host the whole suite runs; on PowerPC the same, under qemu-ppc, but for the checks
# that cannot apply. The instruction budget and the stack-slot count are not configured
# (bench/CMakeLists.txt): they would count the call into another library (the PLT stub) and
# the stand-in's own frame. The platform-ppc test preset leaves out the staged install's
# consumers (install.cmake, install.pkg-config), whose cross link editor looks for a platform
# library in the sysroot alone. accessor: the library against a C library whose errno accessor
# has another name (tests/platform/other_accessor.sh).
# usage: tests/platform/run_with_standin.sh [host|ppc|accessor...]    (default: all three)
set -eu
cd "$(dirname "$0")/../.."
targets=${*:-host ppc accessor}
for t in $targets; do
  case $t in host | ppc | accessor) ;; *) echo "$0: unknown target '$t' (known: host ppc accessor)" >&2; exit 2 ;; esac
done
for t in $targets; do
  if [ "$t" = accessor ]; then
    sh tests/platform/other_accessor.sh
    continue
  fi
  (cd tests/platform/standin && cmake --workflow --preset "standin-$t")
  # The build tree's run paths find the stand-in through the test preset's LD_LIBRARY_PATH; the
  # staged install's consumers are linked and run as a system's programs are, where a C
  # library's own would be on the default path. Under qemu-user the guest gets the same
  # environment, and the host's loader skips a PowerPC library.
  cmake --workflow --preset "platform-$t"
done
