#!/usr/bin/env python3
"""docs/building.md against the tree: its table of LDEXP_* options and cache variables names
every one the CMake files define (option, cache entry, find_* result, check result, toolchain
variable) and no other; its table of presets names every visible configure preset of
CMakePresets.json (and the stand-in's) and no other, the cross-* family in one row
(`cross-<arch>`); and each "about N minutes on M cores" it
gives is what the results file (tests/configurations/times.txt, written by time_suite.sh) says,
and each cost of the step after the link it gives ("the TREE tree, the file read in N s and the
known-answer run M s") what tests/configurations/post_link_times.txt (time_post_link.sh) says.

usage: check_building_doc.py SOURCE_DIR
"""
import json
import pathlib
import re
import signal
import sys

DEFINING = [
    r"\boption\(\s*(LDEXP_[A-Z0-9_]+)",
    r"\bset\(\s*(LDEXP_[A-Z0-9_]+)\b[^)]*\bCACHE\s+(?!INTERNAL)",
    r"\bfind_(?:program|library|path|file)\(\s*(LDEXP_[A-Z0-9_]+)",
    r"\bcheck_[a-z_]+\([^)]*?\b(LDEXP_[A-Z0-9_]+)\s*\)",
]


def cmake_files(src):
    for path in src.rglob("*"):
        rel = path.relative_to(src)
        if rel.parts[0].startswith("build") or rel.parts[0] in (".git", "debian", "obj"):
            continue
        if path.name == "CMakeLists.txt" or path.suffix == ".cmake":
            yield path


def defined_names(src):
    names = {}
    for path in cmake_files(src):
        text = path.read_text()
        patterns = list(DEFINING)
        if "toolchains" in path.parts:  # the per-triple files set what debian-cross.cmake reads
            patterns.append(r"\bset\(\s*(LDEXP_[A-Z0-9_]+)")
        for pattern in patterns:
            for name in re.findall(pattern, text):
                names.setdefault(name, path.relative_to(src))
    return names


def table_after(text, heading):
    """The first cells (in backticks) of the table under the given heading."""
    match = re.search(r"^#+ " + re.escape(heading) + r"\s*$", text, re.M)
    if not match:
        return None
    cells = []
    started = False
    for line in text[match.end():].splitlines():
        if line.startswith("|"):
            started = True
            cell = line.split("|")[1].strip()
            found = re.fullmatch(r"`([^`]+)`", cell)
            if found:
                cells.append(found.group(1))
        elif started or line.startswith("#"):
            break
    return cells


def main():
    if len(sys.argv) != 2:
        print("usage: check_building_doc.py SOURCE_DIR", file=sys.stderr)
        return 2
    src = pathlib.Path(sys.argv[1])
    doc_path = src / "docs" / "building.md"
    if not doc_path.is_file():
        print(f"check_building_doc.py: no {doc_path}", file=sys.stderr)
        return 2
    doc = doc_path.read_text()
    problems = []

    listed = table_after(doc, "Options and cache variables")
    if listed is None:
        problems.append("no '## Options and cache variables' table")
        listed = []
    defined = defined_names(src)
    for name, where in sorted(defined.items()):
        if name not in listed:
            problems.append(f"{name} ({where}) is not in the options table")
    for name in listed:
        if name not in defined:
            problems.append(f"{name} is in the options table but no CMake file defines it")

    visible = []
    for presets in ("CMakePresets.json", "tests/platform/standin/CMakePresets.json"):
        configure = json.loads((src / presets).read_text())["configurePresets"]
        visible += [p["name"] for p in configure if not p.get("hidden")]
    shown = table_after(doc, "Presets") or []
    if not shown:
        problems.append("no '## Presets' table")
    # One row stands for the cross-<arch> family, whose architectures are the presets' list.
    family = [name for name in visible if name.startswith("cross-")]
    if family and "cross-<arch>" in shown:
        visible = [name for name in visible if name not in family] + ["cross-<arch>"]
    for name in visible:
        if name not in shown:
            problems.append(f"preset {name} is not in the presets table")
    for name in shown:
        if name not in visible:
            problems.append(f"preset {name} is in the presets table but not in CMakePresets.json")

    # Each "about N minutes on M cores" is one of the measured figures, each given once; with
    # nothing measured yet, the page states none.
    stated = re.findall(r"about \d+ minutes? on \d+ cores", doc)
    results = src / "tests" / "configurations" / "times.txt"
    if results.is_file():
        times = dict(line.split("=", 1) for line in results.read_text().splitlines()
                     if "=" in line and not line.startswith("#"))
        cores = times.get("cores", "").strip()
        expected = []
        for key, what in (("suite_seconds", "./test.sh"), ("host_seconds", "the host configuration")):
            seconds = times.get(key, "").strip()
            if not seconds.isdigit() or not cores.isdigit():
                problems.append(f"{results.relative_to(src)} gives no {key} or cores")
                continue
            minutes = max(1, round(int(seconds) / 60))
            expected.append(f"about {minutes} minute{'s' if minutes != 1 else ''} on {cores} cores")
            if doc.count(expected[-1]) != 1:
                problems.append(f"docs/building.md should say once '{expected[-1]}' ({what}, {seconds} s)")
        for phrase in stated:
            if phrase not in expected:
                problems.append(f"docs/building.md says '{phrase}', which {results.relative_to(src)} does not")
    elif stated:
        problems.append(f"docs/building.md states {stated}, but nothing measured them (no {results.relative_to(src)})")

    # The step after the link: each tree's two figures, as the results file has them (the page's
    # lines joined, wherever they wrap).
    flat = re.sub(r"\s+", " ", doc)
    stated = re.findall(r"the \w+ tree, the file read in [0-9.]+ s and the known-answer run [0-9.]+ s", flat)
    results = src / "tests" / "configurations" / "post_link_times.txt"
    expected = []
    if results.is_file():
        costs = dict(line.split("=", 1) for line in results.read_text().splitlines()
                     if "=" in line and not line.startswith("#"))
        trees = sorted({key.split("_", 1)[0] for key in costs})
        for tree in trees:
            read, run = costs.get(f"{tree}_read_seconds"), costs.get(f"{tree}_known_answers_seconds")
            if not read or not run:
                problems.append(f"{results.relative_to(src)} gives no read or known-answer seconds for {tree}")
                continue
            expected.append(f"the {tree} tree, the file read in {read.strip()} s and the known-answer run "
                            f"{run.strip()} s")
            if flat.count(expected[-1]) != 1:
                problems.append(f"docs/building.md should say once '{expected[-1]}'")
    for phrase in stated:
        if phrase not in expected:
            problems.append(f"docs/building.md says '{phrase}', which {results.relative_to(src)} does not")

    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main())
