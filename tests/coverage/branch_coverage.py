#!/usr/bin/env python3
"""Branch coverage of the library's sources, from the gcov counts of instrumented builds.

usage: branch_coverage.py SOURCE-DIR NAME=BUILD-DIR...
       branch_coverage.py --reset BUILD-DIR...

Each build is one code path (the 64-bit one, the word-sized one), and the build says which of
the sources in SOURCE-DIR are on it: those its compile_commands.json compiles, with the headers
they include. On each path, every function of those files must be entered by the suite and
every branch in them taken both ways. Prints the figures; exit status 1 when a function or a
branch is left out, 2 on bad usage. --reset removes the counts (.gcda files) of the builds,
so that the next run of the suite is counted alone.
"""
import json
import os
import signal
import subprocess
import sys
from collections import defaultdict


def counts(build_dir, src_dir):
    """Per function (file, mangled name): its display name, calls, and per branch its count."""
    functions = {}
    calls = defaultdict(int)
    branches = defaultdict(int)
    found = gcdas(build_dir)
    if not found:
        raise SystemExit(f"branch_coverage: no .gcda files under {build_dir}: was the suite run?")
    for gcda in found:
        out = subprocess.run(["gcov", "-t", "-j", "-b", os.path.basename(gcda)], cwd=os.path.dirname(gcda),
                             check=True, capture_output=True, text=True).stdout
        for doc in json.loads(out)["files"] if out.strip().startswith("{") else []:
            path = os.path.realpath(doc["file"])
            if not path.startswith(src_dir + os.sep):
                continue
            rel = os.path.relpath(path, os.path.dirname(src_dir))
            for fn in doc["functions"]:
                key = (rel, fn["name"])
                functions[key] = fn["demangled_name"]
                calls[key] += fn["execution_count"]
            for line in doc["lines"]:
                if not line["branches"]:
                    continue
                if "function_name" in line:
                    key = (rel, line["function_name"])
                else:
                    # Code inlined even at -O0 (always_inline) comes without a function name:
                    # it is charged to the function whose lines hold it, entered when it ran.
                    n = line["line_number"]
                    holder = [fn for fn in doc["functions"] if fn["start_line"] <= n <= fn["end_line"]]
                    name = holder[0]["name"] if holder else f"inlined code at line {n}"
                    key = (rel, name)
                    functions.setdefault(key, holder[0]["demangled_name"] if holder else name)
                    calls[key] += line["count"]
                for i, b in enumerate(line["branches"]):
                    branches[(key, line["line_number"], i)] += b["count"]
    return functions, calls, branches


def compiled(build_dir, src_dir):
    """The sources under src_dir that the build compiles, relative to src_dir's parent."""
    try:
        with open(os.path.join(build_dir, "compile_commands.json")) as f:
            entries = json.load(f)
    except OSError as e:
        raise SystemExit(f"branch_coverage: {e}: configure {build_dir} first")
    paths = {os.path.realpath(os.path.join(e["directory"], e["file"])) for e in entries}
    return sorted(os.path.relpath(p, os.path.dirname(src_dir)) for p in paths if p.startswith(src_dir + os.sep))


def holds_code(build_dir, source):
    """Whether any object the build compiled from source defines a function: a unit compiled
    for what the compiler says of it alone (src/compile_modes.cpp) has none, and no counts."""
    name = os.path.basename(source) + ".o"
    objects = [os.path.join(root, name) for root, _, files in os.walk(build_dir) if name in files]
    for obj in objects:
        out = subprocess.run(["nm", "--defined-only", "-P", obj], capture_output=True, text=True).stdout
        if any(len(line.split()) > 1 and line.split()[1] in "TtWi" for line in out.splitlines()):
            return True
    return not objects


def gcdas(build_dir):
    return [os.path.join(root, f) for root, _, files in os.walk(build_dir) for f in files if f.endswith(".gcda")]


def main(argv):
    if len(argv) >= 3 and argv[1] == "--reset":
        if not all(os.path.isdir(d) for d in argv[2:]):
            print(f"branch_coverage: no such build tree among {' '.join(argv[2:])}", file=sys.stderr)
            return 2
        for gcda in (g for d in argv[2:] for g in gcdas(d)):
            os.remove(gcda)
        return 0
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    src_dir = os.path.realpath(argv[1])
    status = 0
    for arg in argv[2:]:
        name, build_dir = arg.split("=", 1)
        sources = compiled(build_dir, src_dir)
        functions, calls, branches = counts(build_dir, src_dir)
        per_file = defaultdict(lambda: [0, 0])
        missed = []
        for (fn, line, i), count in sorted(branches.items()):
            per_file[fn[0]][1] += 1
            if count > 0:
                per_file[fn[0]][0] += 1
            else:
                missed.append(f"{fn[0]}:{line} branch {i} in {functions[fn]}")
        taken = sum(t for t, _ in per_file.values())
        total = sum(n for _, n in per_file.values())
        files = ", ".join(f"{f} {t}/{n}" for f, (t, n) in sorted(per_file.items()))
        print(f"branch coverage of src/, {name}: {taken} of {total} branches taken ({files})")
        print(f"  compiled on this path: {', '.join(sources)}")
        for f in sources:
            if not any(fn[0] == f for fn in functions):
                if not holds_code(build_dir, f):
                    print(f"  no code in {f}: nothing to count")
                    continue
                print(f"  no counts for {f}: was the suite run?")
                status = 1
        for f in sorted(f for f in functions if calls[f] == 0):
            print(f"  never entered: {functions[f]} ({f[0]})")
            status = 1
        for m in missed:
            print(f"  never taken: {m}")
            status = 1
        if not any(functions[f] == "ldexp" and calls[f] > 0 for f in functions):
            print(f"  ldexp was never called: {build_dir} holds no counts of the suite")
            status = 1
    return status


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv))
