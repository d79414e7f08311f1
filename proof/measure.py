#!/usr/bin/python3
"""Times the proof stage (ctest -R '^proof\\.') and writes the figures to results.txt here.

usage: measure.py BUILD_DIR JOBS[@CPUS] ...
  e.g. measure.py build/host 15 2@0,1: all queries with ctest -j 15, then with -j 2 pinned to
  CPUs 0 and 1 (taskset). Each run's wall time and CPU time (user + system of everything ctest
  ran) go to results.txt, with the commit, the date, z3's version and the CPU.
Exit status: 0 every run passed, 1 a query failed, 2 bad usage.
"""

import os
import platform
import re
import resource
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu_model():
    try:
        with open("/proc/cpuinfo", encoding="utf-8") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def main(argv):
    if len(argv) < 2 or not os.path.isfile(os.path.join(argv[0], "CTestTestfile.cmake")) or \
            not all(re.fullmatch(r"[0-9]+(@[0-9,-]+)?", a) for a in argv[1:]):
        print(__doc__.strip().split("\n\n")[0] + "\n" + __doc__.strip().split("\n")[2], file=sys.stderr)
        return 2
    build, runs = argv[0], argv[1:]
    import z3  # the interpreter the tests run with
    commit = subprocess.run(["git", "-C", HERE, "describe", "--always", "--dirty"], capture_output=True,
                            text=True).stdout.strip()
    lines = [f"proof stage (ctest -R '^proof\\.'), commit {commit}, {time.strftime('%Y-%m-%d %H:%M UTC', time.gmtime())}",
             f"z3 {z3.get_version_string()}, {cpu_model()}, {os.cpu_count()} CPUs, load average before "
             f"{os.getloadavg()[0]:.1f}"]
    status = 0
    for run in runs:
        jobs, _, cpus = run.partition("@")
        command = ["ctest", "--test-dir", build, "-R", r"^proof\.", "-j", jobs, "--output-on-failure"]
        if cpus:
            command = ["taskset", "-c", cpus] + command
        before = resource.getrusage(resource.RUSAGE_CHILDREN)
        start = time.monotonic()
        out = subprocess.run(command, capture_output=True, text=True)
        wall = time.monotonic() - start
        after = resource.getrusage(resource.RUSAGE_CHILDREN)
        cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        summary = next((line for line in out.stdout.splitlines() if "tests passed" in line), "no summary")
        if out.returncode != 0:
            status = 1
            sys.stdout.write(out.stdout[-5000:])
        where = f" on CPUs {cpus}" if cpus else ""
        lines.append(f"-j {jobs}{where}: wall {wall:.0f} s ({wall / 60:.1f} min), CPU {cpu:.0f} s "
                     f"({cpu / 60:.1f} min); {summary.strip()}")
        # The machine proof's slowest test of each kind: a file's proof in one mode, a fault
        times = re.findall(r"Test +#\d+: (proof\.machine\.\S+) \.+ +\w+ +([0-9.]+) sec", out.stdout)
        for kind, pattern in (("fault test", r"proof\.machine\.fault\."),
                              ("proof of a file in one mode", r"proof\.machine\.([a-z-]+\.)?(nearest|down|up|zero)$")):
            found = [(float(t), n) for n, t in times if re.match(pattern, n)]
            if found:
                slowest = max(found)
                lines.append(f"  its slowest machine {kind}: {slowest[1]}, {slowest[0]:.0f} s, of {len(found)}")
        print("\n".join(lines[-3:]), flush=True)
    with open(os.path.join(HERE, "results.txt"), "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return status


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
