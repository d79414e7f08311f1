"""The run that follows every path from ldexp: a state per path (its condition, registers,
memory as bytes, the calls and the stores it made), forked at each branch the condition
leaves open and at each address it leaves more than one value for, until each path returns to
the caller. Targets supply the decoder and the step (x86.py, ppc.py)."""

import z3

from .elf import Unsupported


class Terminal:
    """A path that returned to the caller: its condition and the state at the return."""

    def __init__(self, state):
        self.state = state


class State:
    """One path's state: the lifter's registers as attributes, the condition, the calls made,
    the memory. A copy shares no list, dict or memory with the original."""

    def __init__(self):
        self.cond, self.calls, self.steps = [], [], 0

    def copy(self):
        s = State.__new__(State)
        for k, v in self.__dict__.items():
            setattr(s, k, list(v) if isinstance(v, list) else dict(v) if isinstance(v, dict)
                    else v.copy() if isinstance(v, Memory) else v)
        return s


def transfer(lifter, s, target):
    """A jump or return to an address that is a term: back in the file, to the caller (the
    path ends), or to an outside symbol (the lifter's model of its call)."""
    t = z3.simplify(target)
    if z3.is_bv_value(t):
        s.pc = t.as_long()
        return [s]
    if z3.eq(t, s.return_address):
        return [Terminal(s)]
    for name, addr in s.mem.outside.items():
        if z3.eq(t, addr):
            return [lifter.outside_call(s, name)]
    raise Unsupported(f"a jump to an address the run cannot follow: {t}")


def feasible(cond):
    s = z3.SolverFor("QF_BV") if all(c.sort() == z3.BoolSort() for c in cond) else z3.Solver()
    s.add(*cond)
    return s.check() != z3.unsat


class Memory:
    """Bytes by address: the routine's stack (offsets from the stack pointer on entry), the
    file's image (read-only as the run sees it; its GOT slots as the relocations fill them),
    and stores anywhere else, recorded in order."""

    def __init__(self, image, sp0, outside_symbols):
        self.image, self.sp0 = image, sp0
        self.stack = {}
        self.stores = []  # (address term, size, value term): every store outside the frame
        self.outside = outside_symbols  # name -> the address term of an outside symbol
        self.fresh = 0
        self.pins = []  # (address term, value): an open address fixed on this path
        self.frame_extra = ()  # offsets at and above the stack pointer on entry the ABI gives the routine

    def copy(self):
        m = Memory.__new__(Memory)
        m.__dict__.update(self.__dict__)
        m.stack, m.stores, m.pins = dict(self.stack), list(self.stores), list(self.pins)
        return m

    def where(self, addr):
        """('stack', offset), ('file', address) or None (open)."""
        for t, v in self.pins:
            if z3.eq(t, addr):
                addr = v
        off = z3.simplify(addr - self.sp0)
        if z3.is_bv_value(off):
            return "stack", off.as_signed_long()
        a = z3.simplify(addr)
        if z3.is_bv_value(a):
            return "file", a.as_long()
        return None

    def load(self, addr, size, big_endian):
        kind = self.where(addr)
        if kind is None:
            raise Open(addr)
        where, at = kind
        if where == "stack":
            parts = []
            for i in range(size):
                if at + i not in self.stack:
                    self.fresh += 1
                    self.stack[at + i] = z3.BitVec(f"stack.{at + i}.{self.fresh}", 8)
                parts.append(self.stack[at + i])
        else:
            slot = self.image.slots.get(at)
            if slot is not None and size == self.image.wordsize:
                value, addend = slot
                if isinstance(value, str):
                    if value not in self.outside:
                        self.outside[value] = z3.BitVec(f"address of {value}", 8 * size)
                    return self.outside[value] + addend
                return z3.BitVecVal(value, 8 * size)
            if any(at < s + self.image.wordsize and s < at + size for s in self.image.slots):
                raise Unsupported(f"a {size}-byte read at {at:#x} across a relocated slot")
            data = self.image.read(at, size)
            return z3.BitVecVal(int.from_bytes(data, "big" if big_endian else "little"), 8 * size)
        # parts are in address order
        if not big_endian:
            parts = parts[::-1]
        return parts[0] if size == 1 else z3.Concat(*parts)

    def store(self, addr, size, value, big_endian):
        kind = self.where(addr)
        if kind is not None and kind[0] == "stack":
            at = kind[1]
            for i in range(size):
                shift = 8 * (size - 1 - i) if big_endian else 8 * i
                self.stack[at + i] = z3.Extract(shift + 7, shift, value)
            if any(a >= 0 and a not in self.frame_extra for a in range(at, at + size)):  # the caller's frame
                self.stores.append((addr, size, value))
            return
        self.stores.append((addr, size, z3.simplify(value)))


class Open(Exception):
    """An address the path's condition leaves open: the run forks on its values."""

    def __init__(self, addr):
        self.addr = addr


def values(cond, term, limit=16):
    """Every value term takes under cond (at most limit, else Unsupported)."""
    s = z3.Solver()
    s.add(*cond)
    out = []
    while s.check() == z3.sat:
        v = s.model().eval(term, model_completion=True)
        out.append(v)
        if len(out) > limit:
            raise Unsupported(f"an address with more than {limit} values: {term}")
        s.add(term != v)
    return out


def explore(lifter, state, limit=200):
    """Every path from state to a return to the caller."""
    work, done = [state], []
    while work:
        s = work.pop()
        unstepped = s.copy()
        try:
            if not isinstance(s.pc, int):
                nexts = transfer(lifter, s, s.pc)
            else:
                s.steps += 1
                if s.steps > 1000:
                    raise Unsupported(f"a path past 1000 instructions at {s.pc:#x}: not loop-free")
                nexts = lifter.step(s)
        except Open as e:
            nexts, s = [], unstepped
            for v in values(s.cond, e.addr):
                t = s.copy()
                t.cond.append(e.addr == v)
                t.mem.pins.append((e.addr, v))
                nexts.append(t)
        for t in nexts:
            if isinstance(t, Terminal):
                done.append(t)
            elif len(t.cond) == len(s.cond) or feasible(t.cond):
                work.append(t)
        if len(done) + len(work) > limit:
            raise Unsupported(f"more than {limit} paths: the code is not the small loop-free kind this proves")
    return done
