#!/usr/bin/env python3
"""Builds the Debian packages for this host and for powerpc from a copy of the source tree,
checks what each holds and says of itself, lints them, puts them into a scratch root and uses
them from there: a C consumer built against the root, and the packaged probe (powerpc under
qemu-ppc), a -static one against the packaged libldexp.a, and the instruction budgets and
PowerPC stack-slot check on the packaged library itself. The host's packages are installed
with dpkg into that root, against a copy of this machine's dpkg database, so they meet every
package installed here (manpages-dev among them) as on this machine, then purged; the powerpc
ones are unpacked. Nothing is installed into the machine's own root.

usage: check_packages.py [SOURCE_DIR]

The host build runs the test suite unless DEB_BUILD_OPTIONS says nocheck; the builds use
LDEXP_JOBS jobs (default: every core this process may run on) unless DEB_BUILD_OPTIONS names parallel=N;
LDEXP_KEEP_SCRATCH=1 keeps the scratch folder for a look afterwards.
"""
import hashlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

PPC_SYSROOT = "/usr/powerpc-linux-gnu"
HERE = os.path.dirname(os.path.abspath(__file__))

# What each package holds, its files and links without directories ({ma}: the multiarch
# folder, {version}: the library's version).
FILES = {
    "libldexp1": """
        ./usr/lib/{ma}/libldexp.so.1
        ./usr/lib/{ma}/libldexp.so.{version}
        ./usr/share/doc/libldexp1/changelog.gz
        ./usr/share/doc/libldexp1/copyright""",
    "libldexp-dev": """
        ./usr/include/ldexp.h
        ./usr/lib/{ma}/cmake/ldexp/ldexpConfig.cmake
        ./usr/lib/{ma}/cmake/ldexp/ldexpConfigVersion.cmake
        ./usr/lib/{ma}/cmake/ldexp/ldexpTargets-none.cmake
        ./usr/lib/{ma}/cmake/ldexp/ldexpTargets.cmake
        ./usr/lib/{ma}/libldexp.a
        ./usr/lib/{ma}/libldexp.so
        ./usr/lib/{ma}/pkgconfig/ldexp.pc
        ./usr/share/doc/libldexp-dev/changelog.gz
        ./usr/share/doc/libldexp-dev/copyright
        ./usr/share/man/man3/ldexp.3ldexp.gz""",
    "ldexp-probe": """
        ./usr/bin/ldexp-probe
        ./usr/bin/ldexp-probe-static
        ./usr/share/doc/ldexp-probe/changelog.gz
        ./usr/share/doc/ldexp-probe/copyright
        ./usr/share/man/man1/ldexp-probe-static.1.gz
        ./usr/share/man/man1/ldexp-probe.1.gz""",
}
GLIBC = r"libc6 \(>= 2(\.[0-9]+)+\)"
# Each package's control fields, extended regular expressions ({v}: the version, escaped).
FIELDS = {
    "libldexp1": {"Section": "libs", "Multi-Arch": "same", "Depends": GLIBC},
    "libldexp-dev": {"Section": "libdevel", "Multi-Arch": "same", "Depends": r"libldexp1 \(= {v}\)"},
    "ldexp-probe": {"Section": "utils", "Depends": GLIBC + r", libldexp1 \(>= [0-9.]+\)"},
}
PROBE_LINE = ("round=nearest value=0x1p+0 (1) exp=-1075 result=0x0p+0 (0) bits=0000000000000000 errno=ERANGE"
              " flags=underflow,inexact")

status = 0


def fail(what):
    global status
    print(f"FAIL: {what}", file=sys.stderr)
    status = 1


def run(argv, log=None, **options):
    """argv run, its output (standard error too) to the file log or captured."""
    if log is not None:
        with open(log, "w") as out:
            return subprocess.run(argv, stdout=out, stderr=subprocess.STDOUT, text=True, **options)
    return subprocess.run(argv, capture_output=True, text=True, **options)


def show(log, lines=None):
    with open(log, errors="replace") as f:
        text = f.read().splitlines()
    print("\n".join(text[-lines:] if lines else text), file=sys.stderr)


def output(argv, **options):
    return subprocess.run(argv, capture_output=True, text=True, check=True, **options).stdout.strip()


class Target:
    """One architecture the packages are built for, and how its programs run here: directly,
    or under qemu-user with the target's sysroot, the environment handed to the guest."""

    def __init__(self, arch, ma, cc, nm, elf, build_options=(), emulator=None):
        self.arch, self.ma, self.cc, self.nm, self.elf = arch, ma, cc, nm, elf
        self.build_options, self.emulator = list(build_options), emulator
        self.dir = os.path.join(scratch, arch)
        self.root = os.path.join(self.dir, "root")
        self.libdir = os.path.join(self.root, "usr/lib", ma)
        self.toolchain = os.path.join(src, "cmake/toolchains/powerpc-linux-gnu.cmake") if emulator else None

    def deb(self, package):
        return os.path.join(self.dir, f"{package}_{version}_{self.arch}.deb")

    def command(self, argv, env=None, sysroot=PPC_SYSROOT):
        if not self.emulator:
            return argv
        return [self.emulator, "-L", sysroot] + argv

    def environment(self, env):
        settings = dict(env or {})
        if self.emulator:
            return dict(os.environ, QEMU_SET_ENV=",".join(f"{k}={v}" for k, v in settings.items())) if settings \
                else None
        return dict(os.environ, **settings)

    def run(self, argv, env=None, log=None, sysroot=PPC_SYSROOT):
        """A target program, its libraries found in the scratch root's library folder."""
        env = {"LD_LIBRARY_PATH": self.libdir, **(env or {})}
        return run(self.command(argv, sysroot=sysroot), log=log, env=self.environment(env))

    def pkg_config(self, *options):
        env = dict(os.environ, PKG_CONFIG_LIBDIR=os.path.join(self.libdir, "pkgconfig"), PKG_CONFIG_SYSROOT_DIR=self.root)
        got = run(["pkg-config", *options, "--cflags", "--libs", "ldexp"], env=env)
        if got.returncode != 0:
            fail(f"pkg-config {' '.join(options)} on the {self.arch} root".replace("  ", " "))
            return None
        return got.stdout.split()


def copy_source(to):
    """The tree as git sees it, uncommitted changes (deletions too) included, without build folders."""
    os.makedirs(to, exist_ok=True)
    inside = run(["git", "-C", src, "rev-parse", "--is-inside-work-tree"]).returncode == 0
    if inside:
        names = output(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=src).split("\0")
        for name in names:
            path = os.path.join(src, name)
            if not name or not (os.path.exists(path) or os.path.islink(path)):
                continue
            os.makedirs(os.path.dirname(os.path.join(to, name)), exist_ok=True)
            shutil.copy2(path, os.path.join(to, name), follow_symlinks=False)
    else:
        ignore = shutil.ignore_patterns("build*", "obj-*")
        shutil.copytree(src, to, ignore=ignore, symlinks=True, dirs_exist_ok=True)
        shutil.rmtree(os.path.join(to, "debian/tmp"), ignore_errors=True)


def build(target):
    """The packages of the target in its scratch folder."""
    copy_source(os.path.join(target.dir, "libldexp"))
    start = time.time()
    log = os.path.join(scratch, f"{target.arch}.log")
    argv = ["dpkg-buildpackage", *parallel, *target.build_options, "-b", "-us", "-uc"]
    if run(argv, log=log, cwd=os.path.join(target.dir, "libldexp")).returncode != 0:
        show(log, 40)
        fail(f"dpkg-buildpackage {' '.join(target.build_options)} for {target.arch} (log above)".replace("  ", " "))
        return False
    # Compiler, CMake and make warnings (dpkg-architecture's about a cross CC is none of ours).
    warning = re.compile(r"^[^ ]+:[0-9]+:([0-9]+:)? warning:|^CMake Warning|^g?make(\[[0-9]+\])?: warning")
    with open(log, errors="replace") as f:
        warnings = [line.rstrip("\n") for line in f if warning.search(line)]
    if warnings:
        fail(f"the {target.arch} package build warns:\n" + "\n".join(warnings))
    print(f"ok: {target.arch} packages built in {int(time.time() - start)} s")
    return True


def field(deb, name):
    return output(["dpkg-deb", "-f", deb, name])


def check_contents(target):
    debs = {package: target.deb(package) for package in FILES}
    missing = [deb for deb in debs.values() if not os.path.isfile(deb)]
    for deb in missing:
        fail(f"no {os.path.basename(deb)}")
    if missing:
        return False

    # lintian prints nothing when clean; its note about running as root is not a finding.
    lint = run(["lintian", "--fail-on", "error,warning", os.path.join(target.dir, f"libldexp_{version}_{target.arch}.changes")])
    findings = [line for line in (lint.stdout + lint.stderr).splitlines() if "running with root privileges" not in line]
    if findings:
        print("\n".join(findings), file=sys.stderr)
    if lint.returncode == 0:
        print(f"ok: lintian --fail-on error,warning on the {target.arch} packages")
    else:
        fail(f"lintian on the {target.arch} packages")

    v = re.escape(version)
    for package, deb in debs.items():
        want = sorted(FILES[package].format(ma=target.ma, version=version).split())
        listing = output(["dpkg-deb", "-c", deb]).splitlines()
        got = sorted(line.split()[5] for line in listing if not line.startswith("d"))
        if got != want:
            fail(f"{os.path.basename(deb)} holds other files than expected: "
                 f"{sorted(set(got) - set(want))} more, {sorted(set(want) - set(got))} missing")
        wanted = {"Version": v, "Architecture": target.arch, **FIELDS[package]}
        for name, pattern in wanted.items():
            got_field = field(deb, name)
            if not re.fullmatch(pattern.replace("{v}", v), got_field):
                fail(f"{os.path.basename(deb)}: {name} is '{got_field}', wanted /{pattern.replace('{v}', v)}/")
        # The target's own package names: no cross-toolchain package, no architecture qualifier.
        if re.search(r"-cross|:[a-z0-9]+", field(deb, "Depends")):
            fail(f"{os.path.basename(deb)}: Depends names a build-machine package: {field(deb, 'Depends')}")

    if target.arch == host.arch:
        if not install_packages(target, list(debs.values())):
            return False
    else:
        for deb in debs.values():
            if run(["dpkg-deb", "-x", deb, target.root]).returncode != 0:
                fail(f"dpkg-deb -x {deb}")
    library = os.path.join(target.libdir, f"libldexp.so.{version}")
    kind = output(["file", "-b", library])
    if not kind.startswith(target.elf):
        fail(f"{target.arch} libldexp.so.{version} is '{kind}', wanted '{target.elf}...'")
    # The packaged file itself, stripped as it ships, proved down to its bytes (docs/proof.md).
    # The -dev package's libldexp.a, its one object as a link lays it out, proved too.
    for name, proved in ((f"libldexp.so.{version}", library),
                         ("libldexp.a", os.path.join(target.libdir, "libldexp.a"))):
        with open(proved, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        log = os.path.join(target.dir, f"machine-{name}.log")
        if run(["/usr/bin/python3", os.path.join(src, "proof/machine.py"), proved], log=log).returncode == 0:
            print(f"ok: the packaged {target.arch} {name}, sha256 {digest}, proved (proof/machine.py)")
        else:
            show(log)
            fail(f"the packaged {target.arch} {name}, sha256 {digest}, not proved by proof/machine.py")
    control = subprocess.run(["dpkg-deb", "--ctrl-tarfile", debs["libldexp1"]], capture_output=True, check=True).stdout
    symbols = subprocess.run(["tar", "-xOf", "-", "./symbols"], input=control, capture_output=True).stdout.decode()
    if not re.search(r"^ ldexp@Base [0-9.]*$", symbols, re.M):
        fail(f"{os.path.basename(debs['libldexp1'])} has no symbols file naming ldexp")
    # The packaged archive defines ldexp alone; the packaged library calls no stack protector.
    archive = os.path.join(target.libdir, "libldexp.a")
    defined = [line.split()[2] for line in output([target.nm, "-g", "--defined-only", archive]).splitlines()
               if len(line.split()) == 3]
    if defined != ["ldexp"]:
        fail(f"the {target.arch} libldexp.a defines, as globals: {' '.join(defined)}")
    undefined = output([target.nm, "-D", "--undefined-only", library]) + output([target.nm, "--undefined-only", archive])
    if "__stack_chk" in undefined:
        fail(f"the {target.arch} library calls the stack protector")
    # docs/packaging.md quotes each package's C library dependency as the package states it.
    with open(os.path.join(src, "docs/packaging.md")) as f:
        doc = f.read()
    for package in ("libldexp1", "ldexp-probe"):
        dep = next((d.strip() for d in field(debs[package], "Depends").split(",")
                    if re.fullmatch(r"libc6 \(>= [0-9.]*\)", d.strip())), "")
        if f"{package} {target.arch}: `{dep}`" not in doc:
            fail(f"docs/packaging.md does not say that the {target.arch} {package} depends on {dep}")
    # The library is on the loader's own path: a packaged program needs no run path.
    paths = [line for line in output(["readelf", "-d", os.path.join(target.root, "usr/bin/ldexp-probe")]).splitlines()
             if re.search(r"\((RPATH|RUNPATH)\)", line)]
    if paths:
        fail(f"the {target.arch} packaged ldexp-probe has a run path: {' '.join(paths)}")
    return True


def dpkg_in(root, *args, log):
    """dpkg in the scratch root, against its copy of this machine's database. As a user,
    fakeroot plays the owner (no package here has a maintainer script to run), and dpkg still
    wants ldconfig and start-stop-daemon on PATH. The ldconfig trigger would run the root's
    libc-bin, which is not there: nothing to do for a root no program is started in."""
    as_root = [] if os.getuid() == 0 else ["fakeroot"]
    env = dict(os.environ, PATH=os.environ.get("PATH", "") + ":/usr/sbin:/sbin")
    argv = as_root + ["dpkg", f"--root={root}", f"--log={root}.dpkg.log", "--force-not-root", "--no-triggers", *args]
    return run(argv, log=log, env=env).returncode == 0


def install_packages(target, debs):
    """The packages installed into the root as dpkg -i (or apt-get install ./*.deb) would on
    this machine, with manpages-dev installed."""
    root = target.root
    os.makedirs(os.path.join(root, "var/lib"), exist_ok=True)
    if run(["cp", "-a", "/var/lib/dpkg", os.path.join(root, "var/lib/")]).returncode != 0:
        fail("cannot copy /var/lib/dpkg")
        return False
    pages = run(["dpkg-query", f"--admindir={root}/var/lib/dpkg", "-L", "manpages-dev"]).stdout.splitlines()
    if "/usr/share/man/man3/ldexp.3.gz" not in pages:
        fail("manpages-dev with its ldexp(3) is not installed here (scripts/install-deps.sh test)")
        return False
    if not dpkg_in(root, "-i", *debs, log=f"{root}.install.log"):
        show(f"{root}.install.log")
        fail(f"dpkg -i of the {target.arch} packages beside this machine's")
        return False
    # The library's page under its own section, beside the C library's ldexp(3).
    page = run(["man", "-M", os.path.join(root, "usr/share/man"), "-w", "3ldexp", "ldexp"]).stdout.strip()
    if page != os.path.join(root, "usr/share/man/man3/ldexp.3ldexp.gz"):
        fail(f"man 3ldexp ldexp finds '{page}'")
    print(f"ok: {target.arch} packages installed with dpkg beside manpages-dev")
    return True


def purge_packages(target):
    """What install_packages put into the root removed; nothing of theirs may remain."""
    root = target.root
    if not dpkg_in(root, "--purge", "ldexp-probe", "libldexp-dev", "libldexp1", log=f"{root}.purge.log"):
        show(f"{root}.purge.log")
        fail(f"dpkg --purge of the {target.arch} packages")
        return
    left = [os.path.join(d, f) for d, dirs, files in os.walk(root) for f in files
            if not os.path.join(d, f).startswith(os.path.join(root, "var") + os.sep)]
    if left:
        fail(f"the {target.arch} packages leave files behind when purged: {' '.join(left)}")
        return
    print(f"ok: {target.arch} packages purged, nothing left")


def use_packages(target):
    """A consumer built against the scratch root, through pkg-config and through the CMake
    package, a -static one, and the packaged probes."""
    if not os.path.isdir(target.libdir):
        return False
    flags = target.pkg_config()
    if flags is None:
        return True
    consumer = os.path.join(target.dir, "consumer")
    if run([target.cc, "-fno-builtin", os.path.join(HERE, "../install/consumer.c"), "-o", consumer, *flags, "-ldl"]).returncode:
        fail(f"{target.arch} consumer does not build with '{' '.join(flags)}'")
        return True
    if target.run([consumer, target.libdir + "/"]).returncode != 0:
        fail(f"{target.arch} pkg-config consumer against the packaged library")
    # The same consumer through the packaged CMake package. A cross build finds packages inside
    # its root path only: name the package's folder, or add the root to CMAKE_FIND_ROOT_PATH in
    # a toolchain file of one's own (on the command line the toolchain file's own setting wins).
    if target.toolchain:
        own = os.path.join(target.dir, "toolchain.cmake")
        with open(own, "w") as f:
            f.write(f"include({target.toolchain})\nlist(APPEND CMAKE_FIND_ROOT_PATH {target.root})\n")
        ways = {"ldexp_dir": [f"-DCMAKE_TOOLCHAIN_FILE={target.toolchain}",
                              f"-Dldexp_DIR={target.libdir}/cmake/ldexp"],
                "find_root_path": [f"-DCMAKE_TOOLCHAIN_FILE={own}"]}
    else:
        ways = {"prefix_path": [f"-DCMAKE_PREFIX_PATH={target.root}/usr"]}
    for how, options in ways.items():
        work = os.path.join(target.dir, f"cmake-{how}")
        log = work + ".log"
        if (run(["cmake", "-S", os.path.join(HERE, "../install/consumer"), "-B", work, *options], log=log).returncode
                or run(["cmake", "--build", work], log=log + ".build").returncode):
            show(log)
            fail(f"{target.arch} CMake consumer ({how}) does not build")
        elif target.run([os.path.join(work, "consumer"), target.libdir + "/"]).returncode != 0:
            fail(f"{target.arch} CMake consumer ({how}) against the packaged library")

    # -static, against the packaged libldexp.a: ldexp must come from it.
    flags = target.pkg_config("--static")
    if flags is not None:
        static = os.path.join(target.dir, "static")
        log = static + ".log"
        argv = [target.cc, "-fno-builtin", "-static", os.path.join(HERE, "../install/static.c"), "-o", static,
                *flags, "-Wl,-y,ldexp"]
        if run(argv, log=log).returncode == 0:
            with open(log) as f:
                if f"{target.libdir}/libldexp.a(ldexp.o): definition of ldexp" not in f.read():
                    show(log)
                    fail(f"{target.arch} -static consumer does not bind the packaged libldexp.a")
            if run(target.command([static])).returncode != 0:
                fail(f"{target.arch} -static consumer against the packaged libldexp.a")
        else:
            show(log)
            fail(f"{target.arch} -static consumer does not build with '{' '.join(flags)}'")

    probe = os.path.join(target.root, "usr/bin/ldexp-probe")
    got = target.run([probe, "1", "-1075"])
    if got.returncode != 0:
        fail(f"{target.arch} packaged ldexp-probe 1 -1075 failed")
    if got.stdout.strip() != PROBE_LINE:
        fail(f"{target.arch} packaged ldexp-probe 1 -1075 printed '{got.stdout.strip()}'")
    loaded = target.run([probe], env={"LD_TRACE_LOADED_OBJECTS": "1"}).stdout
    if f"libldexp.so.1 => {target.libdir}/libldexp.so.1 " not in loaded:
        fail(f"{target.arch} packaged ldexp-probe does not load the packaged library: {loaded}")
    if "--self-test" in target.run([probe, "--help"]).stdout:
        log = os.path.join(target.dir, "self-test")
        if target.run([probe, "--self-test", "--quick"], log=log).returncode != 0:
            show(log)
            fail(f"{target.arch} packaged ldexp-probe --self-test --quick")
        show_last(log)
    # The static probe alone, as copied to a board: no library folder, and under qemu-ppc no
    # sysroot either.
    log = os.path.join(target.dir, "static-self-test")
    static_probe = os.path.join(target.root, "usr/bin/ldexp-probe-static")
    if run(target.command([static_probe, "--self-test", "--quick"], sysroot="/nonexistent"), log=log).returncode:
        show(log)
        fail(f"{target.arch} packaged ldexp-probe-static --self-test --quick")
    show_last(log)
    print(f"ok: {target.arch} packages used from {target.root}")
    return True


def show_last(log):
    with open(log, errors="replace") as f:
        lines = f.read().splitlines()
    if lines:
        print(lines[-1])


def measure_packages(target):
    """The instruction budgets, and on PowerPC the stack-slot check, on the library the
    package ships. The workload (and on PowerPC the comparator) is built by the project's own
    CMake files from the same tree, as bench/ builds them, with no run path, so the loader
    finds libldexp.so.1 through LD_LIBRARY_PATH alone (qemu-ppc hands it to the guest from
    QEMU_SET_ENV); the library it maps is checked to be the file the .deb holds."""
    tree = os.path.join(target.dir, "bench")
    targets = ["ldexp-workload"] + (["ldexp_comparator"] if target.emulator else [])
    toolchain = [f"-DCMAKE_TOOLCHAIN_FILE={target.toolchain}"] if target.toolchain else []
    log = os.path.join(target.dir, "bench.log")
    if (run(["cmake", "-S", os.path.join(target.dir, "libldexp"), "-B", tree, *toolchain, "-DBUILD_TESTING=OFF",
             "-DCMAKE_SKIP_BUILD_RPATH=ON"], log=log).returncode
            or run(["cmake", "--build", tree, "-j", str(jobs), "--target", *targets], log=log + ".build").returncode):
        show(log)
        show(log + ".build", 40)
        fail(f"the {target.arch} workload does not build")
        return
    workload = os.path.join(tree, "bench/ldexp-workload")
    maps = target.run([workload, "0", "1", "maps"]).stdout
    mapped = next((line.split()[-1] for line in maps.splitlines() if re.search(r"/libldexp\.so", line.split()[-1])), "")
    packaged = f"./usr/lib/{target.ma}/libldexp.so.{version}"
    fsys = subprocess.run(["dpkg-deb", "--fsys-tarfile", target.deb("libldexp1")], capture_output=True).stdout
    shipped = subprocess.run(["tar", "-xOf", "-", packaged], input=fsys, capture_output=True).stdout
    if (not mapped or not os.path.exists(mapped) or not os.path.samefile(mapped, os.path.join(target.root, packaged))
            or open(mapped, "rb").read() != shipped):
        fail(f"the {target.arch} workload does not load the packaged library: '{mapped}'")
        return
    print(f"ok: the {target.arch} workload maps {mapped}, the file libldexp1 ships")
    qemu = ["--qemu-ppc", PPC_SYSROOT] if target.emulator else []
    env = target.environment({"LD_LIBRARY_PATH": target.libdir})
    log = os.path.join(target.dir, "instructions")
    if run(["sh", os.path.join(src, "bench/instructions.sh"), "--check", *qemu, workload], log=log, env=env).returncode:
        show(log)
        fail(f"the packaged {target.arch} library over its instruction budget")
        return
    print_from_kinds(log)
    print(f"ok: the packaged {target.arch} library within its instruction budgets")
    if not target.emulator:
        return
    # The comparator stack_slots.sh sets beside it: the library's parts with a textbook _scalbn,
    # built as the library is (bench/CMakeLists.txt), in the same tree as the workload.
    comparator = os.path.join(tree, "bench/libldexp_comparator.so")
    log = os.path.join(target.dir, "stack-slots")
    env = dict(env, OBJDUMP="powerpc-linux-gnu-objdump")
    if run(["sh", os.path.join(src, "bench/stack_slots.sh"), "--check", PPC_SYSROOT, workload, comparator],
           log=log, env=env).returncode:
        show(log)
        fail(f"the packaged {target.arch} library reloads more stack slots than the comparator")
        return
    print_from_kinds(log)
    print(f"ok: the packaged {target.arch} library reloads no more stack slots than the comparator")


def print_from_kinds(log):
    with open(log) as f:
        lines = f.read().splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("kind ")), len(lines))
    print("\n".join(lines[start:]))


def symbols_check():
    """A change in the set of exports fails the build until the symbols file says so."""
    copy = os.path.join(scratch, "symbols/libldexp")
    copy_source(copy)
    symbols = os.path.join(copy, "debian/libldexp1.symbols")
    with open(symbols) as f:
        kept = [line for line in f if " ldexp@Base " not in line]
    with open(symbols, "w") as f:
        f.writelines(kept)
    options = os.environ.get("DEB_BUILD_OPTIONS", "")
    env = dict(os.environ, DEB_BUILD_OPTIONS=(options + " " if options else "") + "nocheck")
    log = os.path.join(scratch, "symbols.log")
    if run(["dpkg-buildpackage", *parallel, "-b", "-us", "-uc"], log=log, cwd=copy, env=env).returncode == 0:
        fail("the package built with ldexp missing from debian/libldexp1.symbols")
    elif "dpkg-gensymbols: error: some new symbols appeared" not in open(log, errors="replace").read():
        show(log, 20)
        fail("the build without ldexp in the symbols file failed, but not in dpkg-gensymbols")
    else:
        print("ok: an export the symbols file does not list fails the build")


def main(argv):
    global src, scratch, version, jobs, parallel, host
    if len(argv) > 2:
        print(f"usage: {argv[0]} [SOURCE_DIR]", file=sys.stderr)
        return 2
    src = os.path.abspath(argv[1] if len(argv) == 2 else os.path.join(HERE, "../.."))
    if not os.path.isfile(os.path.join(src, "debian/control")):
        print(f"{argv[0]}: {src} has no debian/control", file=sys.stderr)
        return 2
    jobs = os.environ.get("LDEXP_JOBS") or str(len(os.sched_getaffinity(0)))
    if not jobs.isdigit() or int(jobs) == 0:
        print(f"{argv[0]}: LDEXP_JOBS is '{jobs}', not a number of jobs", file=sys.stderr)
        return 2
    parallel = [] if "parallel=" in os.environ.get("DEB_BUILD_OPTIONS", "") else [f"-J{jobs}"]
    with open(os.path.join(src, "CMakeLists.txt")) as f:
        found = re.search(r"^project\(ldexp VERSION ([0-9.]+)", f.read(), re.M)
    if not found:
        print(f"{argv[0]}: no project() version in {src}/CMakeLists.txt", file=sys.stderr)
        return 1
    version = found.group(1)

    scratch = tempfile.mkdtemp(prefix="ldexp-packages.", dir=os.environ.get("TMPDIR", "/tmp"))
    try:
        host_arch = output(["dpkg-architecture", "-qDEB_HOST_ARCH"])
        host_elf = "ELF 64-bit LSB shared object, x86-64" if host_arch == "amd64" else "ELF"
        host = Target(host_arch, output(["dpkg-architecture", "-qDEB_HOST_MULTIARCH"]), "cc", "nm", host_elf)
        ppc_ma = run(["dpkg-architecture", "-apowerpc", "-qDEB_HOST_MULTIARCH"]).stdout.strip()
        ppc = Target("powerpc", ppc_ma, "powerpc-linux-gnu-gcc", "powerpc-linux-gnu-nm",
                     "ELF 32-bit MSB shared object, PowerPC", ["-a", "powerpc", "-d"], emulator="qemu-ppc")
        for target in (host, ppc):
            if build(target) and check_contents(target) and use_packages(target):
                measure_packages(target)
                if target is host:
                    purge_packages(target)
        symbols_check()
    finally:
        if os.environ.get("LDEXP_KEEP_SCRATCH") == "1":
            print(f"scratch kept: {scratch}")
        else:
            shutil.rmtree(scratch, ignore_errors=True)
    if status == 0:
        print(f"ok: Debian packages for {host.arch} and powerpc")
    return status


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    try:
        sys.exit(main(sys.argv))
    except KeyboardInterrupt:
        sys.exit(1)
