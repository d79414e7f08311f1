#!/usr/bin/env python3
"""Branch coverage of the library's sources, from the gcov counts of instrumented builds.

usage: branch_coverage.py SOURCE-DIR NAME=BUILD-DIR...

Each build is one code path (the 64-bit one, the word-sized one). On each, every branch of
every function the suite enters must be taken both ways. That takes in every call made from
entered code, so a function a path never enters is not on that path; but each function must
be entered on one of the paths. Prints the figures; exit status 1 when a branch or function
is left out, 2 on bad usage.
"""
import json
import os
import subprocess
import sys
from collections import defaultdict


def counts(build_dir, src_dir):
    """Per function (file, mangled name): its display name, calls, and per branch its count."""
    functions = {}
    calls = defaultdict(int)
    branches = defaultdict(int)
    gcdas = [os.path.join(root, f) for root, _, files in os.walk(build_dir) for f in files if f.endswith(".gcda")]
    if not gcdas:
        raise SystemExit(f"branch_coverage: no .gcda files under {build_dir}: was the suite run?")
    for gcda in gcdas:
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


def main(argv):
    if len(argv) < 3 or any("=" not in a for a in argv[2:]):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    src_dir = os.path.realpath(argv[1])
    status = 0
    entered_anywhere = set()
    every_function = {}
    for arg in argv[2:]:
        name, build_dir = arg.split("=", 1)
        functions, calls, branches = counts(build_dir, src_dir)
        every_function.update(functions)
        entered = {f for f in functions if calls[f] > 0}
        entered_anywhere |= entered
        per_file = defaultdict(lambda: [0, 0])
        missed = []
        for (fn, line, i), count in sorted(branches.items()):
            if fn not in entered:
                continue
            per_file[fn[0]][1] += 1
            if count > 0:
                per_file[fn[0]][0] += 1
            else:
                missed.append(f"{fn[0]}:{line} branch {i} in {functions[fn]}")
        taken = sum(t for t, _ in per_file.values())
        total = sum(n for _, n in per_file.values())
        files = ", ".join(f"{f} {t}/{n}" for f, (t, n) in sorted(per_file.items()))
        print(f"branch coverage of src/, {name}: {taken} of {total} branches taken ({files})")
        left = sorted(functions[f] for f in functions if f not in entered)
        if left:
            print(f"  not on this path: {'; '.join(left)}")
        for m in missed:
            print(f"  never taken: {m}")
            status = 1
        if not any(functions[f] == "ldexp" for f in entered):
            print(f"  ldexp was never called: {build_dir} holds no counts of the suite")
            status = 1
    for f in sorted(set(every_function) - entered_anywhere):
        print(f"  entered on no path: {every_function[f]} ({f[0]})")
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
