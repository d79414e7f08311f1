"""No include from a lower layer to a higher one: include/ under src/, src/ under selftest/ and
bench/, those under tools/, fuzz/ and proof/. A quoted include must name a file of the
including file's own folder or of a layer below (bench/ and selftest/ side by side, neither
reaching the other).

usage: check_layers.py SOURCE_DIR
"""

import pathlib
import re
import signal
import sys

# Each folder's layer: a file may include from its own folder and from the layers below.
# (tests/support, the MPFR oracle, is there for the fuzz harness; its own includes are the
# suite's business.)
LEVELS = {"include": 0, "src": 1, "selftest": 2, "bench": 2, "tests/support": 2, "tools": 3, "fuzz": 3, "proof": 3}
CHECKED = ("include", "src", "selftest", "bench", "tools", "fuzz", "proof")
# Headers the build makes from data, and the layer they sit in: the table of edge cases
# (selftest/edge_cases.tsv) is data for every layer above the library.
GENERATED = {"edge_cases.h": 1}
SOURCES = ("*.h", "*.cpp", "*.c")


def main(argv):
    if len(argv) != 1 or not pathlib.Path(argv[0]).is_dir():
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    root = pathlib.Path(argv[0])
    where = {}  # file name -> the layers that have a file of that name
    for layer in LEVELS:
        for pattern in SOURCES:
            for path in (root / layer).rglob(pattern):
                where.setdefault(path.name, set()).add(layer)
    bad = 0
    for layer in CHECKED:
        allowed = {other for other, level in LEVELS.items() if level < LEVELS[layer]} | {layer}
        for pattern in SOURCES:
            for path in sorted((root / layer).rglob(pattern)):
                for n, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                    m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                    if not m or (path.parent / m.group(1)).is_file():
                        continue
                    name = pathlib.Path(m.group(1)).name
                    if name in GENERATED and GENERATED[name] < LEVELS[layer]:
                        continue
                    found = where.get(name, set())
                    if not found & allowed:
                        bad += 1
                        print(f"{path.relative_to(root)}:{n}: includes {m.group(1)}, from "
                              f"{', '.join(sorted(found)) or 'nowhere'}: not a layer below {layer}/")
    return 1 if bad else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
