#!/usr/bin/python3
"""The shipped library file proved: lifted instruction by instruction from its dynamic symbol
ldexp, every path followed, each claim asked of z3 for every 64-bit value, every int exp and
any flags already raised.

usage: machine.py LIBRARY [--mode MODE]...   prove (every mode, or those named)
       machine.py LIBRARY --decoder OBJDUMP  the decoding of every instruction reached, against
                                             objdump's (-M intel on x86-64, -M raw on PowerPC)
       machine.py LIBRARY --semantics EVAL   the semantics on concrete inputs against EVAL
                                             (machine_eval.c linked with the file; through
                                             LDEXP_EMULATOR if set)
       machine.py LIBRARY --daz-ftz [--mode MODE]...
                                             x86-64 with the MXCSR's DAZ and FTZ set: what the
                                             man page says, on the real operations
       machine.py --lemmas TARGET MODE       the real operations' identities the abstraction
                                             uses (TARGET x86-64 or powerpc)
Exit status: 0 proved; 1 a claim fails (each counterexample an ldexp-probe line, with the
file's result and the right one); 2 an instruction or relocation it has no semantics for
(named, with its address), or bad usage.

How: each path the run finds (lift/run.py) is a condition, a result, the sticky flags, the
calls and the stores. The floating-point operations are abstract there (lift/fpu.py): the
path's result and flags must be, as terms, those of the statement's model of the algorithm
(statement.py) over the same abstract operations, so they are for any operations, the real
ones included; the model is the one rounding with its flags by the queries proof.<algorithm>.*
of prove.py. Where the abstraction does not prove a path, each counterexample it gives is run
on the real semantics: a real one is printed, a spurious one leaves the path to a direct query
on the real semantics against the one rounding.
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import z3  # noqa: E402

import statement as st  # noqa: E402
from lift import fpu as fp  # noqa: E402
from lift import run as rn  # noqa: E402
from elftools.common.exceptions import ELFError  # noqa: E402
from lift.elf import Image, Unsupported  # noqa: E402

MODES = ("nearest", "down", "up", "zero")
ERRNO_ACCESSOR = "__errno_location"  # the C library's: the address of the thread's errno
ERANGE = 34


def lifter_for(image):
    if image.machine == "EM_X86_64":
        from lift import x86
        return x86.Lifter(image)
    from lift import ppc
    return ppc.Lifter(image)


def variables():
    bits, exp = z3.BitVec("bits", 64), z3.BitVec("exp", 32)
    before = {f: z3.Bool(f"{f} before") for f in fp.FLAGS}
    return bits, exp, before


def paths(image, lifter, fpu, bits, exp, before):
    mem = rn.Memory(image, lifter.stack_pointer(), {})
    state = lifter.initial(bits, exp, before, fpu, mem)
    return state, rn.explore(lifter, state)


class StatementMachine:
    """statement.Machine's operations, done by an FPU of lift/fpu.py on patterns."""

    def __init__(self, unit):
        self.unit, self.rm = unit, st.MODES[unit.mode]

    def mul(self, a, power):
        r, f = self.unit.mul(bits_of(a), bits_of(power.term))
        return st.from_bits(r), st.Flags(f["inexact"], f["underflow"], f["overflow"])

    def from_int64(self, n, sort=st.F64):
        assert sort == st.F64
        r, f = self.unit.from_int64(n)
        return st.from_bits(r), st.Flags(f["inexact"])


def bits_of(term):
    """A double's pattern: the one it was made from, where it was."""
    if z3.is_app_of(term, z3.Z3_OP_FPA_TO_FP) and term.num_args() == 1:
        return term.arg(0)
    return z3.fpToIEEEBV(term)


def model(alg, unit, bits, exp):
    """The statement's algorithm over the unit's operations: its result's pattern and flags,
    for a finite, nonzero value."""
    result, flags = None, None
    for p in reversed(st.ALGORITHMS[alg](StatementMachine(unit)).paths(bits, exp)):
        r, f = bits_of(p.result), p.flags.terms()
        if result is None:
            result, flags = r, f
        else:
            result, flags = z3.If(p.cond, r, result), tuple(z3.If(p.cond, x, y) for x, y in zip(f, flags))
    return result, dict(zip(("inexact", "underflow", "overflow"), flags))


def special(bits):
    return z3.Or(fp.is_zero(bits), fp.is_inf(bits), fp.is_nan(bits))


def claims(lifter, terminal, bits, before, want, want_flags):
    """Each claim on one path, named: the result, the sticky flags, the calls, the stores, the
    ABI. want and want_flags: the right result and flags for a finite, nonzero value."""
    s = terminal.state
    result, abi = lifter.exit(s)
    sp = special(bits)
    out = [("the result's bits", z3.If(sp, result == bits, result == want))]
    # (want is no NaN for a finite, nonzero value: the model's queries prove it of the real one)
    for f in ("inexact", "underflow", "overflow"):
        out.append((f"the {f} flag", s.fp[f] == z3.Or(before[f], z3.And(z3.Not(sp), want_flags[f]))))
    for f in ("invalid", "divbyzero"):
        out.append((f"the {f} flag", s.fp[f] == before[f]))
    erange = z3.And(z3.Not(sp), z3.Or(fp.is_zero(result), fp.is_inf(result)))
    names = [n for n, _ in s.calls]
    if any(n != ERRNO_ACCESSOR for n in names) or len(names) > 1:
        out.append((f"calls {', '.join(names)}", z3.BoolVal(False)))
    elif names:
        out.append((f"{ERRNO_ACCESSOR} called (the result a zero or an infinity)", erange))
        returned = s.calls[0][1]
        ok = len(s.mem.stores) == 1 and s.mem.stores[0][1] == 4
        out.append(("the one store outside the frame: int 34 through the accessor's address",
                    z3.And(s.mem.stores[0][0] == returned, s.mem.stores[0][2] == ERANGE) if ok else z3.BoolVal(False)))
    else:
        out.append((f"{ERRNO_ACCESSOR} not called", z3.Not(erange)))
        out.append(("no store outside the frame", z3.BoolVal(not s.mem.stores)))
    return out + abi


_runs = {}


def concrete(lifter, image, config, mode, b, e):
    """The file run on one input with the real semantics: result bits, raised flags, errno.
    Every path is run once per mode and configuration with the input open, then the input
    put in (cheaper than a run per input); the run itself where no path's condition decides."""
    key = (id(lifter), mode, config.key())
    if key not in _runs:
        bits, exp, _ = variables()
        clear = {f: z3.BoolVal(False) for f in fp.FLAGS}
        _runs[key] = (bits, exp, paths(image, lifter, fp.Real(mode, config), bits, exp, clear)[1])
    bits, exp, done = _runs[key]
    given = [(bits, z3.BitVecVal(b, 64)), (exp, z3.BitVecVal(e, 32))]
    value = lambda term: z3.simplify(z3.substitute(term, *given))  # noqa: E731
    decided = {}  # each branch condition's value on this input: paths share most of them

    def holds(c):
        if c.get_id() not in decided:
            decided[c.get_id()] = z3.is_true(value(c))
        return decided[c.get_id()]

    taken = [t for t in done if all(holds(c) for c in t.state.cond)]
    if len(taken) == 1:
        s = taken[0].state
        result = value(lifter.exit(s)[0])
        stored = [value(v) for _, _, v in s.mem.stores]
        if z3.is_bv_value(result) and all(z3.is_bv_value(v) for v in stored):
            raised = [f for f in fp.IEEE if z3.is_true(value(s.fp[f]))]
            return result.as_long(), raised, stored[-1].as_long() if stored else None
    return run_once(lifter, image, config, mode, b, e)


def run_once(lifter, image, config, mode, b, e):
    """The file run on one input alone."""
    bits, exp = z3.BitVecVal(b, 64), z3.BitVecVal(e, 32)
    before = {f: z3.BoolVal(False) for f in fp.FLAGS}
    unit = fp.Real(mode, config)
    _, done = paths(image, lifter, unit, bits, exp, before)
    # One path, unless the file reads what it never wrote (a stack byte, a register the ABI
    # leaves undefined): then any values of those, on the first path they allow.
    for t in done:
        s = z3.Solver()
        s.add(*t.state.cond)
        if s.check() == z3.sat:
            break
    m = s.model()
    value = lambda term: m.eval(z3.simplify(term), model_completion=True)  # noqa: E731
    s = t.state
    result, _ = lifter.exit(s)
    raised = [f for f in fp.IEEE if z3.is_true(value(s.fp[f]))]
    stored = [value(v) for _, _, v in s.mem.stores]
    errno = stored[-1].as_long() if stored else None
    if len(done) > 1 or not z3.is_bv_value(z3.simplify(result)):
        return None, raised, errno  # what it gives depends on what it never set
    return value(result).as_long(), raised, errno


def right(mode, b, e, config):
    """The one rounding of value * 2^exp, its flags and the range error; specials as they came."""
    v = st.from_bits(z3.BitVecVal(b, 64))
    if z3.is_true(z3.simplify(special(z3.BitVecVal(b, 64)))):
        return b, [], None
    r, f = st.reference(mode, v, z3.BitVecVal(e, 32), config.tininess)
    rb = z3.simplify(z3.fpToIEEEBV(r)).as_long()
    raised = [n for n, t in zip(("inexact", "underflow", "overflow"), f.terms()) if z3.is_true(z3.simplify(t))]
    erange = z3.is_true(z3.simplify(z3.Or(fp.is_zero(z3.BitVecVal(rb, 64)), fp.is_inf(z3.BitVecVal(rb, 64)))))
    return rb, raised, ERANGE if erange else None


def show(what, r):
    """As ldexp-probe shows an outcome: bits, errno (as stored; 0 when not), flags."""
    bits, flags, errno = r
    if bits is None:
        return f"{what}: a result that depends on stack bytes or registers it never set"
    shown = "0" if errno is None else "ERANGE" if errno == ERANGE else str(errno)
    return f"{what}: bits={bits:016x} errno={shown} flags={','.join(flags) or 'none'}"


def prove_mode(image, lifter, mode, algs):
    """Every path in one mode, against the statement's model over the abstract operations."""
    config = fp.Config(lifter.target)
    bits, exp, before = variables()
    unit = fp.Abstract(mode, config)
    _, done = paths(image, lifter, unit, bits, exp, before)
    ok, shown, last = True, set(), None
    for alg in algs:
        want, want_flags = model(alg, unit, bits, exp)
        failing = []
        for i, t in enumerate(done):
            named = claims(lifter, t, bits, before, want, want_flags)
            s = z3.Solver()
            s.add(*t.state.cond, *unit.constraints, z3.Implies(z3.Not(special(bits)), z3.Not(fp.is_nan(want))),
                  z3.Not(z3.And([c for _, c in named])))
            verdict = s.check()
            if verdict == z3.unsat:
                continue
            failing.append((i, t, named, s.model() if verdict == z3.sat else None))
        if not failing:
            print(f"{image.path}, round={mode}: {len(done)} paths proved against the {alg} model")
            return True
        if last is None or len(failing) < len(last[1]):
            last = (alg, failing)
    # No model proved every path: report each failing path of the nearest model, run for real.
    alg, failing = last
    for i, t, named, m in failing:
        if m is None:
            print(f"path {i}: z3 gave no answer")
            ok = False
            continue
        b, e = m.eval(bits, True).as_long(), m.eval(exp, True).as_signed_long()
        wrong = [n for n, c in named if z3.is_false(m.eval(c, True))]
        got, want = concrete(lifter, image, config, mode, b, e), right(mode, b, e, config)
        line = f"ldexp-probe --round={mode} --bits {b:016x} {e}"
        if got != want:
            if line not in shown:
                print(f"counterexample: {line}\n  {show('the file', got)}\n  {show('one rounding', want)}"
                      f"\n  (path {i}: {'; '.join(wrong)})")
                shown.add(line)
        else:
            found = direct(image, lifter, config, mode, e)
            if found is None:
                print(f"path {i} not proved against the {alg} model ({'; '.join(wrong)}); its counterexample {line} is "
                      f"not one for real, and none with exp {e} is: if src/ changed on purpose, update the statement "
                      f"(proof/statement.py)")
            for b2, e2 in found or ():
                line = f"ldexp-probe --round={mode} --bits {b2:016x} {e2}"
                if line not in shown:
                    got, want = concrete(lifter, image, config, mode, b2, e2), right(mode, b2, e2, config)
                    print(f"counterexample: {line}\n  {show('the file', got)}\n  {show('one rounding', want)}")
                    shown.add(line)
        ok = False
    return ok


def direct(image, lifter, config, mode, e):
    """The file on the real operations against the one rounding, exp fixed to e: the
    counterexamples found (one per path that has one), or None."""
    bits, _, before = variables()
    exp = z3.BitVecVal(e, 32)
    unit = fp.Real(mode, config)
    _, done = paths(image, lifter, unit, bits, exp, before)
    r, f = st.reference(mode, st.from_bits(bits), exp, config.tininess)
    want, want_flags = z3.fpToIEEEBV(r), dict(zip(("inexact", "underflow", "overflow"), f.terms()))
    found = []
    for t in done:
        s = z3.Solver()
        s.add(*t.state.cond, z3.Not(z3.And([c for _, c in claims(lifter, t, bits, before, want, want_flags)])))
        if s.check() == z3.sat:
            b = s.model().eval(bits, True).as_long()
            if concrete(lifter, image, config, mode, b, e) != right(mode, b, e, config):
                found.append((b, e))
    return found or None


def lemmas(mode, config):
    """What the abstract operations take of the real ones (lift/fpu.py), proved of them: x + x
    is x * 2; x * y is y * x where x has a zero fraction; no operation delivers a signalling
    NaN. Each in its pattern and every flag."""
    unit = fp.Real(mode, config)
    x, y, n = z3.BitVec("x", 64), z3.BitVec("y", 64), z3.BitVec("n", 64)
    same = lambda a, b: z3.And(a[0] == b[0], *(a[1][f] == b[1][f] for f in fp.FLAGS))  # noqa: E731
    two = z3.BitVecVal(fp.TWO, 64)
    power = z3.Concat(z3.BitVec("sign_and_field", 12), z3.BitVecVal(0, 52))  # any zero fraction
    asked = [("x + x is x * 2", [z3.Not(same(unit.add(x, x), unit.mul(x, two)))]),
             ("x * y is y * x for x a power of two, a zero or an infinity",
              [z3.Not(same(unit.mul(power, y), unit.mul(y, power)))]),
             ("no multiply delivers a signalling NaN", [fp.is_snan(unit.mul(x, y)[0])]),
             ("no add delivers a signalling NaN", [fp.is_snan(unit.add(x, y)[0])]),
             ("no conversion delivers a NaN", [fp.is_nan(unit.from_int64(n)[0])])]
    ok = True
    for what, query in asked:
        s = z3.Solver()
        s.add(*query)
        start = time.process_time()
        verdict = s.check()
        print(f"{config.key()}, round={mode}: {what}: {'proved' if verdict == z3.unsat else verdict} "
              f"({time.process_time() - start:.1f} s CPU)")
        ok = ok and verdict == z3.unsat
    return ok


def flushed_claim(mode, bits, exp):
    """What the man page says of x86-64 with the MXCSR's DAZ and FTZ both set, as the result
    and flags wanted for a finite, nonzero value: a subnormal value with exp above 1023 scaled
    exactly; with exp up to 1023, a zero of its sign and no flag; a normal value whose result
    is below DBL_MIN, a zero of its sign with underflow and inexact; otherwise the one
    rounding."""
    r, f = st.reference(mode, st.from_bits(bits), exp)
    ref = z3.fpToIEEEBV(r)
    exact = z3.fpMul(z3.RNE(), z3.fpToFP(z3.RNE(), st.from_bits(bits), st.WIDE),
                     z3.fpFP(z3.BitVecVal(0, 1), z3.SignExt(1, exp) + (2**32 - 1), z3.BitVecVal(0, 52)))
    tiny = z3.fpLT(z3.fpAbs(exact), z3.fpToFP(z3.RNE(), z3.FPVal(2.0**-1022, st.F64), st.WIDE))
    zero = bits & fp.SIGN
    subnormal = fp.is_subnormal(bits)
    low = z3.And(subnormal, exp <= 1023)
    flush = z3.And(z3.Not(subnormal), tiny)
    want = z3.If(z3.Or(low, flush), zero, ref)
    flags = {"inexact": z3.If(low, False, z3.If(flush, True, f.inexact)),
             "underflow": z3.If(low, False, z3.If(flush, True, f.underflow)),
             "overflow": z3.If(z3.Or(low, flush), False, f.overflow)}
    return want, flags


def prove_flushed(image, lifter, mode):
    """The file under DAZ and FTZ, on the real operations, against flushed_claim: a direct
    query per path (the statement has no such mode)."""
    config = fp.Config("x86-64", daz=True, ftz=True)
    bits, exp, before = variables()
    _, done = paths(image, lifter, fp.Real(mode, config), bits, exp, before)
    want, want_flags = flushed_claim(mode, bits, exp)
    ok = True
    for i, t in enumerate(done):
        named = claims(lifter, t, bits, before, want, want_flags)
        s = z3.Solver()
        s.add(*t.state.cond, z3.Not(z3.And([c for _, c in named])))
        start = time.process_time()
        verdict = s.check()
        print(f"path {i}: {verdict} ({time.process_time() - start:.1f} s CPU)", flush=True)
        if verdict == z3.sat:
            m = s.model()
            b, e = m.eval(bits, True).as_long(), m.eval(exp, True).as_signed_long()
            print(f"counterexample: ldexp-probe --round={mode} --bits {b:016x} {e} (DAZ and FTZ): "
                  f"{'; '.join(n for n, c in named if z3.is_false(m.eval(c, True)))}")
        ok = ok and verdict == z3.unsat
    return ok


def trusted(image, lifter, library, what, tool):
    """The decoder against objdump, or the semantics against the file run."""
    from lift import checks
    bits, exp, before = variables()
    paths(image, lifter, fp.Abstract("nearest", fp.Config(lifter.target)), bits, exp, before)  # reach everything
    if what == "--decoder":
        agreed, bad = checks.decoder(lifter, library, tool)
        for addr, ours, theirs in bad:
            print(f"{addr:#x}: decoded as {ours}, objdump: {theirs}")
        print(f"{library}: {agreed} instructions decoded as objdump decodes them, {len(bad)} not")
        return not bad
    import prove
    inputs = checks.cases(prove.TIE_VALUES, prove.TIE_EXPS, MODES)
    if lifter.target == "x86-64":  # the same cases under DAZ and FTZ too
        inputs += [(m + "+dazftz", b, e) for m, b, e in inputs]
    configs = {False: fp.Config(lifter.target), True: fp.Config(lifter.target, daz=True, ftz=True)}
    ran = checks.run_evaluator(tool, os.environ.get("LDEXP_EMULATOR", ""), inputs)
    bad = 0
    for (mode, b, e), got in zip(inputs, ran):
        ours = concrete(lifter, image, configs["+" in mode], mode.split("+")[0], b, e)
        theirs = (got[0], sorted(got[1]), got[2])
        if (ours[0], sorted(ours[1]), ours[2]) != theirs:
            bad += 1
            if bad <= 10:
                print(f"mismatch: ldexp-probe --round={mode} --bits {b:016x} {e}\n  {show('semantics', ours)}\n"
                      f"  {show('run', theirs)}")
    print(f"{library}: the semantics against the file run, {len(inputs)} cases, {bad} mismatches")
    return bad == 0


def main(argv):
    if not argv:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    if argv[0] == "--lemmas":
        if len(argv) != 3 or argv[1] not in ("x86-64", "powerpc") or argv[2] not in MODES:
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
        return 0 if lemmas(argv[2], fp.Config(argv[1])) else 1
    if argv[0].startswith("-"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    library, rest = argv[0], argv[1:]
    modes, check = [], None
    while rest:
        if rest[0] == "--mode" and len(rest) > 1 and rest[1] in MODES:
            modes.append(rest[1])
            rest = rest[2:]
        elif rest[0] == "--daz-ftz" and check is None:
            check = ("--daz-ftz", None)
            rest = rest[1:]
        elif rest[0] in ("--decoder", "--semantics") and len(rest) > 1 and check is None:
            check = (rest[0], rest[1])
            rest = rest[2:]
        else:
            print(f"machine.py: unknown argument '{rest[0]}'", file=sys.stderr)
            return 2
    try:
        image = Image(library)
        lifter = lifter_for(image)
        # x86-64 ships the 64-bit code, or the word-sized one (LDEXP_WORD_SIZED); PowerPC the latter.
        algs = ("64-bit", "word-sized") if image.machine == "EM_X86_64" else ("word-sized",)
        ok = True
        if check is not None and check[0] == "--daz-ftz":
            return 0 if all([prove_flushed(image, lifter, mode) for mode in modes or MODES]) else 1
        if check is not None:
            return 0 if trusted(image, lifter, library, *check) else 1
        for mode in modes or MODES:
            ok = prove_mode(image, lifter, mode, algs) and ok
    except Unsupported as e:
        print(f"machine.py: {library}: {e}", file=sys.stderr)
        return 2
    except (OSError, ELFError) as e:
        print(f"machine.py: {library}: {e}", file=sys.stderr)
        return 2
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
