"""32-bit big-endian PowerPC: the instruction fields decoded here (the few forms the routine
uses), each instruction's semantics on z3 terms (System V ABI, secure PLT).

GPRs are 32-bit vectors, FPRs 64-bit patterns, the CR 32 booleans (CR0's SO from XER's,
unknown), XER's CA a boolean, LR and CTR 32-bit. The FPSCR's sticky exception bits are booleans OR-ed by each
floating-point operation (XX, UX, OX, VX with its cause, ZX); its status fields (FR, FI,
FPRF, FX) are not modelled, its control fields (RN, the enables, NI) no instruction here
writes.
"""

import z3

from .elf import Unsupported
from . import run
from .run import State

CALLEE_SAVED = tuple(f"r{i}" for i in (1, 2, 13, *range(14, 32)))
FP_CALLEE_SAVED = tuple(range(14, 32))
CR_CALLEE_SAVED = tuple(range(8, 20))  # CR2, CR3, CR4


def sext(v, bits):
    return v - (1 << bits) if v & (1 << (bits - 1)) else v


class Instruction:
    """One decoded word: its mnemonic as objdump spells the base form, its fields."""

    def __init__(self, address, word, mnemonic, **fields):
        self.address, self.word, self.mnemonic, self.size = address, word, mnemonic, 4
        self.fields = fields
        self.__dict__.update(fields)

    def text(self):
        return f"{self.mnemonic} " + ", ".join(f"{k}={v}" for k, v in self.fields.items())


def decode(address, word):
    op = word >> 26
    rd, ra, rb = (word >> 21) & 31, (word >> 16) & 31, (word >> 11) & 31
    d, ui = sext(word & 0xFFFF, 16), word & 0xFFFF
    rc = word & 1
    d_form = {14: "addi", 15: "addis", 32: "lwz", 36: "stw", 37: "stwu", 50: "lfd", 54: "stfd"}
    if op in d_form:
        return Instruction(address, word, d_form[op], rt=rd, ra=ra, d=d)
    if op in (12, 13):
        return Instruction(address, word, "addic" if op == 12 else "addic.", rt=rd, ra=ra, d=d)
    if op in (28, 29, 24, 25):
        return Instruction(address, word, {28: "andi.", 29: "andis.", 24: "ori", 25: "oris"}[op], rs=rd, ra=ra, ui=ui)
    if op in (11, 10):
        if rd & 1:
            raise Unsupported(f"a 64-bit compare at {address:#x}: {word:08x}")
        return Instruction(address, word, "cmpwi" if op == 11 else "cmplwi", bf=rd >> 2, ra=ra,
                           imm=d if op == 11 else ui)
    if op == 18:
        return Instruction(address, word, "b", li=sext(word & 0x03FFFFFC, 26), aa=(word >> 1) & 1, lk=rc)
    if op == 16:
        return Instruction(address, word, "bc", bo=rd, bi=ra, bd=sext(word & 0xFFFC, 16), aa=(word >> 1) & 1, lk=rc)
    if op == 19:
        xo = (word >> 1) & 0x3FF
        if xo in (16, 528) and rb == 0:
            return Instruction(address, word, "bclr" if xo == 16 else "bcctr", bo=rd, bi=ra, lk=rc)
    if op == 21:
        return Instruction(address, word, "rlwinm", rs=rd, ra=ra, sh=rb, mb=(word >> 6) & 31, me=(word >> 1) & 31, rc=rc)
    if op == 31:
        xo = (word >> 1) & 0x3FF
        names = {444: "or", 28: "and", 316: "xor", 266: "add", 40: "subf"}
        if xo in names:
            return Instruction(address, word, names[xo], rd=rd, ra=ra, rb=rb, rc=rc)
        if xo == 234 and rb == 0:
            return Instruction(address, word, "addme", rd=rd, ra=ra, rc=rc)
        if xo in (339, 467) and rc == 0:
            spr = ra | (rb << 5)
            if spr in (8, 9):
                return Instruction(address, word, "mfspr" if xo == 339 else "mtspr", rt=rd, spr={8: "lr", 9: "ctr"}[spr])
        if xo in (0, 32) and rc == 0 and not rd & 1:
            return Instruction(address, word, "cmpw" if xo == 0 else "cmplw", bf=rd >> 2, ra=ra, rb=rb)
    if op == 63:
        a_xo = (word >> 1) & 31
        frc = (word >> 6) & 31
        if a_xo == 25 and rb == 0:
            return Instruction(address, word, "fmul", frt=rd, fra=ra, frc=frc, rc=rc)
        if a_xo == 21 and frc == 0:
            return Instruction(address, word, "fadd", frt=rd, fra=ra, frb=rb, rc=rc)
        if (word >> 1) & 0x3FF == 72 and ra == 0:
            return Instruction(address, word, "fmr", frt=rd, frb=rb, rc=rc)
    more = decode_crt(address, word)
    if more is not None:
        return more
    raise Unsupported(f"no semantics for the instruction {word:08x} at {address:#x}")


# The forms the C run time's own code adds (crtbeginS.o's frame_dummy, register_tm_clones,
# __do_global_dtors_aux): a byte's load and store, an algebraic shift and an add of the carry.
CRT_FORMS = ("lbz", "stb", "srawi", "addze")


def decode_crt(address, word):
    op, xo = word >> 26, (word >> 1) & 0x3FF
    rd, ra, rb = (word >> 21) & 31, (word >> 16) & 31, (word >> 11) & 31
    if op in (34, 38):
        return Instruction(address, word, "lbz" if op == 34 else "stb", rt=rd, ra=ra, d=sext(word & 0xFFFF, 16))
    if op == 31 and xo == 824:
        return Instruction(address, word, "srawi", rs=rd, ra=ra, sh=rb, rc=word & 1)
    if op == 31 and xo == 202 and rb == 0:
        return Instruction(address, word, "addze", rd=rd, ra=ra, rc=word & 1)
    fpscr = {38: "mtfsb1", 70: "mtfsb0", 134: "mtfsfi", 711: "mtfsf"}
    if op == 63 and xo in fpscr:
        raise Unsupported(f"{fpscr[xo]} at {address:#x}: a write of the FPSCR, which the lift does not model")
    return None


def mask(mb, me):
    """rlwinm's mask: bits mb..me (bit 0 the most significant), wrapping."""
    bits = [(mb <= i <= me) if mb <= me else (i >= mb or i <= me) for i in range(32)]
    return sum(1 << (31 - i) for i, b in enumerate(bits) if b)


class Lifter:
    big_endian = True
    target = "powerpc"

    def __init__(self, image):
        self.image = image
        self.decoded = {}

    def decode(self, addr):
        if addr not in self.decoded:
            data = self.image.code(addr, 4)
            if len(data) < 4:
                raise Unsupported(f"no instruction at {addr:#x}")
            self.decoded[addr] = decode(addr, int.from_bytes(data, "big"))
        return self.decoded[addr]

    @staticmethod
    def stack_pointer():
        return z3.BitVec("r1.0", 32)

    def ra0(self, s, ra):
        return z3.BitVecVal(0, 32) if ra == 0 else s.gpr[f"r{ra}"]

    def set_cr0(self, s, r):
        s.cr[0:4] = [r < 0, r > 0, r == 0, s.so]

    def step(self, s):
        self.chain_kept(s)
        i = self.decode(s.pc)
        nxt, m, g = i.address + 4, i.mnemonic, s.gpr
        s.pc = nxt
        if m in ("addi", "addis"):
            g[f"r{i.rt}"] = self.ra0(s, i.ra) + self.displacement(s, i, m == "addis")
        elif m in ("lwz", "stw", "stwu", "lfd", "stfd"):
            addr = self.ra0(s, i.ra) + self.displacement(s, i)
            if m == "lwz":
                g[f"r{i.rt}"] = s.mem.load(addr, 4, True)
            elif m == "lfd":
                s.fpr[i.rt] = s.mem.load(addr, 8, True)
            elif m == "stfd":
                s.mem.store(addr, 8, s.fpr[i.rt], True)
            else:
                value = g[f"r{i.rt}"]
                if m == "stwu":  # the store and the update one step: a frame's back chain
                    if i.ra == 0:
                        raise Unsupported(f"stwu with rA 0 at {i.address:#x}")
                    g[f"r{i.ra}"] = addr
                    self.track_stack(s)
                s.mem.store(addr, 4, value, True)
        elif m in ("addic", "addic."):
            # rA itself, never a literal 0; CA the carry out of the unsigned sum
            a, imm = g[f"r{i.ra}"], z3.BitVecVal(i.d & 0xFFFFFFFF, 32)
            r = a + imm
            s.ca = z3.ULT(r, a)
            g[f"r{i.rt}"] = r
            if m == "addic.":
                self.set_cr0(s, r)
        elif m == "addme":
            # rA + CA - 1; CA the carry out: set unless rA and CA are both 0
            a = g[f"r{i.ra}"]
            r = a + z3.If(s.ca, z3.BitVecVal(0, 32), z3.BitVecVal(0xFFFFFFFF, 32))
            s.ca = z3.Or(s.ca, a != 0)
            g[f"r{i.rd}"] = r
            if i.rc:
                self.set_cr0(s, r)
        elif m in ("andi.", "andis.", "ori", "oris"):
            imm = z3.BitVecVal(i.ui << 16 if m.startswith(("andis", "oris")) else i.ui, 32)
            r = g[f"r{i.rs}"] & imm if m.startswith("and") else g[f"r{i.rs}"] | imm
            g[f"r{i.ra}"] = r
            if m.startswith("and"):
                self.set_cr0(s, r)
        elif m in ("cmpwi", "cmplwi", "cmpw", "cmplw"):
            a = g[f"r{i.ra}"]
            b = g[f"r{i.rb}"] if m in ("cmpw", "cmplw") else z3.BitVecVal(i.imm & 0xFFFFFFFF, 32)
            lt, gt = (a < b, a > b) if m in ("cmpwi", "cmpw") else (z3.ULT(a, b), z3.UGT(a, b))
            s.cr[4 * i.bf:4 * i.bf + 4] = [lt, gt, a == b, s.so]
        elif m == "rlwinm":
            v = g[f"r{i.rs}"]
            r = z3.RotateLeft(v, i.sh) & z3.BitVecVal(mask(i.mb, i.me), 32)
            g[f"r{i.ra}"] = r
            if i.rc:
                self.set_cr0(s, r)
        elif m in ("add", "subf"):
            a, b = g[f"r{i.ra}"], g[f"r{i.rb}"]
            r = a + b if m == "add" else b - a
            g[f"r{i.rd}"] = r
            if i.rc:
                self.set_cr0(s, r)
        elif m in ("or", "and", "xor"):
            # X-form logic: the source rS in the first field, the result to rA
            a, b = g[f"r{i.rd}"], g[f"r{i.rb}"]
            r = a | b if m == "or" else a & b if m == "and" else a ^ b
            g[f"r{i.ra}"] = r
            if i.rc:
                self.set_cr0(s, r)
        elif m in ("mfspr", "mtspr"):
            if m == "mfspr":
                g[f"r{i.rt}"] = s.spr[i.spr]
            else:
                s.spr[i.spr] = g[f"r{i.rt}"]
        elif m in ("fmul", "fadd", "fmr"):
            if i.rc:
                raise Unsupported(f"{m}. (CR1) at {i.address:#x}")
            if m == "fmr":
                s.fpr[i.frt] = s.fpr[i.frb]
            else:
                r, raised = (s.fpu.mul(s.fpr[i.fra], s.fpr[i.frc]) if m == "fmul"
                             else s.fpu.add(s.fpr[i.fra], s.fpr[i.frb]))
                for f, v in raised.items():
                    if f != "denormal":
                        s.fp[f] = z3.Or(s.fp[f], v)
                s.fpr[i.frt] = r
        elif m == "b":
            if i.aa:
                raise Unsupported(f"a branch to an absolute address at {i.address:#x}")
            target = (i.address + i.li) & 0xFFFFFFFF
            if i.lk:
                self.call(s, i, target, nxt)
            s.pc = target
        elif m in ("bc", "bclr", "bcctr"):
            return self.branch(s, i, nxt)
        elif m in CRT_FORMS:
            self.step_crt(s, i)
        else:
            raise Unsupported(f"no semantics for {m} at {i.address:#x}")
        return [s]

    def displacement(self, s, i, shifted=False):
        """A D-form's 16-bit field as the instruction adds it (sign-extended, or shifted up
        16): where a relocation fills it with part of a distance to a piece a link places
        apart from the code (REL16_LO, _HI, _HA, the last with the carry from the low half),
        that part of the distance between where the two are placed."""
        ref = self.image.ref_within(i.address + 2, 2)
        if ref is None:
            return z3.BitVecVal((i.d << 16 if shifted else i.d) & 0xFFFFFFFF, 32)
        kind, piece, value = ref
        v = (run.origin(self.image, piece) if piece else s.mem.base) - s.mem.base + value
        low = z3.Extract(15, 0, v)
        # the high half shifted up, as v less its low half: sign-extended for _HA (the carry
        # the low half's sign takes back), zero-extended for _HI
        high = {"ha": v - z3.SignExt(16, low), "hi": v - z3.ZeroExt(16, low)}.get(kind)
        if shifted:
            if high is None:
                return z3.Concat(low, z3.BitVecVal(0, 16))
            return high
        if high is not None:
            return z3.SignExt(16, z3.Extract(31, 16, high))
        return z3.SignExt(16, low)

    def step_crt(self, s, i):
        m, g = i.mnemonic, s.gpr
        if m in ("lbz", "stb"):
            addr = self.ra0(s, i.ra) + z3.BitVecVal(i.d & 0xFFFFFFFF, 32)
            if m == "lbz":
                g[f"r{i.rt}"] = z3.ZeroExt(24, s.mem.load(addr, 1, True))
            else:
                s.mem.store(addr, 1, z3.Extract(7, 0, g[f"r{i.rt}"]), True)
            return
        if m == "srawi":
            v = g[f"r{i.rs}"]
            r = v >> i.sh
            # CA: a negative value with a one bit shifted out
            s.ca = z3.And(v < 0, z3.Extract(i.sh - 1, 0, v) != 0) if i.sh else z3.BoolVal(False)
        else:  # addze: rA + CA, CA its carry out
            a = g[f"r{i.ra}"]
            r = a + z3.If(s.ca, z3.BitVecVal(1, 32), z3.BitVecVal(0, 32))
            s.ca = z3.And(s.ca, a == 0xFFFFFFFF)
        g[f"r{i.ra if m == 'srawi' else i.rd}"] = r
        if i.rc:
            self.set_cr0(s, r)

    def branch(self, s, i, nxt):
        if not i.bo & 4:
            raise Unsupported(f"a branch that counts down CTR at {i.address:#x}")
        if i.mnemonic == "bc":
            if i.aa:
                raise Unsupported(f"a branch to an absolute address at {i.address:#x}")
            target = (i.address + i.bd) & 0xFFFFFFFF
        else:
            target = s.spr["lr"] if i.mnemonic == "bclr" else s.spr["ctr"]
        if i.lk:
            self.call(s, i, target, nxt)
        if i.bo & 16:
            s.pc = target
            return [s]
        c = z3.simplify(s.cr[i.bi] if i.bo & 8 else z3.Not(s.cr[i.bi]))
        taken, fall = s.copy(), s
        taken.pc = target
        if z3.is_true(c):
            return [taken]
        if z3.is_false(c):
            return [fall]
        taken.cond.append(c)
        fall.cond.append(z3.Not(c))
        return [taken, fall]

    def call(self, s, i, target, nxt):
        """A branch that links: the return address the load address plus the next one's; a
        call (not the branch to the next instruction that reads the address) with the stack
        pointer a multiple of 16."""
        s.spr["lr"] = s.mem.base + nxt
        if not (isinstance(target, int) and target == nxt):
            s.checks.append((f"alignment: r1 a multiple of 16 at the call at {i.address:#x}",
                             run.aligned(s.gpr["r1"], 16)))

    def back_chain(self, s):
        """Each frame's first word the stack pointer above it, from r1 up to the caller's."""
        at = s.mem.sp
        for _ in range(64):
            if at == 0:
                return True
            up = z3.simplify(s.mem.load(s.mem.sp0 + at, 4, True) - s.mem.sp0)
            if not z3.is_bv_value(up) or up.as_signed_long() <= at or up.as_signed_long() > 0:
                return False
            at = up.as_signed_long()
        return False

    def track_stack(self, s):
        run.track_stack(s, s.gpr["r1"])

    def chain_kept(self, s):
        """Between any two instructions (where a signal may be taken) the word at r1 is the
        back chain up to the caller's frame, as the ABI asks of a frame from its allocation
        by stwu to its release: a break is recorded once on the path."""
        if s.mem.sp == 0 or getattr(s, "chain_broken", False):
            return
        # The walk is done again only where r1 or a byte it read has changed since it held.
        kept = getattr(s, "chain_read", None)
        if kept is not None and kept[0] == s.mem.sp and all(self.byte_id(s, a) == i for a, i in kept[1]):
            return
        if not self.back_chain(s):
            s.chain_broken = True
            s.checks.append((f"stack: the back chain from r1 to the caller's frame before {s.pc:#x}",
                             z3.BoolVal(False)))
            return
        read, at = [], s.mem.sp
        while at != 0:
            read += [(a, self.byte_id(s, a)) for a in range(at, at + 4)]
            at = z3.simplify(s.mem.load(s.mem.sp0 + at, 4, True) - s.mem.sp0).as_signed_long()
        s.chain_read = (s.mem.sp, tuple(read))

    @staticmethod
    def byte_id(s, at):
        b = s.mem.stack.get(at)
        return None if b is None else b.get_id()

    def outside_call(self, s, name):
        """An outside function, entered with r1 a multiple of 16 and the back chain from it up
        to the caller's frame: a fresh value in r3, back to LR; the volatile registers (r0,
        r3-r12, f0-f13, CR0, CR1, CR5-CR7, CTR, all of XER), every byte below r1 and the LR save word
        above it (the callee's to write) are what it left there; the rest of the frames, the
        callee-saved registers and the FPSCR's control bits kept, as the ABI promises."""
        s.checks.append((f"alignment: r1 a multiple of 16 on entry to {name}", run.aligned(s.gpr["r1"], 16)))
        s.checks.append((f"stack: the back chain from r1 to the caller's frame on entry to {name}",
                         z3.BoolVal(self.back_chain(s))))
        s.mem.havoc_below(s.mem.sp, also=range(s.mem.sp + 4, s.mem.sp + 8))
        s.mem.fresh += 1
        k = s.mem.fresh
        returned = z3.BitVec(f"returned by {name}.{k}", 32)
        s.calls.append((name, returned))
        for r in (0, *range(3, 13)):
            s.gpr[f"r{r}"] = z3.BitVec(f"r{r} after {name}.{k}", 32)
        s.gpr["r3"] = returned
        for f in range(14):
            s.fpr[f] = z3.BitVec(f"f{f} after {name}.{k}", 64)
        for b in (*range(0, 8), *range(20, 32)):
            s.cr[b] = z3.Bool(f"cr{b} after {name}.{k}")
        s.spr["ctr"] = z3.BitVec(f"ctr after {name}.{k}", 32)
        s.ca = z3.Bool(f"xer.ca after {name}.{k}")
        s.so = z3.Bool(f"xer.so after {name}.{k}")  # all of XER volatile: SO too (OV no instruction here reads)
        s.pc = s.spr["lr"]
        s.spr["lr"] = z3.BitVec(f"lr after {name}.{k}", 32)
        return s

    def initial(self, bits, exp, fp_before, fpu):
        """ldexp(value, exp) entered: value's pattern in f1, exp in r3, the return address in
        LR, every other bit unknown; the file loaded at any page boundary, r1 a multiple of 16
        (no red zone below it)."""
        base, sp0, assumed = run.loaded(self, bits, lambda sp: run.aligned(sp, 16))
        # the caller's LR save word, the callee's to write
        mem = run.Memory(self.image, sp0, base, 0, frame_extra=range(4, 8))
        s = State()
        s.cond = list(assumed)
        s.gpr = {f"r{i}": z3.BitVec(f"r{i}.0", 32) for i in range(32)}
        s.gpr["r1"], s.gpr["r3"] = mem.sp0, exp
        s.fpr = [z3.BitVec(f"f{i}.0", 64) for i in range(32)]
        s.fpr[1] = bits
        s.cr = [z3.Bool(f"cr{b}.0") for b in range(32)]
        s.so = z3.Bool("xer.so.0")
        s.ca = z3.Bool("xer.ca.0")
        s.return_address = z3.BitVec("return address", 32)
        s.spr = {"lr": s.return_address, "ctr": z3.BitVec("ctr.0", 32)}
        s.fp = dict(fp_before)
        s.fpu, s.mem = fpu, mem
        s.entry = ({r: s.gpr[r] for r in CALLEE_SAVED}, {f: s.fpr[f] for f in FP_CALLEE_SAVED},
                   {b: s.cr[b] for b in CR_CALLEE_SAVED})
        s.pc = self.image.dynamic["ldexp"]
        return s

    def exit(self, s):
        gprs, fprs, crs = s.entry
        abi = [("stack: r1 as on entry" if r == "r1" else f"register: {r} kept", s.gpr[r] == v) for r, v in gprs.items()]
        abi += [(f"register: f{f} kept", s.fpr[f] == v) for f, v in fprs.items()]
        abi += [(f"register: CR bit {b} kept", s.cr[b] == v) for b, v in crs.items()]
        return s.fpr[1], abi
