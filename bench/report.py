"""What the bench scripts compute from their runs, and the budgets they hold the counts to.

The shell scripts run the programs (side by side, under callgrind or qemu-ppc); this reads
what the runs left and prints the reports.

usage: report.py instructions BUDGETS TARGET COMPILER SHORT LONG DIR
           the counts of DIR (its list, and WHAT.LENGTH of each run) per call, against
           BUDGETS' row for TARGET and COMPILER; exit 1 when an input is over its budget
       report.py follow DISASSEMBLY MAPS TRACE PATTERN
           one traced call into the library whose mapping matches PATTERN: its instructions
           and the loads of stack slots it stored, from the entry of ldexp to its return
       report.py slots DIR
           the slot reloads of DIR (its list, and shipped.INDEX.result, comparator.INDEX.result)
           input by input and kind by kind; exit 1 when the shipped library reloads more
       report.py timings RUN...
           ldexp-bench's figures from each RUN: medians over the runs, and the ratio's middle half
Exit status 2: bad usage, or a run that failed.
"""

import os
import re
import signal
import sys

KINDS = ("special", "normal", "other", "range")


class Failed(Exception):
    """A run the report needs failed, or bad input: exit 2 with the message."""


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError as e:
        raise Failed(f"{path}: {e.strerror}") from e


def inputs(directory):
    """The workload's list: (index, kind, value, exp) per input."""
    out = []
    for line in read(os.path.join(directory, "list")).splitlines():
        index, kind, value, exp = line.split()
        out.append((int(index), kind, value, int(exp)))
    return out


# ---- budgets ----------------------------------------------------------------------------------

def budgets(path):
    """BUDGETS' rows: {(target, compiler): {kind: instructions}}."""
    rows = {}
    for number, line in enumerate(read(path).splitlines(), 1):
        words = line.split("#", 1)[0].split()
        if not words:
            continue
        if len(words) != 2 + len(KINDS) or not all(w.isdigit() for w in words[2:]):
            raise Failed(f"{path}:{number}: not TARGET COMPILER and {len(KINDS)} counts ({' '.join(KINDS)})")
        rows[tuple(words[:2])] = dict(zip(KINDS, map(int, words[2:])))
    return rows


def budget_of(path, target, compiler):
    rows = budgets(path)
    if (target, compiler) not in rows:
        raise Failed(f"{path}: no budget for {target} built with {compiler} "
                     f"(there are: {', '.join(' '.join(k) for k in rows)})")
    return rows[(target, compiler)]


# ---- instructions -----------------------------------------------------------------------------

def run_total(directory, what, length):
    """One run's whole count: the file the run wrote, when it exited 0 with a number."""
    out = os.path.join(directory, f"{what}.{length}")
    try:
        rc, total = read(out + ".rc").strip(), read(out).strip()
    except Failed:
        rc, total = None, ""
    if rc == "0" and total.isdigit():
        return int(total)
    try:
        sys.stderr.write(read(out + ".log"))
    except Failed:
        pass
    raise Failed(f"counting {what} {length} failed")


def per_call(directory, what, short, long):
    """Instructions per call, start-up cancelled: the two lengths' difference over theirs, to
    the nearest whole instruction (one path every time, so the count is a whole number)."""
    a, b = run_total(directory, what, short), run_total(directory, what, long)
    return ((b - a) * 2 + (long - short)) // ((long - short) * 2)


def instructions(budgets_path, target, compiler, short, long, directory):
    budget = budget_of(budgets_path, target, compiler)
    floor = per_call(directory, "empty", short, long)
    status = 0
    print(f"{'#':>3} {'kind':<8} {'value':<26} {'exp':>11} {'instr':>6} {'budget':>6}   ({target})")
    counts = []
    for index, kind, value, exp in inputs(directory):
        n = per_call(directory, index, short, long) - floor
        mark = ""
        if n > budget[kind]:
            mark, status = "  over budget", 1
        print(f"{index:3d} {kind:<8} {value:<26} {exp:11d} {n:6d} {budget[kind]:6d}{mark}")
        counts.append((kind, n, f"{value}, {exp}"))
    print()
    print(f"{'kind':<8} {'worst':>6} {'budget':>6}   worst input (value, exp), first of those it ties with")
    for kind in KINDS:
        mine = [(n, where) for k, n, where in counts if k == kind]
        worst = max(n for n, _ in mine)
        first = next(where for n, where in mine if n == worst)
        ties = sum(1 for n, _ in mine if n == worst)
        alike = f" ({ties} inputs alike)" if ties > 1 else ""
        print(f"{kind:<8} {worst:6d} {budget[kind]:6d}   {first}{alike}")
    print(f"floor (empty call through the pointer, loop included): {floor}")
    return status


# ---- PowerPC stack slots ----------------------------------------------------------------------

def width(op):
    """Bytes a load or store moves."""
    if op.startswith(("stfd", "lfd")):
        return 8
    if op.startswith(("stb", "lbz")):
        return 1
    if op.startswith(("sth", "lh")):
        return 2
    return 4


def disassembly(text):
    """objdump -d's text: ldexp's offset, and each instruction's (op, operands) by offset."""
    entry, code = None, {}
    for line in text.splitlines():
        # <ldexp@@Base> in a stripped library (as packaged): the label is its dynamic symbol's
        if re.match(r"^[0-9a-f]+ <ldexp(@@?[^>]*)?>:$", line):
            entry = int(line.split()[0], 16)
        m = re.match(r"^ *([0-9a-f]+):\t(\S+)(?:\s+(\S+))?", line)
        if m:
            code[int(m.group(1), 16)] = (m.group(2), m.group(3) or "")
    return entry, code


def library_text(maps, pattern):
    """The library's text: from its mapping at offset 0 (start, end)."""
    span = None
    for line in maps.splitlines():
        f = line.split()
        if len(f) >= 6 and re.search(pattern, f[-1]) and f[2] == "00000000":
            start, end = f[0].split("-")
            span = (int(start, 16), int(end, 16))
    return span


def follow(dis_text, maps, trace_lines, pattern):
    """(instructions, reloads) on the traced call from the entry of ldexp to its return.

    r1 is followed as the code moves it (stwu r1 saves the old one and moves it, addi moves
    it, lwz r1,0(r1) pops it); a load of a byte some store of this call wrote is a reload."""
    entry, code = disassembly(dis_text)
    span = library_text(maps, pattern)
    if entry is None or span is None:
        raise Failed("no ldexp in the disassembly, or no mapping of the library")
    base, top = span
    sp, frames, stored = 0, [], set()
    count = reloads = calls = 0
    started = False
    entry_marker = f"/{base + entry:08x}/"
    for line in trace_lines:
        if not line.startswith("Trace") or (not started and entry_marker not in line):
            continue
        m = re.search(r"\[[0-9a-f]*/([0-9a-f]+)/", line)
        if not m:
            continue
        pc = int(m.group(1), 16)
        if not base <= pc < top:
            continue
        at = pc - base
        if not started:
            if at != entry:
                continue
            started = True
        count += 1
        op, args = code.get(at, ("", ""))
        if args.endswith("(r1)") and re.match(r"^(st|l[bhwf])", op):
            slot = sp + int(args.split(",", 1)[1][:-len("(r1)")])
            span_bytes = range(slot, slot + width(op))
            if op.startswith("st"):
                stored.update(span_bytes)
                if op == "stwu" and args.startswith("r1,"):
                    frames.append(sp)
                    sp = slot
            else:
                reloads += any(b in stored for b in span_bytes)
                if op == "lwz" and args == "r1,0(r1)":
                    sp = frames.pop()
        elif op == "addi" and args.startswith("r1,r1,"):
            sp += int(args[len("r1,r1,"):])
        if op == "bl":
            calls += 1
        elif op == "bctr":
            calls -= 1  # a jump out, whose return comes back here
        elif op == "blr":
            if calls == 0:
                return count, reloads
            calls -= 1
    raise Failed("the trace never entered ldexp, or never returned from it")


def slots(directory):
    status = 0
    print(f"{'#':>3} {'kind':<8} {'value':<26} {'exp':>11}   instructions, slot reloads: shipped  comparator")
    by_kind = {k: [] for k in KINDS}
    for index, kind, value, exp in inputs(directory):
        result = {}
        for lib in ("shipped", "comparator"):
            out = os.path.join(directory, f"{lib}.{index}")
            if read(out + ".rc").strip() != "0":
                sys.stderr.write(read(out + ".log"))
                raise Failed(f"following {lib} input {index} failed")
            result[lib] = tuple(map(int, read(out + ".result").split()))
        (si, sr), (ci, cr) = result["shipped"], result["comparator"]
        mark = ""
        if sr > cr:
            mark, status = "  more than the comparator", 1
        print(f"{index:3d} {kind:<8} {value:<26} {exp:11d}   {si:12d} {sr:3d} {ci:12d} {cr:3d}{mark}")
        by_kind[kind].append((sr, cr))
    print()
    print(f"{'kind':<8} slot reloads on a path, fewest to most: shipped  comparator")
    for kind in KINDS:
        s, c = [r[0] for r in by_kind[kind]], [r[1] for r in by_kind[kind]]
        print(f"{kind:<8} {f'{min(s)}-{max(s)}':>40} {f'{min(c)}-{max(c)}':>11}")
    return status


# ---- timings ----------------------------------------------------------------------------------

def quantile(values, q):
    """The value a fraction q of the way up the sorted values (0.5: the median), interpolated."""
    v = sorted(values)
    at = q * (len(v) - 1)
    i = int(at)
    return v[i] + (at - i) * (v[i + 1] - v[i]) if i + 1 < len(v) else v[-1]


def timings(runs):
    """ldexp-bench's lines: kind K SHIPPED COMPARATOR RATIO, input N VALUE EXP S C R, empty NS."""
    figures = {}  # label -> (shipped, comparator, ratio) lists, in the order first seen
    for run in runs:
        for line in read(run).splitlines():
            f = line.split()
            if not f:
                continue
            if f[0] == "kind":
                label, row = f[1], f[2:5]
            elif f[0] == "input":
                label, row = f"{f[2]} {f[3]}, {f[4]}", f[5:8]
            elif f[0] == "empty":
                label, row = "empty", [f[1], f[1], "1"]
            else:
                continue
            lists = figures.setdefault(label, ([], [], []))
            for into, x in zip(lists, row):
                into.append(float(x))
    print(f"{'kind':<36} {'shipped':>10} {'comparator':>10} {'ratio':>8} {'middle half':>14}")
    for label, (s, c, r) in figures.items():
        if label == "empty":
            print(f"{label:<36} {quantile(s, 0.5):10.2f}")
            continue
        print(f"{label:<36} {quantile(s, 0.5):10.2f} {quantile(c, 0.5):10.2f} {quantile(r, 0.5):8.3f} "
              f"{quantile(r, 0.25):6.3f}-{quantile(r, 0.75):.3f}")
    return 0


def print_follow(dis, maps, trace, pattern):
    with open(trace, encoding="utf-8", errors="replace") as lines:
        print(*follow(read(dis), read(maps), lines, pattern))
    return 0


# Each command: how many arguments (None: one or more), and what runs with them.
COMMANDS = {
    "instructions": (6, lambda a: instructions(a[0], a[1], a[2], int(a[3]), int(a[4]), a[5])),
    "follow": (4, lambda a: print_follow(*a)),
    "slots": (1, lambda a: slots(*a)),
    "timings": (None, timings),
}


def main(argv):
    arity, command = COMMANDS.get(argv[0] if argv else None, (0, None))
    args = argv[1:]
    if command is None or (len(args) != arity if arity is not None else not args):
        print(__doc__.split("\n\n")[2].strip(), file=sys.stderr)
        return 2
    try:
        return command(args)
    except (Failed, OSError, ValueError) as e:
        print(f"report.py: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
