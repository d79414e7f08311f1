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
A row of kind "refused" must stop at configure time with a message that names its flag.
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
#             configure cannot see them: the build must stop after linking libldexp.so.1, naming
#             what came in, and leave no libldexp.so.1 behind
#   refused   flags whose last one the build must refuse at configure time, naming it (and,
#             as ROUTE-refused, naming that route)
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
"""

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
        self.route = kind.removesuffix("-refused")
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
            cc = "powerpc-linux-gnu-gcc"
            toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={ROOT}/{facts['toolchain']}"]
            configure += toolchain
        source = "."
        if self.route == "dpkg":
            env["DEB_BUILD_MAINT_OPTIONS"] = self.flags

            def get(name):
                return subprocess.run(["dpkg-buildflags", "--get", name], env=env, capture_output=True, text=True,
                                      check=True).stdout.strip()
            cppflags = get("CPPFLAGS")
            env.update(CFLAGS=f"{get('CFLAGS')} {cppflags}", CXXFLAGS=f"{get('CXXFLAGS')} {cppflags}",
                       LDFLAGS=get("LDFLAGS"))
        elif self.route in ("flags", "ipo", "refused"):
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
        elif self.route == "wrapper":
            os.makedirs(os.path.join(self.dir, "wrapper"))
            for driver in (cc, cxx):
                path = shutil.which(driver)
                if path is None:
                    self.say(f"FAIL: no {driver} on PATH")
                    return 1
                wrapper = os.path.join(self.dir, "wrapper", driver)
                with open(wrapper, "w") as f:
                    f.write(f'#!/bin/sh\nexec {path} "$@" {self.flags}\n')
                os.chmod(wrapper, 0o755)
            env.update(CC=f"{ROOT}/{self.dir}/wrapper/{cc}", CXX=f"{ROOT}/{self.dir}/wrapper/{cxx}")
        if self.route != "plain":
            configure.append("-DCMAKE_BUILD_TYPE=None")
        self.say(f"== {self.name}: {self.flags} ({self.kind})")
        configure = ["cmake", "-S", source, "-B", self.dir, "--fresh", *configure]
        if self.route == "refused" or self.route != self.kind:
            return self.refused(configure, env)
        if self.kind == "wrapper":
            return self.wrapped(configure, env)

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

    def wrapped(self, configure, env):
        """The flags configure cannot see: the build must stop at the check of the linked library."""
        if self.run(configure, env):
            self.say("FAIL: configure")
            return 1
        build_log = os.path.join(self.dir, "build.log")
        built = self.run(["cmake", "--build", self.dir, "--target", "ldexp"],
                         dict(env, CMAKE_BUILD_PARALLEL_LEVEL=str(self.jobs)), out=build_log) == 0
        self.show(build_log)
        if built:
            self.say(f"FAIL: built libldexp.so.1 with {self.flags} after every command line")
            return 1
        with open(build_log, errors="replace") as f:
            said = f.read()
        if "libldexp.so.1.0.0 holds what the build must not ship" not in said or "crtfastmath.o's set_fast_math" not in said:
            self.say("FAIL: the build stopped, but not at the check of what the link put into the library")
            return 1
        if os.path.lexists(os.path.join(self.dir, "src/libldexp.so.1.0.0")):
            self.say("FAIL: the file that failed the check is left")
            return 1
        self.say("ok: the link brought in crtfastmath.o's set_fast_math, and the build stopped there")
        return 0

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
