#!/usr/bin/env python3
"""The library and ldexp-probe built as packagers build them, under each row's flags: CFLAGS,
CXXFLAGS and LDFLAGS in the environment, as dpkg-buildflags exports them (CPPFLAGS joined
to the first two, as debhelper does for CMake), build type None so that they are all the
optimisation there is, tests and benchmarks off. Each row configures build/flags/<row>,
builds, installs into build/flags/<row>/stage and checks what it installed there:
  self-test  ldexp-probe and ldexp-probe-static --self-test --quick, every one of the four
             modes checked, PASS
  exports    tests/abi/check_elf.sh: ldexp alone, no constructor but the C run time's
  load       tests/abi/load_check.c: dlopen leaves the floating-point register as it was
  static     tests/install/check_install.sh static: the -static links against libldexp.a,
             a program with its own _scalbn and __errno among them; the archive holds no
             compiler's intermediate form
A row of kind "refused" must stop at configure time with a message that names its flag; a
row of kind "stopped" must stop in the build, where the compiler or the check after the link
finds what came in, with the message STOPPED gives for it, and leave no libldexp.so.1 behind.
Rows run side by side; each one's output goes to build/flags/<row>.log, and a failure shows
the last lines of its log.

usage: run_flags.py [ROW...]     (default: every row)

LDEXP_JOBS: how many cores to use (default: all). Each row's build is a handful of files and
its run one busy thread, so the rows share the cores between them rather than queue for them.
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import threading
import time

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
#             configure cannot see them
#   first     the same, put before every command line's own words (a Buildroot-style wrapper)
#   launcher  the flags, added after every compile by CMAKE_<LANG>_COMPILER_LAUNCHER
#   linker-launcher  the flags, added after every link by CMAKE_<LANG>_LINKER_LAUNCHER
#   specs     the flags, added to the compiler proper's by a -specs= file in CFLAGS and CXXFLAGS
#   include   the flags, as #pragma GCC optimize in a header that CFLAGS and CXXFLAGS -include
#   init      LDFLAGS: an object whose function the flags name, made the start-up code by
#             -Wl,-init=; it sets flush-to-zero and denormals-are-zero (x86-64) or the rounding
#             mode (PowerPC, mtfsfi)
#   needed    LDFLAGS: -Wl,--no-as-needed and a shared library whose constructor does the same
#   wrap      LDFLAGS: the flags (-Wl,--wrap=...), with a library that holds the __wrap_ function
#   toolchain the flags in CFLAGS, CXXFLAGS and LDFLAGS, with a toolchain file that sets no
#             CMAKE_SYSTEM_PROCESSOR
#   refused   flags whose last one the build must refuse at configure time, naming it (and,
#             as ROUTE-refused, naming that route)
#   ROUTE-stopped  the build must stop before it leaves a library, saying what STOPPED gives
# clang's rows also hold the library's code to IEEE subnormals: no function of s_ldexp.cpp's
# IR may carry a denormal-fp-math attribute that flushes them.
TABLE = """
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
gcc-wrapper-Ofast      host    gcc       wrapper-stopped  -Ofast
gcc-launcher-fast-math host    gcc       launcher-stopped  -ffast-math
gcc-launcher-assoc     host    gcc       launcher  -fassociative-math -fno-signed-zeros -fno-trapping-math
gcc-launcher-ssp       host    gcc       launcher-stopped  -fstack-protector-all
gcc-specs-fast-math    host    gcc       specs-stopped  -ffast-math
gcc-include-fast-math  host    gcc       include  fast-math
gcc-include-O3-fast-math host  gcc       include-stopped  O3,fast-math
gcc-single-constant    host    gcc       flags-stopped  -O2 -fsingle-precision-constant
gcc-init-ftz           host    gcc       init-stopped  set_ftz
gcc-needed-ftz         host    gcc       needed-stopped  fpenv
gcc-sanitize           host    gcc       dpkg-stopped  sanitize=+address
gcc-parent-sanitize    host    gcc       parent-stopped  -fsanitize=address
gcc-pg                 host    gcc       flags-stopped  -O2 -pg
gcc-instrument         host    gcc       flags-stopped  -O2 -finstrument-functions
gcc-trapv              host    gcc       flags-stopped  -O2 -ftrapv
gcc-split-stack        host    gcc       flags-stopped  -O2 -fsplit-stack
gcc-profile-generate   host    gcc       flags-stopped  -O2 -fprofile-generate
gcc-coverage           host    gcc       flags-stopped  -O2 --coverage
gcc-lazy-norelro       host    gcc       linker-launcher-stopped  -Wl,-z,lazy -Wl,-z,norelro
gcc-link-fast-math     host    gcc       linker-launcher-stopped  -ffast-math
gcc-wrap-errno         host    gcc       wrap-stopped  -Wl,--wrap=__errno_location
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
ppc-launcher-fast-math ppc     gcc       launcher-stopped  -ffast-math
ppc-specs-fast-math    ppc     gcc       specs-stopped  -ffast-math
ppc-single-constant    ppc     gcc       flags-stopped  -O2 -fsingle-precision-constant
ppc-init-rounding      ppc     gcc       init-stopped  set_rounding
ppc-needed-rounding    ppc     gcc       needed-stopped  fpenv
ppc-bss-plt            ppc     gcc       flags-stopped  -O2 -mbss-plt
ppc-first-8548         ppc     gcc       first-stopped  -mcpu=8548
ppc-toolchain-8548     ppc     gcc       toolchain-stopped  -O2 -mcpu=8548
"""

# What a stopped row's build must say, each text (whitespace as one space; "!text": must not
# say), where the route brought it: what the compiler refused, or what the check after the link
# found and the flag and route it names; where configure saw the flag, never that the route
# could not be read.
STOPPED = {
    "gcc-wrapper-Ofast": ["crtfastmath.o's set_fast_math", "the route could not be read"],
    "gcc-link-fast-math": ["crtfastmath.o's set_fast_math", "the route could not be read",
                           "the linker launcher CMAKE_C_LINKER_LAUNCHER"],
    "gcc-launcher-fast-math": ["#error", "__FAST_MATH__"],
    "gcc-launcher-ssp": ["an import, __stack_chk_fail", "the route could not be read",
                         "the compiler launcher CMAKE_CXX_COMPILER_LAUNCHER"],
    "gcc-specs-fast-math": ["#error", "__FAST_MATH__"],
    "gcc-include-O3-fast-math": ["mismatch: ldexp(", "known answers: FAIL", "is removed"],
    "gcc-single-constant": ["static assertion failed", "0x1p1023 is infinite as written"],
    "gcc-init-ftz": ["DT_INIT is set_ftz", "-Wl,-init=set_ftz (CMAKE_SHARED_LINKER_FLAGS)", "!the route could not be read"],
    "gcc-needed-ftz": ["a needed library, libfpenv.so", "-Wl,--no-as-needed (CMAKE_SHARED_LINKER_FLAGS)", "!the route could not be read"],
    "gcc-sanitize": ["a needed library, libasan.so", "-fsanitize=address (CMAKE_C_FLAGS)", "-DLDEXP_SANITIZERS=ON", "!the route could not be read"],
    "gcc-parent-sanitize": ["-fsanitize=address (a parent project's add_compile_options())", "!the route could not be read"],
    "gcc-pg": ["an import, mcount", "-pg (CMAKE_C_FLAGS)", "!the route could not be read"],
    "gcc-instrument": ["__cyg_profile_func_enter", "-finstrument-functions (CMAKE_C_FLAGS)", "!the route could not be read"],
    "gcc-trapv": ["an import, abort", "-ftrapv (CMAKE_C_FLAGS)", "!the route could not be read"],
    "gcc-split-stack": ["-fsplit-stack (CMAKE_C_FLAGS)", "!the route could not be read"],
    "gcc-profile-generate": ["-fprofile-generate (CMAKE_C_FLAGS)", "!the route could not be read"],
    "gcc-coverage": ["--coverage (CMAKE_C_FLAGS)", "-DLDEXP_COVERAGE=ON", "!the route could not be read"],
    "gcc-lazy-norelro": ["lazy binding (no BIND_NOW)", "no RELRO", "the linker launcher CMAKE_C_LINKER_LAUNCHER"],
    "gcc-wrap-errno": ["an import, __wrap___errno_location", "-Wl,--wrap=__errno_location (CMAKE_SHARED_LINKER_FLAGS)", "!the route could not be read"],
    "ppc-launcher-fast-math": ["#error", "__FAST_MATH__"],
    "ppc-specs-fast-math": ["#error", "__FAST_MATH__"],
    "ppc-single-constant": ["static assertion failed", "0x1p1023 is infinite as written"],
    "ppc-init-rounding": ["DT_INIT is set_rounding", "-Wl,-init=set_rounding (CMAKE_SHARED_LINKER_FLAGS)", "!the route could not be read"],
    "ppc-needed-rounding": ["a needed library, libfpenv.so", "-Wl,--no-as-needed (CMAKE_SHARED_LINKER_FLAGS)", "!the route could not be read"],
    "ppc-bss-plt": ["ldexp-probe holds what the build must not ship", "a segment both writable and executable",
                    "-mbss-plt (CMAKE_C_FLAGS)", "!the route could not be read"],
    "ppc-first-8548": ["#error", "__NO_LWSYNC__"],
    "ppc-toolchain-8548": ["#error", "__NO_LWSYNC__"],
}
# What the init and needed rows' code does to the floating-point environment, per target.
FP_ENV_CHANGE = {
    "host": 'unsigned m; __asm__ volatile("stmxcsr %0" : "=m"(m)); m |= 0x8040; __asm__ volatile("ldmxcsr %0" : : "m"(m));',
    "ppc": '__asm__ volatile("mtfsfi 7,1");',
}

ROOT = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "../.."))
OUT = "build/flags"
# The environment of the program that runs the rows holds none of these: each row's are its own.
ROW_SETTINGS = ("CFLAGS", "CXXFLAGS", "CPPFLAGS", "LDFLAGS", "DEB_BUILD_MAINT_OPTIONS")
# What each target's files must be (check_elf.sh's CLASS ENDIAN MACHINE [hard-float]), and how
# its programs run here.
TARGETS = {
    "host": {"readelf": "readelf", "elf": ["ELF64", "little", "Advanced Micro Devices X86-64"], "emulator": []},
    "ppc": {"readelf": "powerpc-linux-gnu-readelf", "elf": ["ELF32", "big", "PowerPC", "hard-float"],
            "emulator": ["qemu-ppc", "-L", "/usr/powerpc-linux-gnu"],
            "toolchain": "cmake/toolchains/powerpc-linux-gnu.cmake"},
}
# Where a refusal says the refused flag came from, by route.
ROUTE_NAMED = {"parent": "a parent project's", "response": "response file"}
OVERRIDES = re.compile(r"^-- libldexp overrides these of the flags given \([^)]*\): (.*)$", re.M)
FLUSHING = re.compile(r'"denormal-fp-math(-f32)?"="[^"]*(preserve-sign|positive-zero|dynamic)')


def rows():
    """The table: {name: (target, compiler, kind, flags)}, in its order."""
    table = {}
    for line in TABLE.strip().splitlines():
        name, target, compiler, kind, flags = line.split(None, 4)
        table[name] = (target, compiler, kind, " ".join(flags.split()))
    return table


def drivers(compiler):
    """The C and C++ drivers of a host compiler."""
    if compiler == "gcc":
        return "gcc", "g++"
    if compiler == "clang":
        return "clang", "clang++"
    return compiler, "clang++-" + compiler.removeprefix("clang-")


def last_line(path):
    with open(path, errors="replace") as f:
        lines = f.read().splitlines()
    return lines[-1] if lines else ""


class Row:
    """One row's configure, build, install and checks, everything said into its log."""

    def __init__(self, name, target, compiler, kind, flags, jobs, log):
        self.name, self.target, self.compiler, self.kind, self.flags = name, target, compiler, kind, flags
        self.jobs, self.log = jobs, log
        self.dir = os.path.join(OUT, name)
        self.route = kind.removesuffix("-refused").removesuffix("-stopped")
        self.status = 0

    def say(self, text):
        self.log.write(text + "\n")
        self.log.flush()

    def fail(self, what):
        self.say(f"FAIL: {what}")
        self.status = 1

    def run(self, argv, env, out=None, **options):
        """argv run, its output (standard error too) into the file out or the row's log."""
        self.log.flush()
        if out is None:
            return subprocess.run(argv, stdout=self.log, stderr=subprocess.STDOUT, env=env, **options).returncode
        with open(out, "w") as f:
            return subprocess.run(argv, stdout=f, stderr=subprocess.STDOUT, env=env, **options).returncode

    def show(self, path):
        with open(path, errors="replace") as f:
            self.log.write(f.read())
        self.log.flush()

    def check(self):
        """0 if the row holds, 1 if not."""
        env = {k: v for k, v in os.environ.items() if k not in ROW_SETTINGS}
        facts = TARGETS[self.target]
        configure = ["-DBUILD_TESTING=OFF", "-DLDEXP_BUILD_BENCHMARKS=OFF"]
        cc, cxx = drivers(self.compiler)
        toolchain = []
        if self.target == "host":
            env.update(CC=cc, CXX=cxx)
        else:
            cc, cxx = "powerpc-linux-gnu-gcc", "powerpc-linux-gnu-g++"
            toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/{facts['toolchain']}"]
            if self.route in ("wrapper", "first", "toolchain"):
                toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/{self.dir}/toolchain.cmake"]
            configure += toolchain
        here = f"{ROOT}/{self.dir}"
        source = "."
        if self.route == "dpkg":
            env["DEB_BUILD_MAINT_OPTIONS"] = self.flags

            def get(name):
                return subprocess.run(["dpkg-buildflags", "--get", name], env=env, capture_output=True, text=True,
                                      check=True).stdout.strip()
            cppflags = get("CPPFLAGS")
            env.update(CFLAGS=f"{get('CFLAGS')} {cppflags}", CXXFLAGS=f"{get('CXXFLAGS')} {cppflags}",
                       LDFLAGS=get("LDFLAGS"))
        elif self.route in ("flags", "ipo", "refused", "toolchain"):
            env.update(CFLAGS=self.flags, CXXFLAGS=self.flags, LDFLAGS=self.flags)
            if self.kind == "ipo":
                configure.append("-DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON")
        elif self.route == "ldflags":
            env["LDFLAGS"] = self.flags
        elif self.route == "cc":
            env.update(CC=f"{cc} {self.flags}", CXX=f"{cxx} {self.flags}")
        elif self.route == "parent":
            source = os.path.join(self.dir, "parent")
            os.makedirs(source)
            with open(os.path.join(source, "CMakeLists.txt"), "w") as f:
                f.write(f"cmake_minimum_required(VERSION 3.25)\nproject(parent C CXX)\nadd_compile_options({self.flags})\n"
                        f"add_link_options({self.flags})\nadd_subdirectory({ROOT} libldexp)\n")
        elif self.route == "response":
            with open(f"{self.dir}.rsp", "w") as f:
                f.write(self.flags + "\n")
            named = f"@{ROOT}/{self.dir}.rsp"
            env.update(CFLAGS=named, CXXFLAGS=named, LDFLAGS=named)
        elif self.route in ("wrapper", "first"):
            os.makedirs(os.path.join(self.dir, "wrapper"))
            for driver in (cc, cxx):
                path = shutil.which(driver)
                if path is None:
                    self.say(f"FAIL: no {driver} on PATH")
                    return 1
                words = f'"$@" {self.flags}' if self.route == "wrapper" else f'{self.flags} "$@"'
                self.script(os.path.join("wrapper", driver), f"exec {path} {words}")
            if self.target == "host":
                env.update(CC=f"{here}/wrapper/{cc}", CXX=f"{here}/wrapper/{cxx}")
            else:
                self.write("toolchain.cmake", f"include({ROOT}/{facts['toolchain']})\n"
                           f"set(CMAKE_C_COMPILER {here}/wrapper/{cc})\nset(CMAKE_CXX_COMPILER {here}/wrapper/{cxx})\n")
        elif self.route in ("launcher", "linker-launcher"):
            self.script("launcher", f'exec "$@" {self.flags}')
            what = "COMPILER" if self.route == "launcher" else "LINKER"
            configure += [f"-DCMAKE_{lang}_{what}_LAUNCHER={here}/launcher" for lang in ("C", "CXX")]
        elif self.route == "specs":
            self.write("fast.specs", f"*cc1:\n+ {self.flags}\n\n*cc1plus:\n+ {self.flags}\n\n")
            env.update(CFLAGS=f"-specs={here}/fast.specs", CXXFLAGS=f"-specs={here}/fast.specs")
        elif self.route == "include":
            self.write("optimize.h", f'#pragma GCC optimize("{self.flags}")\n')
            env.update(CFLAGS=f"-include {here}/optimize.h", CXXFLAGS=f"-include {here}/optimize.h")
        elif self.route in ("init", "needed", "wrap"):
            fixture = {
                "init": f"void {self.flags}(void) {{ {FP_ENV_CHANGE[self.target]} }}\n",
                "needed": f"__attribute__((constructor)) static void set(void) {{ {FP_ENV_CHANGE[self.target]} }}\n",
                "wrap": "#include <errno.h>\nint *__wrap___errno_location(void) { return &errno; }\n",
            }[self.route]
            self.write("fixture.c", fixture)
            plain = {k: v for k, v in env.items() if k not in ("CC", "CXX")}
            if self.route == "init":
                built = f"{here}/fixture.o"
                linked = f"{built} -Wl,-init={self.flags}"
                argv = [cc, "-O1", "-fPIC", "-c", "-o", built, f"{here}/fixture.c"]
            else:
                name = "fpenv" if self.route == "needed" else "wrap"
                built = f"{here}/lib{name}.so"
                linked = f"{self.flags if self.route == 'wrap' else ''} -L{here} -Wl,--no-as-needed -l{name}".strip()
                argv = [cc, "-O1", "-fPIC", "-shared", "-o", built, f"{here}/fixture.c"]
            if self.run(argv, plain):
                self.say("FAIL: the fixture does not build")
                return 1
            env["LDFLAGS"] = linked
        if self.route == "toolchain":
            self.write("toolchain.cmake", "set(CMAKE_SYSTEM_NAME Linux)\n"
                       f"set(CMAKE_C_COMPILER {cc})\nset(CMAKE_CXX_COMPILER {cxx})\n"
                       "set(CMAKE_C_FLAGS_INIT -mhard-float)\nset(CMAKE_CXX_FLAGS_INIT -mhard-float)\n"
                       "set(CMAKE_FIND_ROOT_PATH /usr/powerpc-linux-gnu)\n"
                       "set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)\nset(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)\n"
                       "set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)\nset(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)\n"
                       f"set(CMAKE_CROSSCOMPILING_EMULATOR {shlex.join(facts['emulator'])})\n")
        if self.route != "plain":
            configure.append("-DCMAKE_BUILD_TYPE=None")
        self.say(f"== {self.name}: {self.flags} ({self.kind})")
        configure = ["cmake", "-S", source, "-B", self.dir, "--fresh", *configure]
        if self.kind.endswith("-stopped"):
            return self.stopped(configure, env)
        if self.route == "refused" or self.route != self.kind:
            return self.refused(configure, env)

        configure_log = os.path.join(self.dir, "configure.log")
        configured = self.run(configure, env, out=configure_log) == 0
        self.show(configure_log)
        build = dict(env, CMAKE_BUILD_PARALLEL_LEVEL=str(self.jobs))
        stage = f"{ROOT}/{self.dir}/stage"
        if not (configured and self.run(["cmake", "--build", self.dir], build) == 0
                and self.run(["cmake", "--install", self.dir, "--prefix", stage], env) == 0):
            self.say("FAIL: the build")
            return 1
        given = f" {' '.join(env.get(k, '') for k in ('CC', 'CXX', 'CFLAGS', 'CXXFLAGS', 'LDFLAGS'))} {self.flags} "
        # The checks' programs are plain.
        for name in ("CC", "CXX", *ROW_SETTINGS):
            env.pop(name, None)
        found = [os.path.join(d, "libldexp.so.1") for d, _, files in os.walk(stage) if "libldexp.so.1" in files]
        if not found:
            self.say(f"FAIL: no libldexp.so.1 installed in {stage}")
            return 1
        lib = found[0]
        self.overrides(configure_log, given)
        if self.compiler.startswith("clang"):
            self.subnormals(env)
        for probe in ("ldexp-probe", "ldexp-probe-static"):
            self.self_test(probe, stage, facts["emulator"], env)
        if self.run(["sh", "tests/abi/check_elf.sh", facts["readelf"], lib, *facts["elf"]], env):
            self.status = 1
        load_check = os.path.join(self.dir, "load_check")
        if (self.run([cc, "-O1", "-Wall", "-Wextra", "-o", load_check, "tests/abi/load_check.c", "-ldl"], env)
                or self.run(facts["emulator"] + [load_check, lib], env)):
            self.status = 1
        # A cross build searches for packages inside the target's sysroot only: the stage's named.
        found_in = [f"-Dldexp_DIR={os.path.dirname(lib)}/cmake/ldexp"] if toolchain else []
        if self.run(["sh", "tests/install/check_install.sh", "static", stage, f"{ROOT}/{self.dir}/static", cc,
                     *toolchain, *found_in], dict(env, LDEXP_EMULATOR=shlex.join(facts["emulator"]))):
            self.status = 1
        return self.status

    def refused(self, configure, env):
        """The configure must fail, naming the row's last flag and the route it came by."""
        configure_log = os.path.join(self.dir, "configure.log")
        configured = self.run(configure, env, out=configure_log) == 0
        self.show(configure_log)
        if configured:
            self.say(f"FAIL: configured with {self.flags}, which the build must refuse")
            return 1
        flag = self.flags.split()[-1]
        named = ROUTE_NAMED.get(self.route, "CMAKE_")
        with open(configure_log, errors="replace") as f:
            said = re.sub(r"[\n ]+", " ", f.read())
        if f"{flag} in the compiler or linker flags, by way of {named}" not in said:
            self.say(f"FAIL: the refusal does not name {flag} and its route ({named}...)")
            return 1
        self.say(f"ok: {flag} refused at configure time, by way of {named}...")
        return 0

    def stopped(self, configure, env):
        """What configure cannot see: the build must stop, saying what STOPPED gives for the
        row, and leave behind no file that a check refused."""
        if self.run(configure, env):
            self.say("FAIL: configure")
            return 1
        build_log = os.path.join(self.dir, "build.log")
        built = self.run(["cmake", "--build", self.dir],
                         dict(env, CMAKE_BUILD_PARALLEL_LEVEL=str(self.jobs)), out=build_log) == 0
        self.show(build_log)
        if built:
            self.say(f"FAIL: built with {self.flags} ({self.route})")
            return 1
        with open(build_log, errors="replace") as f:
            said = re.sub(r"\s+", " ", f.read())
        missing = [text for text in STOPPED[self.name] if (text[1:] in said if text.startswith("!") else text not in said)]
        if missing:
            self.say(f"FAIL: the build stopped, but without saying: {' | '.join(missing)}")
            return 1
        for removed in re.findall(r"(\S+) is removed\.", said):
            left = [os.path.join(d, removed) for d, _, files in os.walk(self.dir) if removed in files]
            if left:
                self.say(f"FAIL: the file that failed the check is left: {' '.join(left)}")
                return 1
        self.say(f"ok: the build stopped, saying {' | '.join(STOPPED[self.name])}")
        return 0

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w") as f:
            f.write(text)

    def script(self, name, line):
        self.write(name, f"#!/bin/sh\n{line}\n")
        os.chmod(os.path.join(self.dir, name), 0o755)

    def overrides(self, configure_log, given):
        """The one line configure prints of what it overrides: only flags the row gave, -Ofast
        among them wherever the row gives it, nothing for the build type's own."""
        with open(configure_log, errors="replace") as f:
            overrides = " ".join(OVERRIDES.findall(f.read())).split()
        for flag in overrides:
            if f" {flag} " not in given and (self.kind, flag) != ("ipo", "CMAKE_INTERPROCEDURAL_OPTIMIZATION"):
                self.fail(f"configure says it overrides {flag}, which the row does not give")
        if "-Ofast" in self.flags.split() and "-Ofast" not in overrides:
            self.fail("configure does not say it overrides -Ofast")
        if self.kind == "plain" and overrides:
            self.fail("configure says it overrides flags no one gave")
        self.say(f"ok: configure says it overrides: {' '.join(overrides) or 'nothing'}")

    def subnormals(self, env):
        """s_ldexp.cpp compiled to IR by its own command line, with no function that may flush."""
        ir = f"{ROOT}/{self.dir}/s_ldexp.ll"
        try:
            with open(os.path.join(self.dir, "compile_commands.json")) as f:
                entry = next(e for e in json.load(f) if e["file"].endswith("/src/s_ldexp.cpp"))
        except (OSError, ValueError, StopIteration) as e:
            self.fail(f"no compile command for s_ldexp.cpp in {self.dir}/compile_commands.json ({e!r})")
            return
        command = shlex.split(entry["command"])
        command[command.index("-o") + 1] = ir
        if self.run(command + ["-S", "-emit-llvm"], env, cwd=entry["directory"]):
            self.fail("s_ldexp.cpp does not compile to IR")
            return
        with open(ir, errors="replace") as f:
            flushing = [line for line in f.read().splitlines() if FLUSHING.search(line)]
        if flushing:
            self.say("\n".join(flushing))
            self.fail("s_ldexp.cpp compiled to functions that may flush subnormals")
        else:
            self.say("ok: s_ldexp.cpp's functions keep subnormals (no flushing denormal-fp-math)")

    def self_test(self, probe, stage, emulator, env):
        report = os.path.join(self.dir, f"self-test-{probe}.txt")
        if self.run(emulator + [f"{stage}/bin/{probe}", "--self-test", "--quick"], env, out=report):
            self.status = 1
        self.show(report)
        with open(report, errors="replace") as f:
            said = f.read()
        for mode in ("nearest", "down", "up", "zero"):
            if not re.search(rf"^round={mode}: [0-9]+ cases, 0 mismatches$", said, re.M):
                self.fail(f"{probe} --self-test: round={mode} not checked clean")
        if not last_line(report).startswith("self-test: PASS"):
            self.fail(f"{probe} --self-test")


def one(name, row, jobs, say):
    """One row: everything into its log; one line of verdict. True if it passed."""
    start = time.time()
    directory = os.path.join(OUT, name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    with open(f"{directory}.log", "w") as log:
        try:
            status = Row(name, *row, jobs, log).check()
        except (OSError, subprocess.CalledProcessError) as e:
            log.write(f"FAIL: {e}\n")
            status = 1
        verdict = "pass" if status == 0 else "FAIL"
        log.write(f"{name}: {verdict}\n")
    say(f"{name}: {verdict}, {int(time.time() - start)} s")
    return status == 0


def usage(to):
    print(__doc__.split("\n\n")[1], file=to)


def main(argv):
    table = rows()
    if any(arg in ("-h", "--help") for arg in argv[1:]):
        usage(sys.stdout)
        return 0
    picked = argv[1:] or list(table)
    for name in picked:
        if name not in table:
            print(f"{argv[0]}: unknown row '{name}' (known: {' '.join(table)})", file=sys.stderr)
            usage(sys.stderr)
            return 2
    unsaid = [name for name, row in table.items() if row[2].endswith("-stopped") and name not in STOPPED]
    if unsaid:
        print(f"{argv[0]}: stopped rows with nothing in STOPPED: {' '.join(unsaid)}", file=sys.stderr)
        return 2
    twice = sorted({name for name in picked if picked.count(name) > 1})
    if twice:
        print(f"{argv[0]}: row named more than once: {' '.join(twice)}", file=sys.stderr)
        usage(sys.stderr)
        return 2
    cores = os.environ.get("LDEXP_JOBS") or str(len(os.sched_getaffinity(0)))
    if not cores.isdigit() or int(cores) == 0:
        print(f"{argv[0]}: LDEXP_JOBS is '{cores}', not a number of jobs", file=sys.stderr)
        return 2
    cores = int(cores)
    at_once = min(len(picked), cores)
    jobs = -(-cores // at_once)

    os.chdir(ROOT)
    os.makedirs(OUT, exist_ok=True)
    lock = threading.Lock()

    def say(line):
        with lock:
            print(line, flush=True)

    start = time.time()
    with concurrent.futures.ThreadPoolExecutor(max_workers=at_once) as pool:
        passed = dict(zip(picked, pool.map(lambda name: one(name, table[name], jobs, say), picked)))
    print(f"flag sets: {len(picked)} in {int(time.time() - start)} s")
    failed = [name for name in picked if not passed[name]]
    for name in failed:
        log = os.path.join(OUT, f"{name}.log")
        print(f"== {name} ({log}), last lines:")
        with open(log, errors="replace") as f:
            print("\n".join(f.read().splitlines()[-40:]))
    return 1 if failed else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(1)
