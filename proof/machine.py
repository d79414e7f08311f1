#!/usr/bin/python3
"""The shipped library file proved: lifted instruction by instruction from its symbol ldexp,
every path followed, each claim asked of z3 for every 64-bit value, every int exp, any flags
already raised, every load address and stack pointer the ABI allows and whatever the file was
not given (docs/proof.md: the claims and the model of the world around the routine).

usage: machine.py FILE [--mode MODE]...      prove (every mode, or those named); FILE a shared
                                             library, or a static one of one object
       machine.py FILE [--mode MODE]... --search N
                                             the same, the search for a counterexample where
                                             the file's steps differ from the statement's run
                                             on up to N inputs in a mode (default 128)
       machine.py FILE --decoder OBJDUMP     the decoding of every instruction reached, against
                                             objdump's (-M intel on x86-64, -M raw on PowerPC)
       machine.py FILE --semantics EVAL      the semantics on concrete inputs against EVAL
                                             (machine_eval.c linked with the file; through
                                             LDEXP_EMULATOR if set)
       machine.py FILE --daz-ftz [--mode MODE]...
                                             x86-64 with the MXCSR's DAZ and FTZ set: what the
                                             man page says, on the real operations
       machine.py --lemmas TARGET MODE       the real operations' identities the abstraction
                                             uses (TARGET x86-64 or powerpc)
       --errno-accessor NAME first: the C library's errno accessor the file calls (the build's
                                             LDEXP_ERRNO_ACCESSOR; default __errno_location)
       --c-library SONAME first: a C library's file the file may need beside glibc's (the
                                             platform's own, where its accessor lives)
Exit status: 0 proved; 1 a claim broken (each counterexample an ldexp-probe line, with the
file's outcome, the right one and the claims broken); 2 what it has no semantics for (an
instruction, a relocation, a dynamic tag, code run at load: named), a solver's "unknown", or
bad usage; 3 no counterexample found on the paths where the file's steps differ from the
statement's, which are not proved either.

How: each path the run finds (lift/run.py) is a condition, a result, the sticky flags, the
calls, the stores and the checks on the way. The floating-point operations are abstract there
(lift/fpu.py): the path's result and flags must be, as terms, those of the statement's model
of the algorithm (statement.py) over the same abstract operations, so they are for any
operations, the real ones included; the model is the one rounding with its flags by the
queries proof.<algorithm>.* of prove.py. Where the abstraction does not prove a path, every
claim is asked on the real operations for the inputs it gives and for one per range of exp and
binade of the value: a break is printed; else the path is split where the statement's paths
part, and each part is proved abstractly or, where it holds a few exps, on the real operations.
"""

import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import z3  # noqa: E402

import cache  # noqa: E402
import statement as st  # noqa: E402
from lift import fpu as fp  # noqa: E402
from lift import run as rn  # noqa: E402
from elftools.common.exceptions import ELFError  # noqa: E402
from lift.elf import Image, Unsupported  # noqa: E402

MODES = ("nearest", "down", "up", "zero")
# The C library's errno accessor, which returns the address of the thread's errno: the build's
# LDEXP_ERRNO_ACCESSOR (--errno-accessor), glibc's by default.
ERRNO_ACCESSOR = "__errno_location"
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
    state = lifter.initial(bits, exp, before, fpu)
    done = rn.explore(lifter, state)
    held_to_binutils(lifter)
    return state, done


def held_to_binutils(lifter):
    """Each instruction lifted, decoded by binutils too (from the same bytes): any that it
    decodes otherwise, in mnemonic, operands or length, refused."""
    from lift import checks
    bad = checks.against_binutils(lifter)
    if bad:
        addr, ours, theirs = bad[0]
        raise Unsupported(f"the instruction at {addr:#x} decoded as {ours}, by binutils' objdump as {theirs}"
                          + (f" (and {len(bad) - 1} more)" if len(bad) > 1 else ""))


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


FLAG3 = ("inexact", "underflow", "overflow")


def model_paths(alg, unit, bits, exp):
    """The statement's algorithm over the unit's operations, path by path: its condition, its
    result's pattern and flags, for a finite, nonzero value."""
    return [(p.cond, bits_of(p.result), dict(zip(FLAG3, p.flags.terms())))
            for p in st.ALGORITHMS[alg](StatementMachine(unit)).paths(bits, exp)]


def model(alg, unit, bits, exp):
    """The statement's algorithm over the unit's operations: its result's pattern and flags."""
    result, flags = None, None
    for cond, r, f in reversed(model_paths(alg, unit, bits, exp)):
        if result is None:
            result, flags = r, f
        else:
            result, flags = z3.If(cond, r, result), {k: z3.If(cond, f[k], flags[k]) for k in FLAG3}
    return result, flags


def special(bits):
    return z3.Or(fp.is_zero(bits), fp.is_inf(bits), fp.is_nan(bits))


def claims(lifter, terminal, bits, before, want, want_flags):
    """Each claim on one path, named by what it is about (result, flag, errno value, errno
    address, call count, register, stack, alignment). want and want_flags: the right result
    and flags for a finite, nonzero value."""
    s = terminal.state
    result, abi = lifter.exit(s)
    sp = special(bits)
    out = [("result: the one rounding's bits, a zero, an infinity or a NaN as it came",
            z3.If(sp, result == bits, result == want))]
    for f in FLAG3:
        out.append((f"flag: {f}", s.fp[f] == z3.Or(before[f], z3.And(z3.Not(sp), want_flags[f]))))
    for f in ("invalid", "divbyzero"):
        out.append((f"flag: {f}", s.fp[f] == before[f]))
    erange = z3.And(z3.Not(sp), z3.Or(fp.is_zero(result), fp.is_inf(result)))
    names = [n for n, _ in s.calls]
    others = sorted(set(names) - {ERRNO_ACCESSOR})
    if others:
        out.append((f"call count: calls {', '.join(others)}, which it may not", z3.BoolVal(False)))
    count, stores = names.count(ERRNO_ACCESSOR), s.mem.stores
    if count > 1:
        out.append((f"call count: {ERRNO_ACCESSOR} called {count} times", z3.BoolVal(False)))
    if count:
        out.append((f"call count: {ERRNO_ACCESSOR} called only for a result that is a zero or an infinity", erange))
        returned = s.calls[names.index(ERRNO_ACCESSOR)][1]
        if len(stores) != 1:
            out.append((f"errno value: {len(stores)} stores outside the frames, not one", z3.BoolVal(False)))
        for addr, size, value in stores:
            out.append((f"errno address: the store through the address {ERRNO_ACCESSOR} returned", addr == returned))
            out.append(("errno value: the int 34 stored", z3.And(z3.BoolVal(size == 4), value == ERANGE)))
    else:
        out.append((f"call count: {ERRNO_ACCESSOR} called for a result that is a zero or an infinity", z3.Not(erange)))
        if stores:
            out.append(("errno address: a store outside the frames, with no address from the accessor", z3.BoolVal(False)))
    out += [(b, z3.BoolVal(False)) for b in s.mem.breaches]
    return out + s.checks + abi


def solver(*facts):
    s = z3.Solver()
    s.add(*facts)
    return s


_runs = {}


def real_paths(lifter, image, config, mode):
    """Every path on the real operations with the input open, once per mode and configuration."""
    key = (id(lifter), mode, config.key())
    if key not in _runs:
        bits, exp, before = variables()
        _runs[key] = (bits, exp, before, paths(image, lifter, fp.Real(mode, config), bits, exp, before)[1])
    return _runs[key]


def constants(terms):
    """The names of the constants the terms are made of, each shared subterm visited once."""
    seen, out, work = set(), set(), list(terms)
    while work:
        t = work.pop()
        if t.get_id() in seen:
            continue
        seen.add(t.get_id())
        if z3.is_const(t) and t.decl().kind() == z3.Z3_OP_UNINTERPRETED:
            out.add(str(t))
        elif z3.is_app(t):
            work.extend(t.children())
    return out


def free_names(term):
    return sorted(constants([term]))


def outcome(lifter, t, m, given):
    """The file's result, raised flags and errno on a path, in a model: as the probe shows them."""
    s = t.state
    value = lambda term: m.eval(z3.simplify(z3.substitute(term, *given)), model_completion=True)  # noqa: E731
    result = z3.simplify(z3.substitute(lifter.exit(s)[0], *given))
    bits = result.as_long() if z3.is_bv_value(result) else free_names(result)
    # A path that the input alone does not choose (its condition reads what the file never
    # set beyond where it is loaded and its stack: bytes below the stack pointer, say) has no
    # outcome of the input's own.
    placed = INSTANCE[lifter.target]
    taken = [n for c in s.cond for n in free_names(z3.simplify(z3.substitute(c, *given)))
             if not n.endswith(" before") and n not in placed]
    if taken and isinstance(bits, int):
        bits = sorted(set(taken))
    raised = [f for f in fp.IEEE if z3.is_true(value(s.fp[f]))]
    returned = [r for n, r in s.calls if n == ERRNO_ACCESSOR]
    errno = None
    for addr, size, v in s.mem.stores:
        if returned and z3.is_true(value(addr == returned[0])):
            errno = value(z3.Extract(31, 0, v) if size >= 4 else z3.ZeroExt(32 - 8 * size, v)).as_long()
    return bits, raised, errno


# Where an instance of what the file never set puts the load address and the stack pointer
# on entry (each as aligned as the loader and the ABI promise)
INSTANCE = {"x86-64": {"load address": 0x7FBE3A200000, "rsp.0": 0x7FFD3E1C2A48},
            "powerpc": {"load address": 0x0FE00000, "r1.0": 0xBF8E1A40}}


def instance(lifter, terms, given):
    """Values for everything the terms depend on beyond the input: the load address and the
    stack pointer where INSTANCE says, every other register, byte and flag as a hash of its
    name has it."""
    import hashlib
    from z3 import z3util
    fixed = INSTANCE[lifter.target]
    out = []
    for v in z3util.get_vars(z3.And(terms)):
        name = str(v)
        if any(z3.eq(v, g) for g, _ in given):
            continue
        h = int(hashlib.sha256(name.encode()).hexdigest(), 16)
        if v.sort() == z3.BoolSort():
            out.append(v == (False if name.endswith(" before") else bool(h & 1)))
        else:
            out.append(v == fixed.get(name, h % (1 << v.size())))
    return out


# z3's resource limits (its own count of the work done, the same on any machine, unlike a
# clock): what a query may spend before it is given up as unknown, each far above what such a
# query takes on the shipped files and their seeded faults, so that a file gets one verdict
# on any machine.
EXAMINE_RLIMIT = 20_000_000  # the query for a break on one input, all else open (at most 0.1M seen)


def examine(lifter, image, config, mode, b, e):
    """The file on one input, every claim asked of the real operations: (its outcome, the
    claims broken, a note on what else the break needs), the claims empty where none is. One
    instance of all the file never set (the load address, the stack pointer, registers,
    bytes) is tried first, then all of it left open."""
    bits, exp, before, done = real_paths(lifter, image, config, mode)
    given = [(bits, z3.BitVecVal(b, 64)), (exp, z3.BitVecVal(e, 32))]
    rb, raised, _ = right(mode, b, e, config)
    want, wflags = z3.BitVecVal(rb, 64), {f: z3.BoolVal(f in raised) for f in FLAG3}
    clear = [z3.Not(before[f]) for f in fp.FLAGS]
    seen = None
    for t in done:
        cond = [z3.simplify(z3.substitute(c, *given)) for c in t.state.cond]
        if any(z3.is_false(c) for c in cond):
            continue
        named = [(n, z3.simplify(z3.substitute(c, *given))) for n, c in claims(lifter, t, bits, before, want, wflags)]
        one = instance(lifter, cond + [c for _, c in named], given)
        for extra in (one, clear, []):  # one instance; the flags clear, as the probe has them; all open
            s = solver(*cond, *extra)
            s.set("rlimit", EXAMINE_RLIMIT)
            if s.check() != z3.sat:
                if extra is one:
                    continue
                break
            if seen is None:
                seen = outcome(lifter, t, s.model(), given)
            s.add(z3.Not(z3.And([c for _, c in named])))
            if s.check() == z3.sat:
                m = s.model()
                broken = [(n, c) for n, c in named if z3.is_false(m.eval(c, True))]
                notes = []
                if any("load address" in free_names(c) for _, c in broken):
                    notes.append(f"loaded at {m.eval(t.state.mem.base, True).as_long():#x}")
                # a break that other values of what the file never set would mend
                loose = sorted({n for _, c in broken for n in free_names(c) if not n.endswith(" before")}
                               - {"load address"})
                if loose and all(holds_somewhere(solver(*cond, c)) for _, c in broken):
                    notes.append(f"as {', '.join(loose[:3])} may be")
                if extra is not clear and any(z3.is_true(m.eval(before[f], True)) for f in fp.FLAGS):
                    notes.append("with flags raised before the call")
                return outcome(lifter, t, m, given), [n for n, _ in broken], notes
    return seen, [], []


def holds_somewhere(s):
    s.set("rlimit", EXAMINE_RLIMIT)
    return s.check() != z3.unsat


def concrete(lifter, image, config, mode, b, e):
    """The file's outcome on one input, the flags clear before the call: (bits, flags, errno)."""
    bits, exp, before, done = real_paths(lifter, image, config, mode)
    given = [(bits, z3.BitVecVal(b, 64)), (exp, z3.BitVecVal(e, 32))]
    clear = [z3.Not(before[f]) for f in fp.FLAGS]
    decided = {}  # each condition on this input (paths share most of them): its value, false, true

    def value(c):
        v = decided.get(c.get_id())
        if v is None:
            term = z3.simplify(z3.substitute(c, *given))
            v = decided[c.get_id()] = (term, z3.is_false(term), z3.is_true(term))
        return v

    for t in done:
        cond = []
        for c in t.state.cond:  # up to the first that fails: most paths part early
            cond.append(value(c))
            if cond[-1][1]:
                break
        else:
            s = z3.SolverFor("QF_BV")  # what is left open: where the file is loaded, its stack, flags
            s.add(*[c for c, _, true in cond if not true], *clear)
            if rn.check(s, "whether an input takes a path") == z3.sat:
                return outcome(lifter, t, s.model(), given)
    return None


def right(mode, b, e, config):
    """The one rounding of value * 2^exp, its flags and the range error; specials as they came."""
    v = st.from_bits(z3.BitVecVal(b, 64))
    if z3.is_true(z3.simplify(special(z3.BitVecVal(b, 64)))):
        return b, [], None
    r, f = st.reference(mode, v, z3.BitVecVal(e, 32), config.tininess)
    rb = z3.simplify(z3.fpToIEEEBV(r)).as_long()
    raised = [n for n, t in zip(FLAG3, f.terms()) if z3.is_true(z3.simplify(t))]
    erange = z3.is_true(z3.simplify(z3.Or(fp.is_zero(z3.BitVecVal(rb, 64)), fp.is_inf(z3.BitVecVal(rb, 64)))))
    return rb, raised, ERANGE if erange else None


def show(what, r):
    """As ldexp-probe shows an outcome: bits, errno (as stored; 0 when not), flags."""
    if r is None:
        return f"{what}: no path takes it"
    bits, flags, errno = r
    shown = "0" if errno is None else "ERANGE" if errno == ERANGE else str(errno)
    if not isinstance(bits, int):
        return f"{what}: a result that depends on what it never set ({', '.join(bits[:4])}) errno={shown}"
    return f"{what}: bits={bits:016x} errno={shown} flags={','.join(flags) or 'none'}"


def report(lifter, image, config, mode, b, e, shown):
    """The input run for real: printed, and True, where it breaks a claim."""
    got, broken, notes = examine(lifter, image, config, mode, b, e)
    if not broken:
        return False
    line = f"ldexp-probe --round={mode} --bits {b:016x} {e}"
    if line not in shown:
        shown.add(line)
        print(f"counterexample: {line}{' (' + '; '.join(notes) + ')' if notes else ''}\n  {show('the file', got)}\n"
              f"  {show('one rounding', right(mode, b, e, config))}\n  broken: {'; '.join(broken)}", flush=True)
    return True


def input_of(m, bits, exp):
    return m.eval(bits, True).as_long(), m.eval(exp, True).as_signed_long()


class Terms:
    """What is read off z3's terms: the applications of the uninterpreted functions in them (the
    abstract operations), and a digest of each term's structure (its operators, their
    parameters and sorts, its names and values), each shared subterm digested once across the
    queries of a run, the same for the same term in any process."""

    def __init__(self):
        self.digests, self.kept = {}, []

    @staticmethod
    def applications(roots):
        out, work, seen = set(), list(roots), set()
        while work:
            t = work.pop()
            if t.get_id() in seen:
                continue
            seen.add(t.get_id())
            if z3.is_app(t) and t.num_args() and t.decl().kind() == z3.Z3_OP_UNINTERPRETED:
                out.add(t.get_id())
            work.extend(t.children())
        return out

    def digest(self, root):
        import hashlib
        work = [root]
        while work:
            t = work[-1]
            if t.get_id() in self.digests:
                work.pop()
                continue
            kids = t.children() if z3.is_app(t) else []
            todo = [c for c in kids if c.get_id() not in self.digests]
            if todo:
                work.extend(todo)
                continue
            work.pop()
            h = hashlib.sha256()
            if z3.is_app(t) and not kids:
                h.update(b"leaf " + t.sexpr().encode() + b" " + t.sort().sexpr().encode())
            elif z3.is_app(t):
                d = t.decl()
                h.update(f"app {d.kind()} {d.name()} {d.params()} {d.range().sexpr()} "
                         f"{[d.domain(i).sexpr() for i in range(d.arity())]}".encode())
                for c in kids:
                    h.update(self.digests[c.get_id()])
            else:
                h.update(b"other " + t.sexpr().encode())
            self.digests[t.get_id()] = h.digest()
            self.kept.append(t)  # alive, so that its id is not another term's
        return self.digests[root.get_id()]


def in_child(compute):
    """compute() run in a forked process, which never returns into the caller's code: the (kind,
    text) it gave, ("failed", the exception) where it raised, ("", "") where it gave nothing."""
    sys.stdout.flush()
    sys.stderr.flush()
    r, w = os.pipe()
    pid = os.fork()
    if pid == 0:
        try:
            os.close(r)
            try:
                kind, text = compute()
            except Exception as e:  # noqa: BLE001 -- reported in the parent
                kind, text = "failed", f"{type(e).__name__}: {e}"
            os.write(w, f"{kind}\n{text}".encode())
        finally:
            os._exit(0)
    os.close(w)
    with os.fdopen(r, "rb") as f:
        kind, _, text = f.read().decode().partition("\n")
    os.waitpid(pid, 0)
    return kind, text


def isolated(facts, terms, what, bits, exp):
    """Whether the facts hold together, asked in a process of its own (z3's answers depend on
    the queries asked before them in a process; here none is): the input (bits, exp) of z3's
    counterexample, None where none is (unsat). An unsat answer is kept by the facts' digest
    (cache.py), and the same facts asked again, in this run or another, are answered from it."""
    k = cache.key(None, "unsat", *sorted(terms.digest(f).hex() for f in facts))
    if cache.load(k) is not None:
        return None

    def ask():
        s = solver(*facts)
        try:
            verdict = rn.check(s, what)
        except rn.UnknownAnswer as e:
            return "unknown", str(e)
        return ("sat", "%d %d" % input_of(s.model(), bits, exp)) if verdict == z3.sat else ("unsat", "")

    kind, text = in_child(ask)
    if kind == "sat":
        b, e = text.split()
        return int(b), int(e)
    if kind == "unsat":
        cache.store(k, 0, "", "")
        return None
    if kind == "unknown":
        raise rn.UnknownAnswer(text)
    raise RuntimeError(text or f"{what}: the query ended with no answer")


# Ranges of exp the search for a real counterexample goes through, one query each: the
# thresholds of both algorithms fall inside them, the ends of int beyond.
BINS = [(-2**31, -3201)] + [(lo, lo + 63) for lo in range(-3200, 3200, 64)] + [(3200, 2**31 - 1)]


# Binades of the value the search tries in each range of exp: near the top, around 1, near
# the bottom of the normal range, subnormal.
BINADES = [(0x600, 0x7FE), (0x300, 0x5FF), (1, 0x2FF), (0, 0)]


SEARCH_INPUTS = 128  # the inputs the search runs for real, at most, in one mode


def spread(n):
    """0..n-1 in bit-reversed order: any first few of them spread across the range."""
    width = max(1, (n - 1).bit_length())
    return sorted(range(n), key=lambda i: int(format(i, f"0{width}b")[::-1], 2))


BIN_ORDER = spread(len(BINS))


def search(lifter, image, config, mode, facts, bits, exp, shown, budget):
    """A real counterexample among the abstract ones: one per range of exp and binade of the
    value, the ranges in an order that spreads them, while the budget (a one-item list: the
    inputs left to run in this mode) lasts."""
    for low, high in BINADES:
        s = solver(*facts, z3.UGE(fp.field(bits), low), z3.ULE(fp.field(bits), high))
        if rn.check(s, "the search for a counterexample") != z3.sat:
            continue  # no value of this binade takes the path
        for k in BIN_ORDER:
            if budget[0] <= 0:
                return False
            lo, hi = BINS[k]
            s.push()
            s.add(exp >= lo, exp <= hi)
            verdict = rn.check(s, "the search for a counterexample")
            model = s.model() if verdict == z3.sat else None
            s.pop()
            if model is None:
                continue
            budget[0] -= 1
            if report(lifter, image, config, mode, *input_of(model, bits, exp), shown):
                return True
    return False


def edge_values():
    """Each class's edge representatives, both signs: signalling and quiet NaNs with payloads
    (the lowest and the highest), the default NaN, the infinity, the zero, the subnormal range's
    ends and the normal range's."""
    magnitudes = (0x7FF0000000000001, 0x7FF7FFFFFFFFFFFF, 0x7FF8000000000001, 0x7FFFFFFFFFFFFFFF,
                  0x7FF8000000000000, 0x7FF0000000000000, 0, 1, 0x000FFFFFFFFFFFFF, 0x0010000000000000,
                  0x7FEFFFFFFFFFFFFF)
    return [m | sign for m in magnitudes for sign in (0, fp.SIGN)]


EDGE_RLIMIT = 20_000_000  # the query for an exp that takes a path with one value (well under 1M seen)


def edges(lifter, image, config, mode, facts, bits, exp, shown):
    """Each edge representative that may take the path (an exp for it from z3) run for real:
    True where one breaks a claim (printed)."""
    s = solver(*facts)
    for b in edge_values():
        s.push()
        s.add(bits == b)
        s.set("rlimit", EDGE_RLIMIT)
        found = s.check() == z3.sat
        e = s.model().eval(exp, True).as_signed_long() if found else None
        s.pop()
        if found and report(lifter, image, config, mode, b, e, shown):
            return True
    return False


def prove_mode(image, lifter, mode, algs):
    """Every path in one mode, against the statement's model over the abstract operations:
    0 proved, 1 a counterexample, 3 the steps differ from the statement's on paths where
    neither a proof nor a counterexample was found."""
    config = fp.Config(lifter.target)
    bits, exp, before = variables()
    unit = fp.Abstract(mode, config)
    _, done = paths(image, lifter, unit, bits, exp, before)
    wanted = {alg: model(alg, unit, bits, exp) for alg in algs}

    terms = Terms()
    laws = [(c, terms.applications([c])) for c in unit.constraints]

    def fails(alg, i):
        """Path i against the model: (i, the path, its claims, the input of z3's counterexample),
        None if proved."""
        want, want_flags = wanted[alg]
        t = done[i]
        named = claims(lifter, t, bits, before, want, want_flags)
        query = [*t.state.cond, z3.Implies(z3.Not(special(bits)), z3.Not(fp.is_nan(want))),
                 z3.Not(z3.And([c for _, c in named]))]
        # Only the laws of the operations the query applies: each law is of one application
        # alone, and one that no application here shares can hold beside any answer to the rest.
        used = terms.applications(query)
        facts = query[:-1] + [c for c, apps in laws if apps & used] + query[-1:]
        found = isolated(facts, terms, f"path {i} against the {alg} model", bits, exp)
        return (i, t, named, found) if found is not None else None

    # Each path against each model still in the running: a model out at its first failing
    # path while another is left, the last one's failures all collected.
    alive, failing, asked = list(algs), {alg: [] for alg in algs}, {alg: set() for alg in algs}
    for i in range(len(done)):
        for alg in list(alive):
            asked[alg].add(i)
            failed = fails(alg, i)
            if failed:
                failing[alg].append(failed)
                if len(alive) > 1:
                    alive.remove(alg)
    alg = alive[0]
    if not failing[alg]:
        print(f"{image.path}, round={mode}: {len(done)} paths proved against the {alg} model")
        return 0
    # None proves: the nearest one (the fewest failing paths, the first of algs on a tie) is the
    # one to report against. Another model is counted only while it could still be the nearest:
    # past the paths the first pass asked of it, where the last one fails first (a fault there
    # mostly breaks every model, and a failing path is the cheap query), then the rest.
    for other in [a for a in algs if a != alg]:
        most = len(failing[alg]) - (algs.index(other) > algs.index(alg))
        first = [i for i, *_ in failing[alg]]
        rest = sorted(set(range(len(done))) - set(first))
        for i in first + rest:
            if len(failing[other]) > most:
                break
            if i not in asked[other]:
                failed = fails(other, i)
                if failed:
                    failing[other].append(failed)
        failing[other].sort(key=lambda f: f[0])
    alg = min(algs, key=lambda a: len(failing[a]))
    best = (alg, failing[alg])
    return settle(image, lifter, config, mode, unit, bits, exp, before, len(done), *best)


def settle(image, lifter, config, mode, unit, bits, exp, before, total, alg, failing):
    """The paths the abstract proof leaves: a real counterexample sought (the ones z3 gave,
    then one per range of exp and binade), else each path split where the statement's paths
    part and each part proved, abstractly or, where it holds a few exps, on the real
    operations at each."""
    for i, t, named, m in failing:
        # Bytes of the file nothing protects (a constructor, another thread or the caller may
        # set them) that a claim reads: no value of theirs is the file's own.
        read = constants([c for _, c in named])
        loose = sorted({n.rsplit(".", 1)[0] for n in read if n.startswith("writable bytes")})
        if loose:
            raise Unsupported(f"round={mode}, path {i}: its claims read {', '.join(loose)}, which nothing protects "
                              "(a constructor, another thread or the caller may set them): not proved")
    shown = set()
    for i, t, named, found in failing:  # the counterexamples z3 gave first: most faults show in them
        if report(lifter, image, config, mode, *found, shown):
            return 1
    budget = [SEARCH_INPUTS]
    # each failing path's condition with its claims broken
    broken = [[*t.state.cond, *unit.constraints, z3.Not(z3.And([c for _, c in named]))] for _, t, named, _ in failing]
    for facts in broken:
        if search(lifter, image, config, mode, facts, bits, exp, shown, budget):
            return 1
    for facts in broken:  # then each class's edge representatives that take the path
        if edges(lifter, image, config, mode, facts, bits, exp, shown):
            return 1
    parts = model_paths(alg, unit, bits, exp)
    differ, split = [], 0
    for i, t, named, m in failing:
        cases = [(f"{alg} path {k}", [z3.Not(special(bits)), c, z3.Not(fp.is_nan(r))],
                  claims(lifter, t, bits, before, r, f)) for k, (c, r, f) in enumerate(parts)]
        cases.append(("a zero, an infinity or a NaN", [special(bits)], named))
        for what, where, named_k in cases:
            facts = [*t.state.cond, *unit.constraints, *where]
            if rn.check(solver(*facts, z3.Not(z3.And([c for _, c in named_k]))), f"path {i} on {what}") == z3.unsat:
                continue
            split += 1
            exps = rn.values(facts, exp, limit=4)
            if exps is not None:  # a few exps: on the real operations, each in full
                settled = [direct(image, lifter, config, mode, e.as_signed_long(), shown) for e in exps]
                if True in settled:
                    return 1
                if None not in settled:
                    continue
            differ.append(f"path {i} on {what}")
    if differ:
        print(f"{image.path}, round={mode}: no counterexample found on these paths; the file's steps differ from "
              f"the {alg} statement's on {', '.join(differ)}, where nothing was proved. To search further: "
              f"proof/machine.py {image.path} --mode {mode} --search {4 * SEARCH_INPUTS}; if the change was meant, "
              "update proof/statement.py")
        return 3
    print(f"{image.path}, round={mode}: {total} paths proved against the {alg} model, {split} of their parts "
          f"on the real operations")
    return 0


DIRECT_RLIMIT = 200_000_000  # a query on the real operations at one exp (at most 4M seen)


def direct(image, lifter, config, mode, e, shown):
    """The file on the real operations against the one rounding, exp fixed to e: True where an
    input breaks a claim (printed), False where every claim is proved, None where a query
    needs more than DIRECT_RLIMIT."""
    bits, _, before = variables()
    exp = z3.BitVecVal(e, 32)
    _, done = paths(image, lifter, fp.Real(mode, config), bits, exp, before)
    r, f = st.reference(mode, st.from_bits(bits), exp, config.tininess)
    want, want_flags = z3.fpToIEEEBV(r), dict(zip(FLAG3, f.terms()))
    for t in done:
        s = solver(*t.state.cond, z3.Not(z3.And([c for _, c in claims(lifter, t, bits, before, want, want_flags)])))
        s.set("rlimit", DIRECT_RLIMIT)
        verdict = s.check()
        if verdict == z3.unknown:
            return None  # too dear to settle here
        if verdict == z3.sat:
            b = s.model().eval(bits, True).as_long()
            if report(lifter, image, config, mode, b, e, shown):
                return True
            raise rn.UnknownAnswer(f"the real operations at exp {e} break a claim at bits {b:016x}, which the "
                                   "run on that input does not")
    return False


def lemmas(mode, config):
    """What the abstract operations take of the real ones (lift/fpu.py), proved of them: x + x
    is x * 2; x * y is y * x where x has a zero fraction; no operation delivers a signalling
    NaN. Each in its pattern and every flag."""
    unit = fp.Real(mode, config)
    x, y, n = z3.BitVec("x", 64), z3.BitVec("y", 64), z3.BitVec("n", 64)
    same = lambda a, b: z3.And(a[0] == b[0], *(a[1][f] == b[1][f] for f in fp.FLAGS))  # noqa: E731
    two, one = z3.BitVecVal(fp.TWO, 64), z3.BitVecVal(fp.ONE, 64)
    power = z3.Concat(z3.BitVec("sign_and_field", 12), z3.BitVecVal(0, 52))  # any zero fraction
    asked = [("x + x is x * 2", [z3.Not(same(unit.add(x, x), unit.mul(x, two)))]),
             ("x * y is y * x for x a power of two, a zero or an infinity",
              [z3.Not(same(unit.mul(power, y), unit.mul(y, power)))]),
             ("x * 1 and 1 * x are x, a NaN quieted, with no inexact, underflow or overflow",
              [z3.Not(z3.And([z3.And(r == z3.If(fp.is_nan(x), fp.quiet(x), x), *(z3.Not(f[k]) for k in FLAG3))
                              for r, f in (unit.mul(x, one), unit.mul(one, x))]))]),
             ("no multiply delivers a signalling NaN", [fp.is_snan(unit.mul(x, y)[0])]),
             ("no add delivers a signalling NaN", [fp.is_snan(unit.add(x, y)[0])]),
             ("no conversion delivers a NaN", [fp.is_nan(unit.from_int64(n)[0])])]
    ok = True
    for what, query in asked:
        s = z3.Solver()
        s.add(*query)
        start = time.process_time()
        verdict = rn.check(s, what)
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
        verdict = rn.check(s, f"path {i} under DAZ and FTZ")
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
    inputs = checks.cases(prove.CONCRETE_VALUES, prove.CONCRETE_EXPS, MODES)
    if lifter.target == "x86-64":  # the same cases under DAZ and FTZ too
        inputs += [(m + "+dazftz", b, e) for m, b, e in inputs]
    configs = {False: fp.Config(lifter.target), True: fp.Config(lifter.target, daz=True, ftz=True)}
    ran = checks.run_evaluator(tool, os.environ.get("LDEXP_EMULATOR", ""), inputs)
    bad = 0
    for (mode, b, e), got in zip(inputs, ran):
        ours = concrete(lifter, image, configs["+" in mode], mode.split("+")[0], b, e)
        theirs = (got[0], sorted(got[1]), got[2])
        if ours is None or (ours[0], sorted(ours[1]), ours[2]) != theirs:
            bad += 1
            if bad <= 10:
                print(f"mismatch: ldexp-probe --round={mode} --bits {b:016x} {e}\n  {show('semantics', ours)}\n"
                      f"  {show('run', theirs)}")
    print(f"{library}: the semantics against the file run, {len(inputs)} cases, {bad} mismatches")
    return bad == 0


def errno_accessor_option(argv):
    """argv without its leading --errno-accessor NAME (which sets ERRNO_ACCESSOR) and
    --c-library SONAME (a C library's file the file may need beside glibc's); None if bad."""
    global ERRNO_ACCESSOR
    from lift import loadtime
    while argv[:1] in (["--errno-accessor"], ["--c-library"]):
        if len(argv) < 2:
            return None
        if argv[0] == "--errno-accessor":
            if not argv[1].isidentifier():
                return None
            ERRNO_ACCESSOR = argv[1]
        else:
            loadtime.C_LIBRARY_FILES.append(argv[1])
        argv = argv[2:]
    return argv


def load_time(image, lifter):
    """lift/loadtime.py's proof of the code run at load and unload, in a process of its own:
    z3's answers depend on the queries asked before them in a process, and the routine's
    proof is to meet the same ones whether or not the file has such code."""
    from lift import loadtime

    def prove():
        try:
            return "ok", "\n".join(loadtime.prove(image, lifter))
        except (Unsupported, rn.UnknownAnswer) as e:
            return "refused", str(e)

    kind, rest = in_child(prove)  # a failure there is reported as the lift's, in the parent
    if kind == "ok":
        return rest.split("\n") if rest else []
    if kind == "refused":
        raise Unsupported(rest)
    raise RuntimeError(rest or "the proof of the code run at load ended with no answer")


def main(argv):
    global SEARCH_INPUTS
    argv = errno_accessor_option(argv)
    if not argv:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    if argv[0] == "--lemmas":
        if len(argv) != 3 or argv[1] not in ("x86-64", "powerpc") or argv[2] not in MODES:
            print(__doc__.split("\n\n")[1], file=sys.stderr)
            return 2
        return cache.cached(cache.key(None, "--lemmas", argv[1], argv[2]),
                            lambda: 0 if lemmas(argv[2], fp.Config(argv[1])) else 1)
    if argv[0].startswith("-"):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    library, rest = argv[0], argv[1:]
    modes, check = [], None
    while rest:
        if rest[0] == "--mode" and len(rest) > 1 and rest[1] in MODES:
            modes.append(rest[1])
            rest = rest[2:]
        elif rest[0] == "--search" and len(rest) > 1 and rest[1].isdigit():
            SEARCH_INPUTS = int(rest[1])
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
        if check is None or check[0] == "--daz-ftz":
            ran = load_time(image, lifter)
            print(f"{library}: run at load or unload, each keeping the floating-point environment, the routine's "
                  f"memory and the protections: {', '.join(ran) or 'nothing'}")
        # Each verdict kept by the file's bytes, what was asked, what the run was told of the C
        # library and the search, and the tool (cache.py): asked again of the same bytes, the
        # run answers from the first.
        from lift import loadtime
        given = ("accessor", ERRNO_ACCESSOR, "c-library", *loadtime.C_LIBRARY_FILES, "search", SEARCH_INPUTS)
        if check is not None and check[0] == "--daz-ftz":
            return max(cache.cached(cache.key(library, *given, "--daz-ftz", mode),
                                    lambda: 0 if prove_flushed(image, lifter, mode) else 1, library)
                       for mode in modes or MODES)
        if check is not None:
            return cache.cached(cache.key(library, *given, check[0], tools=[check[1]]),
                                lambda: 0 if trusted(image, lifter, library, *check) else 1, library)
        verdicts = [cache.cached(cache.key(library, *given, "--mode", mode), lambda: prove_mode(image, lifter, mode, algs),
                                 library) for mode in modes or MODES]
    except (Unsupported, rn.UnknownAnswer, OSError, ELFError) as e:
        print(f"machine.py: {library}: {e}", file=sys.stderr)
        return 2
    except Exception as e:  # noqa: BLE001 -- whatever the lift meets, one line, never a traceback
        print(f"machine.py: {library}: the lift failed: {type(e).__name__}: {e}", file=sys.stderr)
        return 2
    return 1 if 1 in verdicts else 3 if 3 in verdicts else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
