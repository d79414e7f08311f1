"""The code's named constants, read from its headers: each a line
`constexpr int name = expression;` (src/exponents.h says so), the expression of
integers, +, -, * and parentheses over the names defined before it. The statement reads the
steps and bounds from here, and the docs' checks the numbers they state (no z3 needed).

usage: constants.py HEADER...    (paths under src/) each name and its value
"""

import ast
import operator
import os
import re
import signal
import sys

SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "src")
VARIANTS = ("64-bit", "word-sized")

_CONSTANT = re.compile(r"^constexpr int (\w+) = ([^;]+);", re.M)
_OPERATORS = {ast.Add: operator.add, ast.Sub: operator.sub, ast.Mult: operator.mul}


def constants(*headers):
    """The `constexpr int name = expression;` lines of the headers (paths under src/),
    each expression of integers, +, -, * and parentheses over the names defined before it:
    {name: value}, in order."""
    values = {}

    def value(node, line):
        if isinstance(node, ast.Constant) and type(node.value) is int:
            return node.value
        if isinstance(node, ast.Name) and node.id in values:
            return values[node.id]
        if isinstance(node, ast.UnaryOp) and isinstance(node.op, (ast.USub, ast.UAdd)):
            v = value(node.operand, line)
            return -v if isinstance(node.op, ast.USub) else v
        if isinstance(node, ast.BinOp) and type(node.op) in _OPERATORS:
            return _OPERATORS[type(node.op)](value(node.left, line), value(node.right, line))
        raise ValueError(f"{line}: not an integer expression over the constants above it")

    for header in headers:
        path = os.path.join(SRC, header)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        found = list(_CONSTANT.finditer(text))
        if len(found) != len(re.findall(r"^[^/\n]*\bconstexpr int\b", text, re.M)):
            raise ValueError(f"{os.path.relpath(path)}: a constexpr int not on one line of the form "
                             "`constexpr int name = expression;`")
        for m in found:
            where = f"{os.path.relpath(path)}:{text.count(chr(10), 0, m.start()) + 1}"
            try:
                tree = ast.parse(m.group(2), mode="eval")
            except SyntaxError:
                raise ValueError(f"{where}: not an integer expression") from None
            values[m.group(1)] = value(tree.body, where)
    return values


def of_variant(variant):
    """The format's exponents and the variant's steps and bounds."""
    return constants("exponents.h", f"registers/{variant}/steps.h")


def main(argv):
    if not argv or argv[0].startswith("-"):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        values = constants(*argv)
    except (OSError, ValueError) as e:
        print(f"constants.py: {e}", file=sys.stderr)
        return 2
    for name, value in values.items():
        print(name, value)
    return 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
