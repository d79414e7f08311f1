#!/usr/bin/python3
"""The proof's queries, one per CTest test.

usage: prove.py list                     the names of the queries, one a line
       prove.py run NAME [--probe PROBE] [--fixture LIB] [--word-sized 0|1] [--eval PROGRAM]
                                         one query: exit 0 when it holds, 1 when it does not
A proof query holds when z3 finds no counterexample (unsat); a seeded fault's when it finds
one (sat), printed as the ldexp-probe line that shows it; with --fixture and --probe the line
also runs against the probe with that fixture preloaded, which must give the faulty result.
Exit status 2: bad usage.
"""

import os
import shlex
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import z3  # noqa: E402

import statement as st  # noqa: E402
from faults import FAULTS  # noqa: E402

MODE_NAMES = ("nearest", "down", "up", "zero")

# Where the exact result's leading exponent (the value's field - 1023 + exp) lies: normal or
# overflowing, the top and the bottom of the subnormal range, below it. Splits the costly
# paths into queries of about equal cost that run side by side.
LEAD_RANGES = {"normal": (-1022, None), "subnormal_high": (-1049, -1023),
               "subnormal_low": (-1076, -1050), "below": (None, -1077)}
SPLIT = {("64-bit", "near"), ("64-bit", "far_down.once"), ("64-bit", "far_down.twice"),
         ("word-sized", "near"), ("word-sized", "down.two"), ("word-sized", "down.three")}


def variables():
    return z3.BitVec("bits", 64), z3.BitVec("exp", 32)


# Each algorithm's paths, by name, as the statement lists them.
PATHS = {alg: tuple(p.name for p in statement(st.Machine("nearest")).paths(*variables()))
         for alg, statement in st.ALGORITHMS.items()}


def finite_nonzero(bits):
    v = st.from_bits(bits)
    return z3.Not(z3.Or(z3.fpIsNaN(v), z3.fpIsInf(v), z3.fpIsZero(v)))


def lead(bits, exp):
    """The exact result's leading exponent for a normal value: field - 1023 + exp (34 bits)."""
    return z3.ZeroExt(23, z3.Extract(62, 52, bits)) - 1023 + z3.SignExt(2, exp)


def solve(*constraints):
    # Bit-blasting with the bit vectors narrowed to the ranges the path allows and shared
    # subterms merged (an AIG) first: about a third less time than z3's default here.
    s = z3.Then("simplify", "fpa2bv", "simplify", "propagate-values", "solve-eqs", "elim-uncnstr",
                "reduce-bv-size", "simplify", "max-bv-sharing", "bit-blast", "aig", "sat").solver()
    s.add(*constraints)
    start = time.process_time()
    verdict = s.check()
    return verdict, s, time.process_time() - start


def path_of(statement, name, mode):
    """The path named, of the statement (an algorithm's class, or a fault's) in this mode."""
    bits, exp = variables()
    paths = statement(st.Machine(mode)).paths(bits, exp)
    return bits, exp, next(p for p in paths if p.name == name)


def reference_format(path, exp):
    """NARROW where the path's condition keeps exp within NARROW_EXPS (proved here), else WIDE."""
    lo, hi = st.NARROW_EXPS
    verdict, _, _ = solve(path.cond, z3.Or(exp < lo, exp > hi))
    return st.NARROW if verdict == z3.unsat else st.WIDE


def mismatch(path, mode, bits, exp, sort=st.WIDE):
    """The path gives something other than the one rounding: result bits or a flag."""
    return z3.Or(*mismatches(path, mode, bits, exp, sort))


def mismatches(path, mode, bits, exp, sort=st.WIDE):
    """The result's bits (or a NaN) other than the one rounding's; a flag other than its."""
    ref, ref_flags = st.reference(mode, st.from_bits(bits), exp, sort=sort)
    return (z3.Not(z3.And(path.result == ref, z3.Not(z3.fpIsNaN(path.result)))),
            z3.Not(path.flags.same_as(ref_flags)))


def probe_line(mode, model, bits, exp):
    return (f"ldexp-probe --round={mode} --bits {model.eval(bits).as_long():016x} "
            f"{model.eval(exp).as_signed_long()}")


def holds(verdict, what, seconds):
    print(f"{what}: {'proved' if verdict == z3.unsat else verdict} ({seconds:.1f} s CPU)")
    return verdict == z3.unsat


def run_path(alg, path_name, mode, split):
    """Two queries, the result's bits then the flags: cheaper apart than together."""
    bits, exp, path = path_of(st.ALGORITHMS[alg], path_name, mode)
    constraints = [finite_nonzero(bits), path.cond]
    if split is not None:
        lo, hi = LEAD_RANGES[split]
        if lo is not None:
            constraints.append(lead(bits, exp) >= lo)
        if hi is not None:
            constraints.append(lead(bits, exp) <= hi)
    sort = reference_format(path, exp)
    ok = True
    where = f"{alg} {path_name}, round={mode}{'' if split is None else ', ' + split}"
    for what, claim in zip(("the one rounding's bits", "the one rounding's flags"),
                           mismatches(path, mode, bits, exp, sort)):
        verdict, s, seconds = solve(*constraints, claim)
        if verdict == z3.sat:
            print("counterexample:", probe_line(mode, s.model(), bits, exp))
        ok = holds(verdict, f"{where}: {what}", seconds) and ok
    return ok


def run_paths(alg):
    """The paths' conditions are disjoint and cover every finite, nonzero value and every exp."""
    bits, exp = variables()
    conds = [p.cond for p in st.ALGORITHMS[alg](st.Machine("nearest")).paths(bits, exp)]
    exactly_one = z3.PbEq([(c, 1) for c in conds], 1)
    verdict, _, seconds = solve(finite_nonzero(bits), z3.Not(exactly_one))
    return holds(verdict, f"{alg}: every finite, nonzero value and int exp takes exactly one path", seconds)


def run_routine(alg):
    """ldexp as s_ldexp.cpp writes it, with _scalbn any function that returns no NaN for a
    finite, nonzero value (the path queries prove that of ours): the screen picks out exactly
    the zeros, infinities and NaNs, which come back as they are, with no ERANGE; any other
    value goes to _scalbn unchanged, and ERANGE is asked for exactly when its result is a zero
    or an infinity."""
    bits, exp = variables()
    screen = st.SCREENS[alg]
    scalbn = z3.Function("_scalbn", z3.BitVecSort(64), z3.BitVecSort(32), z3.BitVecSort(64))
    scaled = scalbn(bits, exp)
    # ldexp: is_zero_or_nonfinite(value) returns value; scale_and_report asks for ERANGE when
    # is_zero_or_nonfinite(result).
    returned = z3.If(screen(bits), bits, scaled)
    erange = z3.And(z3.Not(screen(bits)), screen(scaled))
    v, r = st.from_bits(bits), st.from_bits(scaled)
    special = z3.Or(z3.fpIsZero(v), z3.fpIsInf(v), z3.fpIsNaN(v))
    claim = z3.And(screen(bits) == special,
                   z3.Implies(special, z3.And(returned == bits, z3.Not(erange))),
                   z3.Implies(z3.Not(special), z3.And(returned == scaled,
                                                      erange == z3.Or(z3.fpIsZero(r), z3.fpIsInf(r)))))
    no_nan = z3.Implies(finite_nonzero(bits), z3.Not(z3.fpIsNaN(r)))
    verdict, _, seconds = solve(no_nan, z3.Not(claim))
    return holds(verdict, f"{alg}: the screen and ERANGE, every 64-bit pattern", seconds)


def run_exact(which):
    """The formats the flags are defined in hold the exact results: rounding up and toward zero
    agree there, for a double times a power of two (every step) in EXACT, and for a double
    times 2^exp (the one rounding) in WIDE for any int exp, in NARROW for exps within
    NARROW_EXPS. So each such result has 53 bits, and
    rounded with an unbounded exponent range it is itself: tininess before and after rounding
    are one predicate for every multiply stated, and either target's convention gives the
    same flags."""
    bits, exp = variables()
    a = st.from_bits(bits)
    if which == "steps":
        field = z3.BitVec("sign_and_field", 12)
        p = st.Power(field).term
        wide = lambda x: z3.fpToFP(z3.RNE(), x, st.EXACT)  # noqa: E731
        prod = [z3.fpMul(rm, wide(a), wide(p)) for rm in (z3.RTZ(), z3.RTP())]
        constraints = [z3.Not(z3.fpIsNaN(a)), z3.Not(prod[0] == prod[1])]
        verdict, _, seconds = solve(*constraints)
        return holds(verdict, "exact steps: no rounding in the format that defines the flags", seconds)
    ok = True
    for sort, bounds in ((st.WIDE, []), (st.NARROW, [exp >= st.NARROW_EXPS[0], exp <= st.NARROW_EXPS[1]])):
        p = st.power_of(exp, sort)
        prod = [z3.fpMul(rm, z3.fpToFP(z3.RNE(), a, sort), p) for rm in (z3.RTZ(), z3.RTP())]
        verdict, _, seconds = solve(finite_nonzero(bits), *bounds, z3.Not(prod[0] == prod[1]))
        ok = holds(verdict, f"exact reference ({sort.ebits()}-bit exponent{', exp within %d..%d' % st.NARROW_EXPS if bounds else ''}):"
                            " no rounding in the format that defines the flags", seconds) and ok
    return ok


def run_fault(name, probe, fixture):
    fault = FAULTS[name]
    alg, path_name, mode = fault.algorithm, fault.path, fault.mode
    bits, exp, path = path_of(fault.statement, path_name, mode)
    verdict, s, seconds = solve(finite_nonzero(bits), path.cond, mismatch(path, mode, bits, exp))
    print(f"fault {name} ({alg} {path_name}, round={mode}): {verdict} ({seconds:.1f} s CPU)")
    if verdict != z3.sat:
        print(f"FAIL: the seeded fault {name} gives no counterexample")
        return False
    model = s.model()
    line = probe_line(mode, model, bits, exp)
    b, e = model.eval(bits).as_long(), model.eval(exp).as_signed_long()
    faulty = concrete(st.Machine(mode), fault.statement, b, e)
    right = concrete(st.Machine(mode), st.ALGORITHMS[alg], b, e)
    print(f"counterexample: {line}")
    print(f"  faulty statement: bits={faulty[0]:016x} flags={','.join(faulty[1]) or 'none'}")
    print(f"  one rounding:     bits={right[0]:016x} flags={','.join(right[1]) or 'none'}")
    if fault.fixture is None or fixture is None:
        return True
    # The same fault, preloaded in front of the library: the line shows the faulty result.
    env = dict(os.environ, LD_PRELOAD=fixture, **fault.settings(b, e))
    out = subprocess.run(line.replace("ldexp-probe", probe, 1).split(), env=env, capture_output=True, text=True)
    got = parse_probe(out.stdout)
    print(f"  with {os.path.basename(fixture)}: {out.stdout.strip()}")
    if out.returncode != 0 or got is None or got[0] != faulty[0] or got[0] == right[0]:
        print(f"FAIL: the fixture {fault.fixture} does not show the fault's result ({out.stderr.strip()})")
        return False
    return True


_built = {}


def concrete(machine, statement, b, e):
    """The statement (an algorithm's class, or a fault's) evaluated on one input: result bits
    and the flags raised. Built once per mode (symbolic), then the input substituted."""
    key = (machine.rm.sexpr(), statement)
    if key not in _built:
        bits, exp = variables()
        _built[key] = (bits, exp, statement(machine).paths(bits, exp))
    bits, exp, paths = _built[key]
    inputs = [(bits, z3.BitVecVal(b, 64)), (exp, z3.BitVecVal(e, 32))]
    value = lambda t: z3.simplify(z3.substitute(t, *inputs))  # noqa: E731
    taken = [p for p in paths if z3.is_true(value(p.cond))]
    assert len(taken) == 1, (b, e)
    rbits = value(z3.fpToIEEEBV(taken[0].result)).as_long()
    raised = [n for n, f in zip(("inexact", "underflow", "overflow"), taken[0].flags.terms()) if z3.is_true(value(f))]
    return rbits, raised


def parse_probe(text):
    """(result bits, flags) from an ldexp-probe line."""
    fields = dict(w.split("=", 1) for w in text.split() if "=" in w and not w.startswith("("))
    if "bits" not in fields or "flags" not in fields:
        return None
    flags = [] if fields["flags"] == "none" else fields["flags"].split(",")
    return int(fields["bits"], 16), flags


# The concrete checks of the built code: the statement evaluated on each path's boundaries (and
# next to them), in every mode, against what the library gives. Values: the ends of the
# subnormal and normal ranges, values whose low bits round, halfway cases, both signs.
CONCRETE_VALUES = (0x0000000000000001, 0x8000000000000003, 0x0000000000123457, 0x000FFFFFFFFFFFFF,
                   0x0010000000000000, 0x3FF0000000000000, 0xBFF8000000000000, 0x3FF0000000000001,
                   0x3FEFFFFFFFFFFFFF, 0x3FF8000000000001, 0xC34FFFFFFFFFFFFF, 0x7FEFFFFFFFFFFFFF,
                   0xFFEFFFFFFFFFFFFF, 0x0008000000000001, 0x8000000080000000)
# Exps: either side of each edge of both algorithms' paths, of the subnormal range (the least
# exp that keeps 1 nonzero) and of the range where the least subnormal turns normal, and the
# ends of int.
EDGES = {e for alg in st.ALGORITHMS.values() for e in alg.edges()} | {-1022 - st.MANTISSA_BITS,
                                                                      1023 + st.MANTISSA_BITS}
CONCRETE_EXPS = tuple(sorted({st.INT_MIN, st.INT_MIN + 1, st.INT_MAX - 1, st.INT_MAX, 0, 1, -1, 51, -52}
                             | {e + d for e in EDGES for d in (-2, -1, 0, 1)}))


def run_concrete(alg, probe=None, evaluator=None):
    """Every case: the built code's result bits and flags are the statement's; through the
    library's ldexp (the probe) errno is ERANGE exactly where the statement's screen says."""
    cases = [(mode, b, e) for mode in MODE_NAMES for b in CONCRETE_VALUES for e in CONCRETE_EXPS]
    machines = {mode: st.Machine(mode) for mode in MODE_NAMES}
    if evaluator is not None:
        # A cross build's evaluator runs on the target, through the emulator.
        runner = shlex.split(os.environ.get("LDEXP_EMULATOR", ""))
        out = subprocess.run([*runner, evaluator], input="".join(f"{m} {b:016x} {e}\n" for m, b, e in cases),
                             capture_output=True, text=True)
        lines = out.stdout.splitlines()
        if out.returncode != 0 or len(lines) != len(cases):
            print(f"FAIL: {evaluator} exit {out.returncode}, {len(lines)} lines for {len(cases)} cases: {out.stderr}")
            return False
    bad = 0
    for i, (mode, b, e) in enumerate(cases):
        want_bits, want_flags = concrete(machines[mode], st.ALGORITHMS[alg], b, e)
        # is_zero_or_nonfinite of the result, as the statement's screen has it
        want_erange = z3.is_true(z3.simplify(st.SCREENS[alg](z3.BitVecVal(want_bits, 64))))
        if evaluator is None:
            out = subprocess.run([probe, f"--round={mode}", "--bits", f"{b:016x}", str(e)], capture_output=True, text=True)
            got = parse_probe(out.stdout)
            shown, ok = out.stdout.strip() + out.stderr.strip(), out.returncode == 0
            erange_ok = (" errno=ERANGE " in out.stdout) == want_erange
        else:
            line = lines[i].split()
            got = (int(line[0], 16), [] if line[1] == "none" else line[1].split(","))
            shown, ok, erange_ok = lines[i], True, True
        if not ok or got is None or got[0] != want_bits or set(got[1]) != set(want_flags) or not erange_ok:
            bad += 1
            if bad <= 10:
                print(f"mismatch: --round={mode} --bits {b:016x} {e}\n  built code: {shown}\n  statement:  "
                      f"bits={want_bits:016x} flags={','.join(want_flags) or 'none'}{' errno=ERANGE' if want_erange else ''}")
    print(f"concrete ({alg}, {'ldexp through ' + probe if evaluator is None else evaluator}): {len(cases)} cases, "
          f"{bad} mismatches")
    return bad == 0


class Query:
    """One query: what it runs (given prove.py's options), the options it needs, and the
    preload fixture a fault's counterexample runs against."""

    def __init__(self, run, needs=(), fixture=None):
        self.run, self.needs, self.fixture = run, needs, fixture


def fixed(run, *args):
    """A query that takes no options: run(*args)."""
    return lambda opts: run(*args)


def queries():
    """Every query by name, in the order they are listed."""
    table = {}
    for alg in PATHS:
        table[f"proof.{alg}.paths"] = Query(fixed(run_paths, alg))
        for path in PATHS[alg]:
            for mode in MODE_NAMES:
                for split in (LEAD_RANGES if (alg, path) in SPLIT else (None,)):
                    name = f"proof.{alg}.{path}.{mode}" + ("" if split is None else f".{split}")
                    table[name] = Query(fixed(run_path, alg, path, mode, split))
        table[f"proof.{alg}.routine"] = Query(fixed(run_routine, alg))
    for which in ("steps", "reference"):
        table[f"proof.exact.{which}"] = Query(fixed(run_exact, which))
    for name, fault in FAULTS.items():
        table[f"proof.fault.{name}"] = Query(
            lambda o, name=name: run_fault(name, o["--probe"], o["--fixture"]), fixture=fault.fixture)
    table["proof.concrete.library"] = Query(
        lambda o: run_concrete("word-sized" if o["--word-sized"] == "1" else "64-bit", probe=o["--probe"]),
        needs=("--probe", "--word-sized"))
    for alg in PATHS:
        table[f"proof.concrete.{alg}"] = Query(lambda o, alg=alg: run_concrete(alg, evaluator=o["--eval"]), needs=("--eval",))
    return table


def main(argv):
    table = queries()
    if len(argv) == 1 and argv[0] == "list":
        # each name, and the fixture a fault query runs its counterexample against
        print("\n".join(name + ("" if q.fixture is None else f" {q.fixture}") for name, q in table.items()))
        return 0
    if len(argv) < 2 or argv[0] != "run":
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    name, rest = argv[1], argv[2:]
    opts = {"--probe": None, "--fixture": None, "--word-sized": None, "--eval": None}
    while rest:
        if rest[0] in opts and len(rest) > 1:
            opts[rest[0]] = rest[1]
            rest = rest[2:]
        else:
            print(f"prove.py: unknown argument '{rest[0]}'", file=sys.stderr)
            return 2
    if name not in table:
        print(f"prove.py: no query named '{name}' (prove.py list names them)", file=sys.stderr)
        return 2
    query = table[name]
    missing = [o for o in query.needs if opts[o] is None]
    if missing or (opts["--word-sized"] is not None and opts["--word-sized"] not in ("0", "1")):
        print(f"prove.py: {name} needs {' '.join(o + (' 0|1' if o == '--word-sized' else ' VALUE') for o in query.needs)}",
              file=sys.stderr)
        return 2
    return 0 if query.run(opts) else 1


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
