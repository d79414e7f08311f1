#!/usr/bin/env python3
"""Holds the documents to what the tree does.

usage: check_docs.py console [--self-test-output FILE] SOURCE-DIR BUILD-DIR FILE...
       check_docs.py figures [--self-test-output FILE] PROBE FILE...
       check_docs.py commands SOURCE-DIR FILE...
       check_docs.py test-patterns BUILD-DIR FILE...

console   runs each ```console block of the Markdown FILEs as a user would from a fresh clone
          after ./build.sh (a scratch folder whose build/release is the build tree BUILD-DIR,
          its include/ and docs/ the source's, with a home of its own: $HOME, where the
          examples install to a prefix no loader searches) and compares what each `$ `
          command prints, standard error included, with the lines under it; `...` in a line
          stands for any text (a process id, a path, a time). The blocks of all FILEs run in
          order in the one folder.
--self-test-output FILE  what `PROBE --self-test` printed (a passing run, kept by the test
          that ran it): a block's `build/release/tools/ldexp-probe --self-test` and the
          figures read it rather than run the whole self-test again.
figures   every count the FILEs state in prose (a number with thousands separators, or of five
          digits or more; Markdown or man pages) must be one that `PROBE --self-test` or
          `--self-test --quick` prints.
commands  in each ```sh block, every file a command names (a script, a toolchain file, ...)
          must exist in SOURCE-DIR, and every `--preset NAME` must be a preset of its
          CMakePresets.json, where there is one.
test-patterns  every `ctest ... -R PATTERN` the FILEs show (in a ```sh block or a `code` span)
          must pick at least one test of the build tree BUILD-DIR (`ctest -N -R PATTERN`): a
          pattern that picks none runs nothing and still exits 0.
Exit status 1 on a document that does not hold, 2 on bad usage.
"""
import json
import os
import re
import shlex
import signal
import subprocess
import sys
import tempfile


def blocks(path, kind):
    """(line number, lines) of each fenced block of the given kind."""
    out, current, start = [], None, 0
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if current is None:
                if line.startswith("```"):
                    current, start = (line[3:].strip() == kind, []), n
            elif line.startswith("```"):
                if current[0]:
                    out.append((start, current[1]))
                current = None
            else:
                current[1].append(line)
    return out


def prose(path):
    """(line number, line) of the lines outside examples: Markdown's fenced blocks, a man
    page's .EX ... .EE."""
    inside = False
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if line.startswith("```") or line.startswith((".EX", ".EE")):
                inside = not inside
            elif not inside:
                yield n, line


def matches(expected, got):
    pattern = ".*".join(re.escape(part) for part in expected.split("..."))
    return re.fullmatch(pattern, got) is not None


# The command of a console block that --self-test-output stands for.
WHOLE_SELF_TEST = "build/release/tools/ldexp-probe --self-test"


def console(source, build, files, recorded=None):
    failures = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name in ("include", "docs"):
            os.symlink(os.path.join(source, name), os.path.join(scratch, name))
        os.makedirs(os.path.join(scratch, "build"))
        os.symlink(build, os.path.join(scratch, "build", "release"))
        home = os.path.join(scratch, "home")
        os.makedirs(home)
        for path in files:
            for start, lines in blocks(path, "console"):
                commands = []  # (command, expected lines)
                for line in lines:
                    if line.startswith("$ "):
                        commands.append((line[2:], []))
                    elif commands:
                        commands[-1][1].append(line)
                    else:
                        print(f"{path}:{start}: output before the first command")
                        failures += 1
                # One shell for the block, as a user types it; a marker line ahead of each
                # command splits the output, and the previous command's status is kept for $?.
                marker = "\x1e-- docs console --"
                script = "exec 2>&1\n"
                for command, _ in commands:
                    if recorded and command == WHOLE_SELF_TEST:
                        command = "cat " + shlex.quote(recorded)
                    script += f"s=$?; echo '{marker}'; (exit $s)\n{command}\n"
                run = subprocess.run(["sh", "-c", script], cwd=scratch, capture_output=True, text=True,
                                     env=dict(os.environ, LC_ALL="C", HOME=home), timeout=600)
                outputs = run.stdout.split(marker + "\n")[1:]
                for i, (command, expected) in enumerate(commands):
                    got = outputs[i].splitlines() if i < len(outputs) else ["(not run)"]
                    if len(got) != len(expected) or not all(map(matches, expected, got)):
                        print(f"{path}:{start}: $ {command}")
                        print("  documented:\n" + "".join(f"    {e}\n" for e in expected), end="")
                        print("  printed:\n" + "".join(f"    {g}\n" for g in got), end="")
                        failures += 1
    return failures


# Numbers in prose that are no count: the standard's name, the stale errno value the
# self-test presets.
NOT_COUNTS = {"60559", "12345"}


def figures(probe, files, recorded=None):
    printed = set(NOT_COUNTS)
    if recorded:
        with open(recorded, encoding="utf-8") as f:
            printed.update(re.findall(r"\d+", f.read()))
    for args in (["--self-test", "--quick"],) if recorded else (["--self-test"], ["--self-test", "--quick"]):
        run = subprocess.run([probe] + args, capture_output=True, text=True)
        if run.returncode != 0:
            print(run.stdout + run.stderr, end="")
            print(f"check_docs: {probe} {' '.join(args)} failed")
            return 1
        printed.update(re.findall(r"\d+", run.stdout))
    failures = 0
    for path in files:
        man = not path.endswith(".md")
        sep = r"\\\|" if man else ","
        count = re.compile(r"(?<![\w.])(?:\d{1,3}(?:" + sep + r"\d{3})+|\d{5,})(?![\w])")
        for n, line in prose(path):
            for figure in count.findall(line):
                plain = re.sub(r"\D", "", figure)
                if plain not in printed:
                    print(f"{path}:{n}: {figure}: not a count the self-test prints")
                    failures += 1
    return failures


def commands(source, files):
    presets = None
    presets_file = os.path.join(source, "CMakePresets.json")
    if os.path.exists(presets_file):
        with open(presets_file, encoding="utf-8") as f:
            data = json.load(f)
        presets = {p["name"] for key, value in data.items() if key.endswith("Presets") for p in value}
    failures = 0
    for path in files:
        for start, lines in blocks(path, "sh"):
            text = " ".join(re.sub(r"#.*", "", line).rstrip("\\") for line in lines)
            words = text.split()
            for i, word in enumerate(words):
                if word == "--preset" and i + 1 < len(words) and presets is not None:
                    if words[i + 1] not in presets:
                        print(f"{path}:{start}: --preset {words[i + 1]}: no such preset in CMakePresets.json")
                        failures += 1
                part = word.split("=")[-1].strip("\"'();|&")
                if "/" not in part or re.search(r"[$*<>]", part) or part.startswith(("/", "../", "build/", "-")):
                    continue
                if re.fullmatch(r"[\w.+-]+:[\w./-]*", part):  # host:path (scp)
                    continue
                if not os.path.exists(os.path.join(source, part)):
                    print(f"{path}:{start}: {part}: no such file in the tree")
                    failures += 1
    return failures


def test_patterns(build, files):
    failures = 0
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        shown = [line for _, lines in blocks(path, "sh") for line in lines]
        shown += re.findall(r"`(ctest [^`]*)`", text)
        for line in shown:
            words = shlex.split(re.sub(r"\s#.*", "", line)) if line.lstrip().startswith("ctest ") else []
            for i, word in enumerate(words[:-1]):
                if word not in ("-R", "--tests-regex"):
                    continue
                run = subprocess.run(["ctest", "--test-dir", build, "-N", "-R", words[i + 1]],
                                     capture_output=True, text=True)
                total = re.search(r"^Total Tests: (\d+)$", run.stdout, re.M)
                if run.returncode != 0 or not total or total.group(1) == "0":
                    print(f"{path}: {line.strip()}: -R {words[i + 1]} picks no test of {build}")
                    failures += 1
    return failures


def main(argv):
    fixed = {"console": 2, "figures": 1, "commands": 1, "test-patterns": 1}  # arguments before the FILEs
    mode = argv[1] if len(argv) > 1 else None
    recorded = None
    if mode in ("console", "figures") and len(argv) > 3 and argv[2] == "--self-test-output":
        recorded = os.path.abspath(argv[3])
        if not os.path.isfile(recorded):
            print(f"check_docs: {argv[3]}: no such file (the whole self-test's output)", file=sys.stderr)
            return 2
        argv = argv[:2] + argv[4:]
    if mode not in fixed or len(argv) - 2 <= fixed[mode]:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    args, files = argv[2:2 + fixed[mode]], argv[2 + fixed[mode]:]
    for f in files + args[:1] if mode == "figures" else files:
        if not os.path.isfile(f):
            print(f"check_docs: {f}: no such file", file=sys.stderr)
            return 2
    if mode == "console":
        if not os.path.isfile(os.path.join(args[1], "CMakeCache.txt")):
            print(f"check_docs: {args[1]}: not a build tree", file=sys.stderr)
            return 2
        failures = console(os.path.abspath(args[0]), os.path.abspath(args[1]), files, recorded)
    elif mode == "figures":
        failures = figures(os.path.abspath(args[0]), files, recorded)
    elif mode == "commands":
        failures = commands(os.path.abspath(args[0]), files)
    else:
        failures = test_patterns(os.path.abspath(args[0]), files)
    return 1 if failures else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv))
