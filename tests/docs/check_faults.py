#!/usr/bin/env python3
"""The documents' tables of seeded faults against the one home of each kind: docs/proof.md's
statement faults against proof/faults.py, its machine faults (by claim or exit, and by file)
against proof/machine_faults.py, and the preload fixtures (tests/faulty/*.c) against the
self-test's table of them (tests/tools/faults.tsv) and the statement faults that name one.
The Python files are read, not run (no z3 needed): a fault added, renamed or removed there
fails here until the table says so.

usage: check_faults.py SOURCE-DIR
Exit status 1 on a table that does not hold, 2 on bad usage.
"""
import ast
import os
import re
import signal
import sys

MACHINE_TABLE = "| claim | x86-64, 64-bit | x86-64, word-sized | PowerPC |"
# The machine table's columns: the kinds of file each holds, and the prefix their names drop.
COLUMNS = [({"64-bit", "associative", "archive"}, ""), ({"word-sized"}, "word-sized."),
           ({"powerpc", "powerpc-archive"}, "powerpc.")]
# The rows of a file refused or proved: several rows may hold them, each "... (exit N)".
EXITS = {2: "(exit 2)", 0: "(exit 0)"}


def row_key(label):
    """A row's label as the faults are grouped: by claim, or by exit for "... (exit N)"."""
    m = re.search(r"\(exit \d\)$", label)
    return m.group(0) if m else label


def short(name, prefix):
    """A fault's name as its column shows it: without the column's prefix."""
    return name[len(prefix):] if prefix and name.startswith(prefix) else name


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8") as f:
        return f.read()


def statement_faults(root):
    """faults.py's FAULTS: {name: fixture or None}."""
    for node in ast.walk(ast.parse(read(root, "proof/faults.py"))):
        if isinstance(node, ast.Assign) and [getattr(t, "id", None) for t in node.targets] == ["FAULTS"]:
            out = {}
            for key, call in zip(node.value.keys, node.value.values):
                fixture = call.args[3].value if len(call.args) > 3 and isinstance(call.args[3], ast.Constant) else None
                out[key.value] = fixture
            return out
    raise ValueError("proof/faults.py: no FAULTS")


def machine_faults(root):
    """machine_faults.py's rows, from FAULTS = [...] and each FAULTS += [...]: (name, kind of
    file, claim, exit)."""
    rows = []
    for node in ast.parse(read(root, "proof/machine_faults.py")).body:
        targets = node.targets if isinstance(node, ast.Assign) else [getattr(node, "target", None)]
        if isinstance(node, (ast.Assign, ast.AugAssign)) and [getattr(t, "id", None) for t in targets] == ["FAULTS"] \
                and isinstance(node.value, ast.ListComp):
            rows += [(r.elts[0].value, r.elts[1].value, getattr(r.elts[3], "value", None), r.elts[4].value)
                     for r in node.value.generators[0].iter.elts]
    if not rows:
        raise ValueError("proof/machine_faults.py: no FAULTS list")
    return rows


def names_in(cell):
    """The `name`s of a cell, leaving out what its parentheses say of them."""
    depth, kept = 0, []
    for ch in cell:
        depth += ch == "("
        if depth == 0:
            kept.append(ch)
        depth -= ch == ")" and depth > 0
    return set(re.findall(r"`([^`]+)`", "".join(kept)))


def table_rows(text, header):
    """The rows of the Markdown table under header, as lists of cells."""
    lines = text.split("\n")
    start = lines.index(header) + 2
    rows = []
    for line in lines[start:]:
        if not line.startswith("|"):
            break
        rows.append([c.strip() for c in line.strip().strip("|").split("|")])
    return rows


def main(argv):
    if len(argv) != 1 or not os.path.isdir(argv[0]):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    root = argv[0]
    proof_md = read(root, "docs/proof.md")
    bad = []

    # Statement faults: the table's first column, each row once.
    statement = statement_faults(root)
    documented = [names_in(r[0]) for r in table_rows(proof_md, "| fault | where |")]
    documented = {n for names in documented for n in names}
    for name in sorted(set(statement) - documented):
        bad.append(f"docs/proof.md: the statement fault '{name}' (proof/faults.py) is not in its table")
    for name in sorted(documented - set(statement)):
        bad.append(f"docs/proof.md: the statement faults' table names '{name}', which proof/faults.py does not have")

    # Machine faults: each cell is the faults of its column's files with its row's claim or exit.
    rows = machine_faults(root)
    if MACHINE_TABLE not in proof_md.split("\n"):
        bad.append(f"docs/proof.md: no machine faults' table ({MACHINE_TABLE})")
    else:
        cells = {}
        for row in table_rows(proof_md, MACHINE_TABLE):
            for k, cell in enumerate(row[1:4]):
                prefix = COLUMNS[k][1]
                cells.setdefault((row_key(row[0]), k), set()).update(short(n, prefix) for n in names_in(cell))
        want = {}
        for name, kind, claim, exit_status in rows:
            for k, (kinds, prefix) in enumerate(COLUMNS):
                if kind in kinds:
                    want.setdefault((EXITS.get(exit_status, claim), k), set()).add(short(name, prefix))
        for key in sorted(set(cells) | set(want), key=str):
            have, should = cells.get(key, set()), want.get(key, set())
            if have != should:
                column = ["x86-64, 64-bit", "x86-64, word-sized", "PowerPC"][key[1]]
                bad.append(f"docs/proof.md: machine faults, row '{key[0]}', column '{column}': "
                           f"{', '.join(sorted(have)) or 'none'}; proof/machine_faults.py has "
                           f"{', '.join(sorted(should)) or 'none'}")

    # Fixtures: the files, the self-test's table and the statement faults that name one.
    files = {f[:-2] for f in os.listdir(os.path.join(root, "tests/faulty")) if f.endswith(".c")}
    files.discard("ignored_modes")  # a C library's fesetround, not a fault of ldexp: its own test
    files.discard("sets_fp_environment")  # a constructor, for the known-answer run's own test
    table = {line.split("\t")[1] for line in read(root, "tests/tools/faults.tsv").splitlines()[1:] if line}
    for name in sorted(files - table):
        bad.append(f"tests/faulty/{name}.c: no row of tests/tools/faults.tsv runs the self-test against it")
    for name in sorted(table - files):
        bad.append(f"tests/tools/faults.tsv: fixture '{name}' is no file of tests/faulty/")
    for fault, fixture in sorted(statement.items()):
        if fixture is not None and fixture not in files:
            bad.append(f"proof/faults.py: '{fault}' names the fixture '{fixture}', no file of tests/faulty/")

    for line in bad:
        print(line)
    return 1 if bad else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    try:
        sys.exit(main(sys.argv[1:]))
    except (OSError, ValueError, SyntaxError) as e:
        print(f"check_faults.py: {e}", file=sys.stderr)
        sys.exit(2)
