#!/usr/bin/env python3
"""ldexp-probe's answers and its refusals. LDEXP_EMULATOR, if set, runs the probe.

usage: ldexp_probe_test.py PROBE VERSION shared|built-in
  shared: the probe takes ldexp from libldexp.so.1, and says which file that was;
  built-in: ldexp-probe-static, with libldexp.a's code in it.
"""
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile

# The line each call prints, and its arguments.
ANSWERS = [
    ("round=nearest value=0x1p+0 (1) exp=1024 result=inf (inf) bits=7ff0000000000000 errno=ERANGE flags=overflow,inexact",
     ["1", "1024"]),
    ("round=up value=0x1p+0 (1) exp=-1076 result=0x0.0000000000001p-1022 (4.9406564584124654e-324) bits=0000000000000001"
     " errno=0 flags=underflow,inexact", ["--round=up", "1", "-1076"]),
    ("round=nearest value=-0x1.8p+0 (-1.5) exp=-1076 result=-0x0p+0 (-0) bits=8000000000000000 errno=ERANGE"
     " flags=underflow,inexact", ["-1.5", "-1076"]),
    ("round=nearest value=-0x0p+0 (-0) exp=7 result=-0x0p+0 (-0) bits=8000000000000000 errno=0 flags=none", ["-0", "7"]),
    ("round=zero value=0x1.fffffffffffffp+1023 (1.7976931348623157e+308) exp=1 result=0x1.fffffffffffffp+1023"
     " (1.7976931348623157e+308) bits=7fefffffffffffff errno=0 flags=overflow,inexact",
     ["--round=zero", "0x1.fffffffffffffp+1023", "1"]),
    ("round=down value=0x1.8p+1 (3) exp=-2147483648 result=0x0p+0 (0) bits=0000000000000000 errno=ERANGE"
     " flags=underflow,inexact", ["3", "-2147483648", "--round=down"]),
    ("round=nearest value=snan (snan) exp=3 result=snan (snan) bits=7ff4000000000001 errno=0 flags=none",
     ["--bits", "7ff4000000000001", "3"]),
    ("round=nearest value=-0x1p+0 (-1) exp=1 result=-0x1p+1 (-2) bits=c000000000000000 errno=0 flags=none", ["--", "-1", "1"]),
    ("round=nearest value=0x1.8p+0 (1.5) exp=2147483647 result=inf (inf) bits=7ff0000000000000 errno=ERANGE"
     " flags=overflow,inexact", ["--bits", "0x3ff8000000000000", "+2147483647"]),
    # The mode in any case, as the value keywords; the line spells it in lower case.
    ("round=up value=0x1p+0 (1) exp=-1076 result=0x0.0000000000001p-1022 (4.9406564584124654e-324) bits=0000000000000001"
     " errno=0 flags=underflow,inexact", ["--round=UP", "1", "-1076"]),
    ("round=zero value=0x1.fffffffffffffp+1023 (1.7976931348623157e+308) exp=1 result=0x1.fffffffffffffp+1023"
     " (1.7976931348623157e+308) bits=7fefffffffffffff errno=0 flags=overflow,inexact",
     ["--round=Zero", "0x1.fffffffffffffp+1023", "1"]),
    # Negative numbers are values, whatever follows the '-'.
    ("round=nearest value=-0x1p-3 (-0.125) exp=-3 result=-0x1p-6 (-0.015625) bits=bf90000000000000 errno=0 flags=none",
     ["-0x1p-3", "-3"]),
    ("round=nearest value=-inf (-inf) exp=-7 result=-inf (-inf) bits=fff0000000000000 errno=0 flags=none", ["-inf", "-7"]),
    ("round=down value=-0x1p-1 (-0.5) exp=1 result=-0x1p+0 (-1) bits=bff0000000000000 errno=0 flags=none",
     ["-.5", "1", "--round=down"]),
    ("round=nearest value=-snan (-snan) exp=-5 result=-snan (-snan) bits=fff4000000000000 errno=0 flags=none", ["-snan", "-5"]),
    # printf says "nan" for every NaN: the probe names a signalling one (quiet bit clear, any payload).
    ("round=nearest value=-snan (-snan) exp=-5 result=-snan (-snan) bits=fff0000000000001 errno=0 flags=none",
     ["--bits", "fff0000000000001", "-5"]),
    ("round=nearest value=nan (nan) exp=1 result=nan (nan) bits=7ff8000000000001 errno=0 flags=none",
     ["--bits", "7ff8000000000001", "1"]),
    ("round=nearest value=-nan (-nan) exp=1 result=-nan (-nan) bits=fff8000000000000 errno=0 flags=none",
     ["--bits", "fff8000000000000", "1"]),
    ("round=nearest value=inf (inf) exp=1 result=inf (inf) bits=7ff0000000000000 errno=0 flags=none",
     ["--bits", "7ff0000000000000", "1"]),
]

# What VALUE reads as (the bits of ldexp(VALUE, 0)), and whether strtod had to round it: if
# so, one note on stderr names the nearest double, as the value= field shows it. Always read
# to nearest, whatever --round says. (value, bits, exact or rounded, options)
READS = [
    ("1.5", "3ff8000000000000", "exact", []),
    ("0x1p-1074", "0000000000000001", "exact", []),
    ("1e22", "4480f0cf064dd592", "exact", []),  # 5^22 < 2^53
    ("-0", "8000000000000000", "exact", []),
    ("0x1.fffffffffffffp+1023", "7fefffffffffffff", "exact", []),
    ("inf", "7ff0000000000000", "exact", []),
    ("snan", "7ff4000000000000", "exact", []),
    ("-SNaN", "fff4000000000000", "exact", []),
    ("+snan", "7ff4000000000000", "exact", []),
    ("1e23", "44b52d02c7e14af6", "rounded", []),
    ("0x1.00000000000001p0", "3ff0000000000000", "rounded", []),
    ("5e-324", "0000000000000001", "rounded", []),
    ("2e-324", "0000000000000000", "rounded", []),
    ("2e-324", "0000000000000000", "rounded", ["--round=up"]),
    ("-2e-324", "8000000000000000", "rounded", []),
    ("1e-999", "0000000000000000", "rounded", []),
    ("1.7976931348623158e308", "7fefffffffffffff", "rounded", []),  # past the largest double, short of inf
    ("-1.7976931348623158e308", "ffefffffffffffff", "rounded", []),
]

# Exit status 2, one line on stderr that says the fragment, nothing on stdout. (fragment, arguments)
REFUSALS = [
    ("VALUE 'abc' is not a number", ["abc", "1"]),
    ("VALUE '1.5x' is not a number", ["1.5x", "1"]),
    ("VALUE 'snan(1)' is not a number", ["snan(1)", "1"]),
    ("VALUE '-snanx' is not a number", ["-snanx", "1"]),
    ("VALUE is empty", ["", "1"]),
    ("EXP is empty", ["1", ""]),
    ("EXP '2147483648' is out of range for int", ["1", "2147483648"]),
    ("EXP '-2147483649' is out of range for int", ["1", "-2147483649"]),
    ("EXP '99999999999999999999' is out of range", ["1", "99999999999999999999"]),
    ("EXP '0x10' is not a decimal int", ["1", "0x10"]),
    ("EXP '1.5' is not a decimal int", ["1", "1.5"]),
    ("EXP '-' is not a decimal int", ["1", "-"]),
    ("VALUE '1e400' is out of range for a double", ["1e400", "1"]),
    ("VALUE '-1e400' is out of range for a double", ["-1e400", "1"]),
    ("VALUE ' 1' has leading or trailing whitespace", [" 1", "1"]),
    ("VALUE '1 ' has leading or trailing whitespace", ["1 ", "1"]),
    ("EXP ' 1' has leading or trailing whitespace", ["1", " 1"]),
    ("EXP '1 ' has leading or trailing whitespace", ["1", "1 "]),
    ("missing EXP", ["1"]),
    ("missing VALUE and EXP", ["--bits"]),
    ("too many arguments at '3'", ["1", "2", "3"]),
    ("unknown rounding mode 'sideways'", ["--round=sideways", "1", "1"]),
    ("unknown rounding mode 'UPWARD'", ["--round=UPWARD", "1", "1"]),
    ("unknown rounding mode ''", ["--round=", "1", "1"]),
    ("'--round' needs a mode", ["--round", "1", "1"]),
    ("unknown option '--frobnicate'", ["--frobnicate", "1", "2"]),
    ("unknown option '--frob'", ["--frob", "--help"]),
    ("unknown option '--frob'", ["--help", "--frob"]),
    ("unknown option '-x'", ["-x", "1", "2"]),
    ("unknown option '-v'", ["1", "2", "-v"]),
    ("unknown option '-i'", ["-i", "1"]),
    ("VALUE '7ff4g' is not a 64-bit hex pattern", ["--bits", "7ff4g", "1"]),
    ("VALUE '12345678901234567' is not a 64-bit", ["--bits", "12345678901234567", "1"]),
    ("VALUE '-1' is not a 64-bit hex pattern", ["--bits", "-1", "1"]),
    ("VALUE '--bits' is not a number", ["--", "--bits", "1"]),
    ("VALUE 'a\\nb' is not a number", ["a\nb", "1"]),
    ("EXP '1\\x1b' is not a decimal int", ["1", "1\x1b"]),
    ("--quick goes only with --self-test", ["--quick"]),
    ("--quick goes only with --self-test", ["1", "2", "--quick"]),
    ("--self-test takes no VALUE or EXP, got '1'", ["--self-test", "1", "2"]),
    ("--self-test takes no VALUE or EXP, got '1'", ["1", "--self-test", "--quick"]),
    ("takes no --round or --bits", ["--self-test", "--round=up"]),
    ("takes no --round or --bits", ["--round=nearest", "--self-test"]),
    ("takes no --round or --bits", ["--self-test", "--bits"]),
    ("unknown option '--slow'", ["--self-test", "--slow"]),
]

# Help, in either spelling and wherever it stands; operands beside it are ignored.
HELP = [["-h"], ["--help"], ["1", "2", "--help"], ["--bits", "-h"], ["--help", "extra"]]
VERSION = [["-V"], ["--version"], ["--version", "1", "2"]]
# Every output path, each of which must report a write that fails.
OUTPUTS = [["1", "2"], [], ["--help"], ["--version"], ["--self-test", "--quick"]]

failures = []


def fail(what, run=None):
    failures.append(what)
    print(f"FAIL: {what}", file=sys.stderr)
    if run is not None:
        for line in ((run.stdout or "") + (run.stderr or "")).splitlines():
            print(f"  | {line}", file=sys.stderr)


class Probe:
    def __init__(self, path):
        self.path = path
        self.emulator = shlex.split(os.environ.get("LDEXP_EMULATOR", ""))

    def command(self, args, env=None):
        """The probe's command line, with settings for its environment (qemu-user hands -E
        settings to the guest only; a plain one would reach qemu itself)."""
        settings = [f"{k}={v}" for k, v in (env or {}).items()]
        if self.emulator:
            return self.emulator + [w for s in settings for w in ("-E", s)] + [self.path] + args
        return (["env"] + settings if settings else []) + [self.path] + args

    def run(self, args, env=None, stdout=subprocess.PIPE, **options):
        return subprocess.run(self.command(args, env), stdout=stdout, stderr=subprocess.PIPE, text=True, **options)


def answers(probe):
    for want, args in ANSWERS:
        run = probe.run(args)
        if run.returncode != 0 or run.stdout != want + "\n" or run.stderr:
            fail(f"ldexp-probe {shlex.join(args)} (exit {run.returncode}): want {want}", run)


def table(probe, shared):
    heading = (r"notable cases of the ldexp in .*/libldexp\.so\.1:" if shared
               else r"notable cases of the ldexp built in \(libldexp\.a\):")
    run = probe.run([])
    lines = run.stdout.splitlines()
    calls = [line for line in lines[1:] if re.match(r"round=.* errno=.* flags=", line)]
    if (run.returncode != 0 or len(calls) < 18 or len(lines) != len(calls) + 1 or run.stderr
            or not re.fullmatch(heading, lines[0]) or not any("exp=-2147483648 " in c for c in calls)
            or not any(re.match(r"round=up value=0x1p\+0 \(1\) exp=-1076 .*errno=0", c) for c in calls)):
        fail(f"table ({len(calls)} lines)", run)


def reads(probe):
    for value, bits, how, options in READS:
        args = options + ["--", value, "0"]
        run = probe.run(args)
        shown = re.search(r" value=(.*) exp=0 ", run.stdout)
        note = (f"ldexp-probe: note: VALUE '{value}' is not a double; read as the nearest one, "
                f"{shown.group(1) if shown else '?'} bits={bits}\n")
        if (run.returncode != 0 or f" bits={bits} errno=0 " not in run.stdout
                or (how == "exact" and run.stderr) or (how == "rounded" and run.stderr != note)):
            fail(f"ldexp-probe {shlex.join(args)} should read {bits}, {how} (exit {run.returncode})", run)


def refusals(probe):
    for fragment, args in REFUSALS:
        run = probe.run(args)
        if (run.returncode != 2 or run.stdout or len(run.stderr.splitlines()) != 1
                or "ldexp-probe: " not in run.stderr or fragment not in run.stderr):
            fail(f"ldexp-probe {shlex.join(args)} should exit 2 saying '{fragment}' (exit {run.returncode})", run)


def help_and_version(probe, version, shared, scratch):
    for args in HELP:
        run = probe.run(args)
        if run.returncode != 0 or not run.stdout.startswith("usage: ldexp-probe") or run.stderr:
            fail(f"ldexp-probe {shlex.join(args)} should print the usage", run)
    # The version, and the file ldexp came from, as the dynamic linker found it and as
    # resolved; or that it is built in.
    name, source = (("ldexp-probe", r"ldexp: .*/libldexp\.so\.1 -> /.*/libldexp\.so\.[0-9.]*") if shared
                    else ("ldexp-probe-static", r"ldexp: built in \(libldexp\.a\).*"))
    for args in VERSION:
        run = probe.run(args)
        lines = run.stdout.splitlines()
        if (run.returncode != 0 or run.stderr or len(lines) != 2 or lines[0] != f"{name} (libldexp) {version}"
                or not re.fullmatch(source, lines[1])):
            fail(f"ldexp-probe {shlex.join(args)} (exit {run.returncode})", run)
            return
    if not shared:
        return
    # A copy found first is the one named: a link to the file, as a package installs them.
    real = lines[1].split(" -> ", 1)[1]
    lib = os.path.join(scratch, "lib")
    os.mkdir(lib)
    shutil.copy(real, os.path.join(lib, "libldexp.so.1.0.0"))
    os.symlink("libldexp.so.1.0.0", os.path.join(lib, "libldexp.so.1"))
    run = probe.run(["--version"], env={"LD_LIBRARY_PATH": lib})
    want = f"ldexp: {lib}/libldexp.so.1 -> {os.path.realpath(os.path.join(lib, 'libldexp.so.1.0.0'))}"
    if run.stdout.splitlines()[1:2] != [want]:
        fail("ldexp-probe --version with a copy of the library on LD_LIBRARY_PATH", run)


def progress(probe):
    """On a terminal, the self-test's progress: one line, rewritten at most four times a second
    (the first at once), each naming the run it counts (the mode; the specials, or the flags
    raised before, for the runs over the same cases again) with that run's count of cases."""
    if shutil.which("script") is None:
        fail("script (util-linux) is needed to run the probe on a terminal")
        return
    run = subprocess.run(["script", "-qec", shlex.join(probe.command(["--self-test", "--quick"])), "/dev/null"],
                         capture_output=True, text=True)
    cases, shown, seconds = {}, [], None
    for line in run.stdout.replace("\r", "\n").splitlines():
        if m := re.match(r"round=([a-z]+): (\d+) cases,", line):
            cases[m.group(1)] = m.group(2)
        elif m := re.match(r"flags raised before: (\d+) cases", line):
            cases["raised before"] = m.group(1)
        elif m := re.match(r"specials: (\d+) cases", line):
            cases["specials"] = m.group(1)
        elif m := re.match(r"self-test: (PASS|FAIL), .* ([0-9.]+) s$", line):
            seconds = float(m.group(2))
        elif re.fullmatch(r"self-test [^:]+: \d+ of \d+", line):
            shown.append(line)
    if not shown or seconds is None:
        fail("--self-test on a terminal: no progress shown", run)
        return
    if len(shown) > 1 + 4 * (seconds + 1):
        fail(f"--self-test on a terminal: {len(shown)} updates in {seconds} s")
    for line in shown:
        label, done, total = re.fullmatch(r"self-test (.+): (\d+) of (\d+)", line).groups()
        m = re.fullmatch(r"(nearest|down|up|zero)(?:, (specials|(?:invalid|divbyzero|overflow|underflow|inexact"
                         r"|all five flags) raised before))?", label)
        kind = None if not m else m.group(1) if not m.group(2) else \
            "specials" if m.group(2) == "specials" else "raised before"
        if kind is None or total != cases.get(kind) or int(done) >= int(total):
            fail(f"--self-test on a terminal: not the run it counts: {line}")
            return


def write_errors(probe, scratch):
    """A write that fails is an error, on every output path; a reader that has gone ends the
    probe by SIGPIPE, as it does any command, and with SIGPIPE ignored the write fails and is
    reported like any other failed write."""
    for args in OUTPUTS:
        with open("/dev/full", "w") as full:
            run = probe.run(args, stdout=full)
        if run.returncode != 1 or not re.search(r"^ldexp-probe: cannot write the output", run.stderr, re.M):
            fail(f"ldexp-probe {shlex.join(args)} >/dev/full should exit 1 with a message (exit {run.returncode})")
    for args in (["1", "2"], []):
        for ignored in (False, True):
            reader, writer = os.pipe()
            os.close(reader)
            run = probe.run(args, stdout=writer, restore_signals=not ignored,
                            preexec_fn=(lambda: signal.signal(signal.SIGPIPE, signal.SIG_IGN)) if ignored else None)
            os.close(writer)
            if not ignored and run.returncode != -signal.SIGPIPE:
                fail(f"ldexp-probe {shlex.join(args)} into a closed pipe: exit {run.returncode}, not SIGPIPE")
            if ignored and (run.returncode != 1
                            or not re.search(r"^ldexp-probe: cannot write the output: Broken pipe", run.stderr, re.M)):
                fail(f"ldexp-probe {shlex.join(args)} into a closed pipe, SIGPIPE ignored: exit {run.returncode}, "
                     f"{run.stderr.strip()}")


def main(argv):
    if len(argv) != 4 or argv[3] not in ("shared", "built-in") or not os.path.isfile(argv[1]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    probe, version, shared = Probe(argv[1]), argv[2], argv[3] == "shared"
    with tempfile.TemporaryDirectory() as scratch:
        answers(probe)
        table(probe, shared)
        reads(probe)
        refusals(probe)
        help_and_version(probe, version, shared, scratch)
        progress(probe)
        write_errors(probe, scratch)
    if failures:
        return 1
    print("ok: ldexp-probe answers and refusals")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
