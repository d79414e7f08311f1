#!/usr/bin/python3
"""What ordinary x86-64 compilers make of the library, proved: each row a build of libldexp.so.1
and libldexp.a alone (a tree of their own, configured as a user would: the compiler and its
flags, nothing else), both files then proved by machine.py in the row's rounding mode. The rows
are the code the lift must read beside g++'s default: clang 14, 19 and 22 as they are, -O0
and frame pointers (leave), -march=x86-64-v3 (the VEX forms, bzhi), endbr64
(-fcf-protection) and retpolines, whose thunks call into themselves. The modes go round the
rows, so that each is asked of several compilers.

usage: machine_builds.py list                       each row's name
       machine_builds.py ROW SOURCE_DIR BUILD_DIR   build the row in BUILD_DIR/ROW and prove it
Exit status: 0 built and proved; 1 the build failed or a file is not proved (machine.py's
output shown); 2 bad usage or a compiler missing.
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
MODES = ("nearest", "down", "up", "zero")

# name, C++ compiler (its C driver beside it), build type, flags, the variant's registers
TABLE = """
clang14-default       clang++-14  RelWithDebInfo  -                                              64-bit
clang19-default       clang++-19  RelWithDebInfo  -                                              64-bit
clang22-default       clang++-22  RelWithDebInfo  -                                              64-bit
gcc-debug             g++         Debug           -                                              64-bit
clang19-debug         clang++-19  Debug           -                                              64-bit
gcc-O0                g++         None            -O0                                            word-sized
gcc-frame-pointer     g++         RelWithDebInfo  -fno-omit-frame-pointer                        64-bit
clang14-frame-pointer clang++-14  RelWithDebInfo  -fno-omit-frame-pointer                        64-bit
gcc-x86-64-v3         g++         RelWithDebInfo  -march=x86-64-v3                               64-bit
clang19-x86-64-v3     clang++-19  RelWithDebInfo  -march=x86-64-v3                               64-bit
clang22-O0-x86-64-v3  clang++-22  None            -O0 -march=x86-64-v3                           64-bit
gcc-cf-protection     g++         RelWithDebInfo  -fcf-protection                                64-bit
clang19-cf-protection clang++-19  RelWithDebInfo  -fcf-protection                                word-sized
gcc-retpoline         g++         RelWithDebInfo  -mfunction-return=thunk -mindirect-branch=thunk 64-bit
gcc-O0-retpoline      g++         None            -O0 -mfunction-return=thunk -mindirect-branch=thunk 64-bit
clang19-retpoline     clang++-19  RelWithDebInfo  -mretpoline                                    64-bit
"""


def rows():
    out = {}
    for line in TABLE.strip().splitlines():
        name, cxx, build_type, *rest = line.split()
        *flags, registers = rest
        out[name] = (cxx, build_type, [] if flags == ["-"] else flags, registers)
    return out


def run(command, log):
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    log.append(f"$ {' '.join(command)}\n{done.stdout}")
    return done.returncode


def main(argv):
    table = rows()
    if argv == ["list"]:
        print("\n".join(table))
        return 0
    if len(argv) != 3 or argv[0] not in table:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    name, source, build = argv
    cxx, build_type, flags, registers = table[name]
    cc = cxx.replace("clang++", "clang").replace("g++", "gcc")
    for compiler in (cxx, cc):
        if shutil.which(compiler) is None:
            print(f"machine_builds.py: {name}: no {compiler} (scripts/install-deps.sh test installs it)", file=sys.stderr)
            return 2
    mode = MODES[list(table).index(name) % len(MODES)]
    tree = os.path.join(build, name)
    shutil.rmtree(tree, ignore_errors=True)
    log = []
    configured = run(["cmake", "-S", source, "-B", tree, "-DBUILD_TESTING=OFF", "-DLDEXP_BUILD_BENCHMARKS=OFF",
                      f"-DCMAKE_C_COMPILER={cc}", f"-DCMAKE_CXX_COMPILER={cxx}", f"-DCMAKE_BUILD_TYPE={build_type}",
                      f"-DCMAKE_C_FLAGS={' '.join(flags)}", f"-DCMAKE_CXX_FLAGS={' '.join(flags)}",
                      f"-DLDEXP_WORD_SIZED={'ON' if registers == 'word-sized' else 'OFF'}"], log)
    if configured != 0 or run(["cmake", "--build", tree, "--target", "ldexp", "ldexp_static"], log) != 0:
        print("".join(log))
        print(f"FAIL: {name} did not build")
        return 1
    print(f"{name}: {cxx}, build type {build_type}, flags {' '.join(flags) or 'none'}, the {registers} code; "
          f"proved in round-to-{mode}")
    ok = True
    for built in ("src/libldexp.so.1", "src/libldexp.a"):
        proved = subprocess.run([sys.executable, os.path.join(HERE, "machine.py"), os.path.join(tree, built),
                                 "--mode", mode], capture_output=True, text=True)
        print(proved.stdout + proved.stderr, end="")
        if proved.returncode != 0:
            print(f"FAIL: machine.py exit {proved.returncode} for {built}")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
