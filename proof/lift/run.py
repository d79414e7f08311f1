"""The run that follows every path from ldexp: a state per path (its condition, registers,
memory as bytes, the calls and the stores it made), forked at each branch the condition
leaves open and at each address it leaves more than one value for, until each path returns to
the caller. Targets supply the decoder and the step (x86.py, ppc.py)."""

import z3
from z3 import z3util

from .elf import PAGE, Unsupported


class Terminal:
    """A path that returned to the caller: its condition and the state at the return."""

    def __init__(self, state):
        self.state = state


class State:
    """One path's state: the lifter's registers as attributes, the condition, the calls made,
    the memory. A copy shares no list, dict or memory with the original."""

    def __init__(self):
        self.cond, self.calls, self.steps = [], [], 0
        self.checks = []  # (claim, z3 boolean): what the ABI asks at each call on the way

    def copy(self):
        s = State.__new__(State)
        for k, v in self.__dict__.items():
            setattr(s, k, list(v) if isinstance(v, list) else dict(v) if isinstance(v, dict)
                    else v.copy() if isinstance(v, Memory) else v)
        return s


def transfer(lifter, s, target):
    """A jump or return to an address that is a term: back in the file (the load address
    plus a constant), to the caller (the path ends), or to an outside symbol (the lifter's
    model of its call)."""
    t = z3.simplify(target)
    if z3.eq(t, s.return_address):
        return [Terminal(s)]
    for name, addr in s.mem.outside.items():
        if z3.eq(t, addr):
            return [lifter.outside_call(s, name)]
    off = z3.simplify(t - s.mem.base)
    if z3.is_bv_value(off):
        s.pc = off.as_long()
        return [s]
    # Into code of the object's own in another piece (a call through the GOT slot of a function
    # an unoptimised build keeps in a section of its own): that piece's code, where it lies.
    for name in s.mem.placed_in(t):
        off = z3.simplify(t - origin(lifter.image, name))
        start, end, _ = lifter.image.pieces[name]
        if z3.is_bv_value(off) and start <= off.as_long() < end and (lifter.image.segment(off.as_long(), 1) or (0, 0, 1, 0))[3]:
            s.pc = off.as_long()
            return [s]
    # Anywhere else the path leaves what is proved: the claim that it returned fails
    s.checks.append((f"stack: back at the caller's return address, not at {z3.simplify(t)}", t == s.return_address))
    return [Terminal(s)]


class UnknownAnswer(Exception):
    """z3 answered unknown: nothing can be concluded."""


def check(solver, what="a query"):
    verdict = solver.check()
    if verdict == z3.unknown:
        raise UnknownAnswer(f"z3 answered unknown to {what} ({solver.reason_unknown()})")
    return verdict


def feasible(cond):
    s = z3.SolverFor("QF_BV") if all(c.sort() == z3.BoolSort() for c in cond) else z3.Solver()
    s.add(*cond)
    return check(s, "whether a path is feasible") != z3.unsat


STACK_LIMIT = 4096  # the deepest the routine's frames may reach below the stack pointer on entry


class Memory:
    """Bytes by address: the stack (offsets from the stack pointer on entry), the file's image
    (offsets from its load address: the bytes the file and its relocations put there, where
    nothing else may write them; any others arbitrary), and stores anywhere else, recorded
    in order. Of the stack, what lies below the stack pointer less the red zone reads as
    arbitrary, and so does what lay below it at a call out once the call returns; a store
    outside the routine's own frames is recorded as a breach."""

    def __init__(self, image, sp0, base, red_zone, frame_extra=()):
        self.image, self.sp0, self.base = image, sp0, base
        self.red_zone = red_zone
        self.stack = {}
        self.sp = 0  # the stack pointer's offset now, as the lifter keeps it
        self.stores = []  # (address term, size, value term): every store outside the stack and the file
        self.breaches = []  # what was written where the routine may not write
        self.outside = {}  # name -> the address term of an outside symbol
        self.fresh = 0
        self.pins = []  # (address term, region, offset): an open address fixed on this path
        self.wild = []  # addresses in neither the stack nor the file, at any load address
        self.frame_extra = frame_extra  # offsets at and above the entry stack pointer the ABI gives the routine

    def copy(self):
        m = Memory.__new__(Memory)
        m.__dict__.update(self.__dict__)
        m.stack, m.stores, m.pins, m.breaches = dict(self.stack), list(self.stores), list(self.pins), list(self.breaches)
        m.outside, m.wild = dict(self.outside), list(self.wild)
        return m

    def arbitrary(self, what, bits):
        self.fresh += 1
        return z3.BitVec(f"{what}.{self.fresh}", bits)

    def where(self, addr, size=1):
        """('stack', offset), ('file', offset) or None (open). An address in the file is
        found from the piece it lies in (lift/elf.py: an object's sections, each where a link
        puts it), never from another by the distance the layout here puts between them."""
        for t, region, at in self.pins:
            if z3.eq(t, addr):
                return self.within(region, at, size)
        off = z3.simplify(addr - self.sp0)
        if z3.is_bv_value(off):
            return "stack", off.as_signed_long()
        off = z3.simplify(addr - self.base)
        if z3.is_bv_value(off):
            return self.within("file", off.as_long(), size)
        for name in self.placed_in(addr):
            off = z3.simplify(addr - origin(self.image, name))
            if z3.is_bv_value(off):
                return self.within(("piece", name), off.as_long(), size)
        return None

    def within(self, region, at, size):
        """The address at in the layout here, found from region: refused where it lies
        outside that region's piece (a distance between pieces)."""
        if region == "stack" or not self.image.pieces:
            return ("stack" if region == "stack" else "file"), at
        piece = "" if region == "file" else region[1]
        if self.image.piece_at(at) != piece or self.image.piece_at(at + size - 1) != piece:
            raise Unsupported(f"a {size}-byte access at {at:#x} in the layout here, found from "
                              f"{piece or 'the code'} but not within it: it takes a distance between the "
                              "object's pieces, which a link does not keep")
        return "file", at

    def offsets(self, addr):
        """The terms whose values fix an open address: its offset from each piece of the
        file (an object's placed apart), from the load address, from the stack pointer on
        entry."""
        return (*((("piece", n), z3.simplify(addr - origin(self.image, n))) for n in self.placed_in(addr)),
                ("file", z3.simplify(addr - self.base)), ("stack", z3.simplify(addr - self.sp0)))

    def placed_in(self, addr):
        """The pieces whose placing the address term holds."""
        if not self.image.pieces:
            return []
        held = {str(v) for v in z3util.get_vars(addr)}
        return [n for n in self.image.pieces if ORIGIN + n in held]

    def origin(self, at):
        """What the layout address at, in the file, is loaded at less at: the load address,
        or where the link puts its piece."""
        piece = self.image.piece_at(at) if self.image.pieces else ""
        return self.base if not piece else origin(self.image, piece)

    def load(self, addr, size, big_endian):
        kind = self.where(addr, size)
        if kind is None:
            if any(z3.eq(addr, w) for w in self.wild):
                self.breaches.append(f"load address: a read of {size} bytes at {z3.simplify(addr)}, in neither its "
                                     "frames nor the file wherever that is loaded")
                return self.arbitrary("read from nowhere", 8 * size)
            raise Open(addr, self)
        where, at = kind
        if where == "stack":
            parts = []
            for i in range(size):
                if at + i < self.sp - self.red_zone:
                    parts.append(self.arbitrary(f"below the stack pointer.{at + i}", 8))
                    continue
                if at + i not in self.stack:
                    self.stack[at + i] = self.arbitrary(f"stack.{at + i}", 8)
                parts.append(self.stack[at + i])
            if not big_endian:
                parts = parts[::-1]
            return parts[0] if size == 1 else joined(parts)
        slot = self.image.slots.get(at)
        if slot is not None and size == self.image.wordsize and self.image.trusted(at, size):
            return self.slot_value(slot)
        if any(at < d + n and d < at + size for d, n in self.image.distances):
            raise Unsupported(f"a {size}-byte read at {at:#x} of a distance between the object's pieces, which a "
                              "link does not keep")
        if not self.image.trusted(at, size):
            if self.image.segment(at, size) is None:
                raise Unsupported(f"a read of {size} bytes at {at:#x}: outside the file's segments")
            return self.arbitrary(f"writable bytes at {at:#x}", 8 * size)
        data = self.image.read(at, size)
        w = self.image.wordsize
        overlapped = sorted(s for s in self.image.slots if at < s + w and s < at + size)
        if overlapped:
            # part of a relocated slot, or more than one: the relocated value's bytes, each
            # where the loader put it, and the file's bytes around them
            parts = [z3.BitVecVal(b, 8) for b in data]
            for s in overlapped:
                v = self.slot_value(self.image.slots[s])
                for i in range(w):
                    if at <= s + i < at + size:
                        shift = 8 * (w - 1 - i) if big_endian else 8 * i
                        parts[s + i - at] = z3.Extract(shift + 7, shift, v)
            parts = parts if big_endian else parts[::-1]
            return parts[0] if size == 1 else z3.simplify(joined(parts))
        return z3.BitVecVal(int.from_bytes(data, "big" if big_endian else "little"), 8 * size)

    def slot_value(self, slot):
        """What the loader put in a relocated slot: the load address plus an addend, or an
        outside symbol's address plus one."""
        if slot[0] == "relative":
            return self.origin(slot[1]) + slot[1]
        _, name, addend = slot
        if name not in self.outside:
            self.outside[name] = z3.BitVec(f"address of {name}", 8 * self.image.wordsize)
        return self.outside[name] + addend

    def store(self, addr, size, value, big_endian):
        kind = self.where(addr, size)
        if kind is None:
            self.stores.append((addr, size, z3.simplify(value)))
            return
        where, at = kind
        if where == "file":
            self.breaches.append(f"load address: a store of {size} bytes into the file at {at:#x}")
            return
        for i in range(size):
            shift = 8 * (size - 1 - i) if big_endian else 8 * i
            self.stack[at + i] = z3.Extract(shift + 7, shift, value)
        if any(a >= 0 and a not in self.frame_extra for a in range(at, at + size)):
            self.breaches.append(f"stack: a store of {size} bytes into the caller's frame at entry sp{at:+d}")
        elif at < self.sp - self.red_zone or at < -STACK_LIMIT:
            self.breaches.append(f"stack: a store of {size} bytes at entry sp{at:+d}, below the routine's frames "
                                 f"(the stack pointer at entry sp{self.sp:+d})")

    def havoc_below(self, sp, also=()):
        """A call out returned: what lay below the stack pointer at the call (and the words
        the ABI gives the callee above it) is what the callee left there."""
        for at in [a for a in self.stack if a < sp or a in also]:
            self.stack[at] = self.arbitrary(f"left by a call.{at}", 8)


def joined(parts):
    """Bytes, most significant first, as one term: the term they were taken from, where they
    are its bytes in order (a stored word read back), else their concatenation."""
    whole = parts[0].arg(0) if z3.is_app_of(parts[0], z3.Z3_OP_EXTRACT) else None
    if whole is not None and whole.size() == 8 * len(parts):
        for k, p in enumerate(parts):
            hi = whole.size() - 1 - 8 * k
            if not (z3.is_app_of(p, z3.Z3_OP_EXTRACT) and z3.eq(p.arg(0), whole) and p.params() == [hi, hi - 7]):
                break
        else:
            return whole
    return z3.Concat(*parts)


class Open(Exception):
    """An address the path's condition leaves open: the run forks on its values."""

    def __init__(self, addr, mem):
        self.addr, self.mem = addr, mem


def values(cond, term, limit=16):
    """Every value term takes under cond (at most limit, else None)."""
    s = z3.Solver()
    s.add(*cond)
    out = []
    while check(s, "the values of an address") == z3.sat:
        v = s.model().eval(term, model_completion=True)
        out.append(v)
        if len(out) > limit:
            return None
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
                lifter.track_stack(s)
                if s.steps > 1000:
                    raise Unsupported(f"a path past 1000 instructions at {s.pc:#x}: not loop-free")
                nexts = lifter.step(s)
        except Open as e:
            nexts, s = [], unstepped
            for region, off in e.mem.offsets(e.addr):
                # an offset that still holds the load address or the entry stack pointer takes
                # as many values as they do: in neither region (unless where a piece of the
                # file is placed cancels it, which the solver finds)
                held = z3util.get_vars(off)
                if any(z3.eq(v, e.mem.base) or z3.eq(v, e.mem.sp0) for v in held) and not any(
                        str(v).startswith(ORIGIN) for v in held):
                    continue
                found = values(s.cond, off)
                if found is not None:
                    break
            else:  # no few offsets in the stack or the file: a read from elsewhere
                t = s.copy()
                t.mem.wild.append(e.addr)
                found = []
                nexts.append(t)
            for v in found:
                t = s.copy()
                t.cond.append(off == v)
                t.mem.pins.append((e.addr, region, v.as_signed_long() if region == "stack" else v.as_long()))
                nexts.append(t)
        for t in nexts:
            if isinstance(t, Terminal):
                done.append(t)
            elif len(t.cond) == len(s.cond) or feasible(t.cond):
                work.append(t)
        if len(done) + len(work) > limit:
            raise Unsupported(f"more than {limit} paths: the code is not the small loop-free kind this proves")
    return done


def stack_offset(s, sp):
    """The stack pointer's offset from its value on entry, which must be a constant."""
    off = z3.simplify(sp - s.mem.sp0)
    if not z3.is_bv_value(off):
        raise Unsupported(f"a stack pointer at no constant offset from its value on entry: {off}")
    return off.as_signed_long()


def track_stack(s, sp):
    """The stack pointer after a step: its offset, for the reads below it, and its depth."""
    s.mem.sp = stack_offset(s, sp)
    if s.mem.sp < -STACK_LIMIT and not any("deeper" in b for b in s.mem.breaches):
        s.mem.breaches.append(f"stack: the stack pointer at entry sp{s.mem.sp:+d}, deeper than {STACK_LIMIT} bytes")


ORIGIN = "placed: "


def origin(image, piece):
    """Where a link puts an object's piece, less the piece's address in the layout here."""
    return z3.BitVec(f"{ORIGIN}{piece}", 8 * image.wordsize)


def aligned(term, n):
    """term is a multiple of n (a power of two)."""
    return z3.Extract(n.bit_length() - 2, 0, term) == 0


def loaded(lifter, bits, sp_aligned_to):
    """The load address and the stack pointer on entry, and what the loader and the ABI
    promise of them: the file mapped at a page boundary, whole, below the top of the address
    space; the stack pointer aligned as the ABI asks at entry."""
    n = 8 * lifter.image.wordsize
    base, sp0 = z3.BitVec("load address", n), lifter.stack_pointer()
    top = (1 << n) - lifter.image.end - (1 << 16)
    placed = []
    for name, (start, end, align) in lifter.image.pieces.items():  # each aligned, whole, not at 0
        at = origin(lifter.image, name) + start
        placed += [aligned(at, align) if align > 1 else z3.BoolVal(True), at != 0,
                   z3.ULE(at, (1 << n) - (end - start) - (1 << 16))]
    return base, sp0, [aligned(base, PAGE), base != 0, z3.ULE(base, top), sp_aligned_to(sp0), *placed]
