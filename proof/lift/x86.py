"""x86-64: capstone's decoding, and each instruction's semantics on z3 terms (System V ABI).

Integer registers are 64-bit vectors (a 32-bit write zero-extends), xmm registers 128-bit,
the status flags the ones a condition reads (an instruction that leaves one undefined leaves
it unconstrained), the MXCSR's sticky flags booleans OR-ed by each floating-point operation.
"""

import capstone
from capstone import x86 as cx
import z3

from .elf import Unsupported
from . import run
from .run import State

GPR = ("rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15")
CALLEE_SAVED = ("rbx", "rbp", "r12", "r13", "r14", "r15")
VOLATILE = ("rax", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11")
RED_ZONE = 128  # below the stack pointer, the bytes no signal handler or callee touches
# Each register name: (the 64-bit register, its width, its lowest bit)
ALIASES = {}
for n, (d, w, b) in zip(GPR[:8], [("eax", "ax", "al"), ("ebx", "bx", "bl"), ("ecx", "cx", "cl"), ("edx", "dx", "dl"),
                                  ("esi", "si", "sil"), ("edi", "di", "dil"), ("ebp", "bp", "bpl"), ("esp", "sp", "spl")]):
    ALIASES.update({n: (n, 64, 0), d: (n, 32, 0), w: (n, 16, 0), b: (n, 8, 0)})
for n in GPR[:4]:
    ALIASES[n[1] + "h"] = (n, 8, 8)
for n in GPR[8:]:
    ALIASES.update({n: (n, 64, 0), n + "d": (n, 32, 0), n + "w": (n, 16, 0), n + "b": (n, 8, 0)})
# SSE instructions whose 16-byte memory operand must be 16-byte aligned (else the CPU faults)
ALIGNED_SSE = ("andpd", "andps", "andnpd", "andnps", "orpd", "orps", "xorpd", "xorps", "pand", "pandn", "por", "pxor",
               "movapd", "movaps", "movdqa", "addpd", "mulpd")

# The legacy prefixes, by what the CPU does with each
LEGACY = {0xF0: "lock", 0xF2: "repne", 0xF3: "rep", 0x2E: "cs", 0x36: "ss", 0x3E: "ds", 0x26: "es",
          0x64: "fs", 0x65: "gs", 0x66: "operand-size", 0x67: "address-size"}
# The forms that need a legacy prefix as part of their opcode (its mandatory prefix): each
# mnemonic the decoder gives and the prefixes its encodings take
MANDATORY = {"mulsd": {0xF2}, "addsd": {0xF2}, "movsd": {0xF2}, "cvtsi2sd": {0xF2}, "endbr64": {0xF3},
             "movq": {0x66, 0xF3}, "movd": {0x66},
             **{m: {0x66} for m in ("andpd", "andnpd", "orpd", "xorpd", "movapd", "movupd", "movdqa", "pand",
                                    "pandn", "por", "pxor", "addpd", "mulpd")}}
# One-byte opcodes of the string instructions (movs, cmps, stos, lods, scas, ins, outs), whose
# names the decoder shares with SSE forms (movsd, cmpsd)
STRING_OPCODES = {0xA4, 0xA5, 0xA6, 0xA7, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0x6C, 0x6D, 0x6E, 0x6F}


def prefixes(ins):
    """The instruction's prefixes held to what the lift models, else Unsupported naming the
    prefix: no lock, address size, segment override, repeat or operand size but as a form's
    mandatory prefix (the last before the opcode), the no-ops' padding (operand size and
    cs/ds, which they ignore) and `rep ret` (a return); no string instruction, no EVEX,
    nothing before a VEX prefix, no REX but the last before the opcode."""
    data, k = bytes(ins.bytes), 0
    where = f"{ins.address:#x}: {ins.mnemonic} {ins.op_str}".rstrip()
    legacy = []
    while k < len(data) and data[k] in LEGACY:
        legacy.append(data[k])
        k += 1
    rex = k < len(data) and 0x40 <= data[k] <= 0x4F
    if rex:
        k += 1
        if k < len(data) and (data[k] in LEGACY or 0x40 <= data[k] <= 0x4F):
            raise Unsupported(f"a REX prefix before another prefix (which the CPU ignores) at {where}")
    op = data[k] if k < len(data) else None
    if op == 0x62:
        raise Unsupported(f"an EVEX-encoded instruction at {where}")
    if op in (0xC4, 0xC5) and (legacy or rex):
        raise Unsupported(f"a prefix before VEX (the CPU raises #UD) at {where}")
    if op in STRING_OPCODES:
        raise Unsupported(f"a string instruction at {where}")
    if ins.mnemonic.startswith("nop") and set(legacy) <= {0x66, 0x2E, 0x3E}:
        return
    named = [LEGACY[p] for p in legacy]
    if 0xF0 in legacy:
        raise Unsupported(f"a lock prefix (the CPU raises #UD where it is not allowed) at {where}")
    if legacy == [0x67] and op == 0xE8 and not rex:
        return  # addr32 call rel32: the link's relaxed call through the GOT; no memory operand to size
    if 0x67 in legacy:
        raise Unsupported(f"an address-size prefix at {where}")
    if len(legacy) != len(set(legacy)):
        raise Unsupported(f"a repeated prefix ({', '.join(named)}) at {where}")
    if ins.mnemonic == "ret" and legacy == [0xF3]:
        return  # rep ret: a return
    wanted = MANDATORY.get(ins.mnemonic, set())
    extra = [LEGACY[p] for p in legacy[:-1]] + ([LEGACY[legacy[-1]]] if legacy and legacy[-1] not in wanted else [])
    if extra:
        raise Unsupported(f"the {', '.join(extra)} prefix, which the lift does not model, at {where}")


CONDITIONS = {
    "o": lambda f: f["of"], "no": lambda f: z3.Not(f["of"]),
    "b": lambda f: f["cf"], "ae": lambda f: z3.Not(f["cf"]),
    "e": lambda f: f["zf"], "ne": lambda f: z3.Not(f["zf"]),
    "be": lambda f: z3.Or(f["cf"], f["zf"]), "a": lambda f: z3.And(z3.Not(f["cf"]), z3.Not(f["zf"])),
    "s": lambda f: f["sf"], "ns": lambda f: z3.Not(f["sf"]),
    "l": lambda f: f["sf"] != f["of"], "ge": lambda f: f["sf"] == f["of"],
    "le": lambda f: z3.Or(f["zf"], f["sf"] != f["of"]), "g": lambda f: z3.And(z3.Not(f["zf"]), f["sf"] == f["of"]),
}
# The mnemonic capstone prints for each condition, and its synonyms.
for a, b in (("c", "b"), ("nae", "b"), ("nb", "ae"), ("nc", "ae"), ("z", "e"), ("nz", "ne"), ("na", "be"),
             ("nbe", "a"), ("nge", "l"), ("nl", "ge"), ("ng", "le"), ("nle", "g")):
    CONDITIONS[a] = CONDITIONS[b]


class Lifter:
    big_endian = False
    target = "x86-64"

    def __init__(self, image):
        self.image = image
        self.cs = capstone.Cs(capstone.CS_ARCH_X86, capstone.CS_MODE_64)
        self.cs.detail = True
        self.decoded = {}

    def decode(self, addr):
        if addr not in self.decoded:
            ins = next(self.cs.disasm(self.image.code(addr, 15), addr, 1), None)
            if ins is None:
                raise Unsupported(f"no instruction decodes at {addr:#x}")
            prefixes(ins)
            self.decoded[addr] = ins
        return self.decoded[addr]

    # ---- operands ----------------------------------------------------------------------
    def reg(self, s, name):
        parent, bits, low = ALIASES[name]
        return z3.Extract(low + bits - 1, low, s.gpr[parent]) if bits < 64 else s.gpr[parent]

    def set_reg(self, s, name, value):
        parent, bits, low = ALIASES[name]
        if bits == 64:
            s.gpr[parent] = value
        elif bits == 32:
            s.gpr[parent] = z3.ZeroExt(32, value)
        else:
            old = s.gpr[parent]
            parts = [z3.Extract(63, low + bits, old), value] + ([z3.Extract(low - 1, 0, old)] if low else [])
            s.gpr[parent] = z3.Concat(*parts)

    def address(self, s, ins, op):
        m = op.mem
        if m.segment != 0:
            raise Unsupported(f"a segment override at {ins.address:#x}: {ins.mnemonic} {ins.op_str}")
        if m.base == cx.X86_REG_RIP:
            # found from the piece its relocation names, where a link places the object's apart
            ref = self.image.ref_within(ins.address, ins.size)
            origin = s.mem.base if ref is None or not ref[1] else run.origin(self.image, ref[1])
            addr = origin + z3.BitVecVal(ins.address + ins.size + m.disp, 64)
        else:
            addr = z3.BitVecVal(m.disp, 64)
            if m.base != 0:
                addr = self.reg(s, ins.reg_name(m.base)) + addr
        if m.index != 0:
            addr = addr + self.reg(s, ins.reg_name(m.index)) * m.scale
        return addr

    def read(self, s, ins, op, bits=None):
        bits = bits or op.size * 8
        if op.type == cx.X86_OP_REG:
            name = ins.reg_name(op.reg)
            if name.startswith("xmm"):
                return z3.Extract(bits - 1, 0, s.xmm[int(name[3:])])
            return self.reg(s, name)
        if op.type == cx.X86_OP_IMM:
            return z3.BitVecVal(op.imm & ((1 << bits) - 1), bits)
        if op.type == cx.X86_OP_MEM:
            addr = self.address(s, ins, op)
            if ins.mnemonic in ALIGNED_SSE:
                s.checks.append((f"alignment: the 16-byte operand of {ins.mnemonic} at {ins.address:#x}",
                                 run.aligned(addr, 16)))
            return s.mem.load(addr, bits // 8, False)
        raise Unsupported(f"operand kind {op.type} at {ins.address:#x}")

    def write(self, s, ins, op, value, zero_upper_xmm=False):
        if op.type == cx.X86_OP_REG:
            name = ins.reg_name(op.reg)
            if name.startswith("xmm"):
                i, n = int(name[3:]), value.size()
                s.xmm[i] = value if n == 128 else z3.ZeroExt(128 - n, value) if zero_upper_xmm else \
                    z3.Concat(z3.Extract(127, n, s.xmm[i]), value)
            else:
                self.set_reg(s, name, value)
        elif op.type == cx.X86_OP_MEM:
            addr = self.address(s, ins, op)
            if ins.mnemonic in ALIGNED_SSE:
                s.checks.append((f"alignment: the 16-byte operand of {ins.mnemonic} at {ins.address:#x}",
                                 run.aligned(addr, 16)))
            s.mem.store(addr, value.size() // 8, value, False)
        else:
            raise Unsupported(f"a write to operand kind {op.type} at {ins.address:#x}")

    # ---- status flags ------------------------------------------------------------------
    @staticmethod
    def logic_flags(s, r):
        n = r.size()
        s.flags.update(cf=z3.BoolVal(False), of=z3.BoolVal(False), zf=r == 0, sf=z3.Extract(n - 1, n - 1, r) == 1)

    @staticmethod
    def arith_flags(s, a, b, r, sub):
        n = r.size()
        sign = lambda x: z3.Extract(n - 1, n - 1, x) == 1  # noqa: E731
        if sub:
            cf, of = z3.ULT(a, b), z3.And(sign(a) != sign(b), sign(r) != sign(a))
        else:
            cf, of = z3.ULT(r, a), z3.And(sign(a) == sign(b), sign(r) != sign(a))
        s.flags.update(cf=cf, of=of, zf=r == 0, sf=sign(r))

    def undefined_flags(self, s, *names):
        for n in names:
            s.mem.fresh += 1
            s.flags[n] = z3.Bool(f"undefined.{n}.{s.mem.fresh}")

    # ---- floating point ----------------------------------------------------------------
    def fp_op(self, s, ins, op):
        ops = ins.operands
        x = self.read(s, ins, ops[0], 64)
        y = self.read(s, ins, ops[1], 64)
        result, raised = op(x, y) if y is not None else op(x)
        for f, v in raised.items():
            s.fp[f] = z3.Or(s.fp[f], v)
        self.write(s, ins, ops[0], result)

    # ---- the step ----------------------------------------------------------------------
    def track_stack(self, s):
        run.track_stack(s, s.gpr["rsp"])

    def step(self, s):
        ins = self.decode(s.pc)
        try:
            return self.thunk_call(s, ins) or self.semantics(s, ins)
        except KeyError as e:
            raise Unsupported(f"no semantics for {ins.address:#x}: {ins.mnemonic} {ins.op_str} ({e})")

    def semantics(self, s, ins):
        m, ops = ins.mnemonic, ins.operands
        nxt = ins.address + ins.size
        s.pc = nxt
        where = f"{ins.address:#x}: {m} {ins.op_str}"
        if m in ("nop", "endbr64") or m.startswith("nop"):
            return [s]
        if m in ("mov", "movabs"):
            self.write(s, ins, ops[0], self.read(s, ins, ops[1], ops[0].size * 8))
        elif m == "movzx":
            self.write(s, ins, ops[0], z3.ZeroExt(8 * (ops[0].size - ops[1].size), self.read(s, ins, ops[1])))
        elif m == "lea":
            self.set_reg(s, ins.reg_name(ops[0].reg), z3.Extract(ops[0].size * 8 - 1, 0, self.address(s, ins, ops[1])))
        elif m in ("add", "sub", "cmp"):
            a, b = self.read(s, ins, ops[0]), self.read(s, ins, ops[1], ops[0].size * 8)
            if ops[1].type == cx.X86_OP_IMM:
                b = z3.BitVecVal(ops[1].imm & ((1 << (ops[0].size * 8)) - 1), ops[0].size * 8)
            r = a + b if m == "add" else a - b
            self.arith_flags(s, a, b, r, m != "add")
            if m != "cmp":
                self.write(s, ins, ops[0], r)
        elif m in ("and", "or", "xor", "test"):
            a, b = self.read(s, ins, ops[0]), self.read(s, ins, ops[1], ops[0].size * 8)
            r = a & b if m in ("and", "test") else a | b if m == "or" else a ^ b
            self.logic_flags(s, r)
            if m != "test":
                self.write(s, ins, ops[0], r)
        elif m in ("shl", "shr", "sar"):
            a = self.read(s, ins, ops[0])
            n = a.size()
            if len(ops) != 2 or ops[1].type != cx.X86_OP_IMM:
                raise Unsupported(f"a shift by a register: {where}")
            c = ops[1].imm & (63 if n == 64 else 31)
            if c:
                r = a << c if m == "shl" else z3.LShR(a, c) if m == "shr" else a >> c
                cf = z3.Extract(n - c, n - c, a) == 1 if m == "shl" else z3.Extract(c - 1, c - 1, a) == 1
                self.logic_flags(s, r)
                s.flags["cf"] = cf
                if c == 1:
                    s.flags["of"] = (z3.Extract(n - 1, n - 1, r) == 1) != cf if m == "shl" else \
                        z3.Extract(n - 1, n - 1, a) == 1 if m == "shr" else z3.BoolVal(False)
                else:
                    self.undefined_flags(s, "of")
                self.write(s, ins, ops[0], r)
        elif m in ("btr", "bts", "bt"):
            a = self.read(s, ins, ops[0])
            if ops[1].type != cx.X86_OP_IMM or ops[0].type != cx.X86_OP_REG:
                raise Unsupported(where)
            bit = ops[1].imm % a.size()
            s.flags["cf"] = z3.Extract(bit, bit, a) == 1
            self.undefined_flags(s, "of", "sf")
            if m == "btr":
                self.write(s, ins, ops[0], a & ~z3.BitVecVal(1 << bit, a.size()))
            elif m == "bts":
                self.write(s, ins, ops[0], a | z3.BitVecVal(1 << bit, a.size()))
        elif m.startswith("cmov") and m[4:] in CONDITIONS:
            c = CONDITIONS[m[4:]](s.flags)
            a, b = self.read(s, ins, ops[0]), self.read(s, ins, ops[1])
            self.write(s, ins, ops[0], z3.If(c, b, a))
        elif m.startswith("j") and m[1:] in CONDITIONS:
            target = ops[0].imm
            c = z3.simplify(CONDITIONS[m[1:]](s.flags))
            taken, fall = s.copy(), s
            taken.pc, taken.cond = target, taken.cond + [c]
            fall.cond = fall.cond + [z3.Not(c)]
            if z3.is_true(c):
                return [taken]
            if z3.is_false(c):
                fall.cond.pop()
                return [fall]
            return [taken, fall]
        elif m == "jmp":
            if ops[0].type == cx.X86_OP_IMM:
                s.pc = ops[0].imm
            else:
                s.pc = self.read(s, ins, ops[0])
        elif m == "call":
            target = ops[0].imm if ops[0].type == cx.X86_OP_IMM else self.read(s, ins, ops[0])
            s.checks.append((f"alignment: the stack pointer a multiple of 16 at the call at {ins.address:#x}",
                             run.aligned(s.gpr["rsp"], 16)))
            self.push(s, s.mem.base + nxt)
            s.pc = target
        elif m == "ret":
            if ops:
                raise Unsupported(where)
            s.pc = self.pop(s)
        elif m == "push":
            self.push(s, self.read(s, ins, ops[0]))
        elif m == "pop":
            self.write(s, ins, ops[0], self.pop(s))
        elif m in ("movq", "movd") and ops[0].type == cx.X86_OP_REG and ins.reg_name(ops[0].reg).startswith("xmm"):
            self.write(s, ins, ops[0], self.read(s, ins, ops[1]), zero_upper_xmm=True)
        elif m in ("movq", "movd"):
            self.write(s, ins, ops[0], self.read(s, ins, ops[1], ops[0].size * 8))
        elif m == "movsd":
            value = self.read(s, ins, ops[1], 64)
            # from memory the upper half is cleared; between registers it is kept
            self.write(s, ins, ops[0], value, zero_upper_xmm=ops[1].type == cx.X86_OP_MEM)
        elif m in ("movapd", "movaps", "movdqa", "movupd", "movups"):
            self.write(s, ins, ops[0], self.read(s, ins, ops[1], 128))
        elif m in ("andpd", "andps", "pand", "orpd", "orps", "por", "xorpd", "xorps", "pxor", "andnpd", "andnps", "pandn"):
            if ops[1].type == cx.X86_OP_MEM and m not in ("pand", "por", "pxor", "pandn"):
                pass  # the 16-byte operand's alignment: the file's data is where the linker put it
            a, b = self.read(s, ins, ops[0], 128), self.read(s, ins, ops[1], 128)
            r = (a & b if "and" in m and "andn" not in m else ~a & b if "andn" in m else
                 a | b if "or" in m and "xor" not in m else a ^ b)
            self.write(s, ins, ops[0], r)
        elif m == "mulsd":
            self.fp_op(s, ins, s.fpu.mul)
        elif m == "addsd":
            self.fp_op(s, ins, s.fpu.add)
        elif m == "cvtsi2sd":
            if ops[1].size != 8:
                raise Unsupported(where)
            n = self.read(s, ins, ops[1])
            r, raised = s.fpu.from_int64(n)
            for f, v in raised.items():
                s.fp[f] = z3.Or(s.fp[f], v)
            self.write(s, ins, ops[0], r)
        else:
            return self.more_semantics(s, ins, where)
        return [s]

    def push(self, s, value):
        s.gpr["rsp"] = s.gpr["rsp"] - 8
        self.track_stack(s)
        s.mem.store(s.gpr["rsp"], 8, value, False)

    def pop(self, s):
        v = s.mem.load(s.gpr["rsp"], 8, False)
        s.gpr["rsp"] = s.gpr["rsp"] + 8
        return v

    def outside_call(self, s, name):
        """An outside function, entered with the stack pointer 8 past a multiple of 16: it
        returns a fresh value in rax to the address on the stack; the volatile registers, the
        status flags and every byte below the stack pointer at the call (the red zone too)
        are what it left there; the callee-saved registers, the frames above and the MXCSR's
        control bits are kept, as the ABI promises."""
        s.checks.append((f"alignment: the stack pointer 8 past a multiple of 16 on entry to {name}",
                         run.aligned(s.gpr["rsp"] + 8, 16)))
        s.mem.fresh += 1
        k = s.mem.fresh
        returned = z3.BitVec(f"returned by {name}.{k}", 64)
        s.calls.append((name, returned))
        for r in VOLATILE:
            s.gpr[r] = z3.BitVec(f"{r} after {name}.{k}", 64)
        s.gpr["rax"] = returned
        s.xmm = [z3.BitVec(f"xmm{i} after {name}.{k}", 128) for i in range(16)]
        self.undefined_flags(s, "cf", "zf", "sf", "of")
        s.pc = self.pop(s)
        self.track_stack(s)
        s.mem.havoc_below(s.mem.sp)
        return s

    @staticmethod
    def stack_pointer():
        return z3.BitVec("rsp.0", 64)

    def initial(self, bits, exp, fp_before, fpu):
        """ldexp(value, exp) entered: value's pattern in xmm0's low half, exp in edi's, every
        other bit of every register unknown; the file loaded at any page boundary, the stack
        pointer 8 past a multiple of 16."""
        base, sp0, assumed = run.loaded(self, bits, lambda sp: run.aligned(sp + 8, 16))
        mem = run.Memory(self.image, sp0, base, RED_ZONE)
        s = State()
        s.cond = list(assumed)
        s.gpr = {r: z3.BitVec(f"{r}.0", 64) for r in GPR if r != "rsp"}
        s.gpr["rdi"] = z3.Concat(z3.BitVec("rdi.upper.0", 32), exp)
        s.xmm = [z3.BitVec(f"xmm{i}.0", 128) for i in range(16)]
        s.xmm[0] = z3.Concat(z3.BitVec("xmm0.upper.0", 64), bits)
        s.flags = {f: z3.Bool(f"{f}.0") for f in ("cf", "zf", "sf", "of")}
        s.fp = dict(fp_before)
        s.fpu, s.mem = fpu, mem
        s.gpr["rsp"] = mem.sp0
        s.return_address = z3.BitVec("return address", 64)
        for i in range(8):  # pushed by the call that entered
            mem.stack[i] = z3.Extract(8 * i + 7, 8 * i, s.return_address)
        s.entry_regs = {r: s.gpr[r] for r in CALLEE_SAVED}
        s.pc = self.image.dynamic["ldexp"]
        return s

    def exit(self, s):
        """At the return: the result's pattern, and the ABI's claims (each a z3 boolean)."""
        result = z3.Extract(63, 0, s.xmm[0])
        abi = [("stack: the stack pointer just past the return address", s.gpr["rsp"] == s.mem.sp0 + 8)]
        abi += [(f"register: {r} kept", s.gpr[r] == s.entry_regs[r]) for r in CALLEE_SAVED]
        return result, abi


# What ordinary compilers emit besides: clang's inc and set, frame pointers' leave, the VEX
# forms of -march=x86-64-v3 (each as its SSE form, the upper ymm half left out of the model:
# nothing here reads it), and the retpoline's thunks.
VEX_ARITH = {"vmulsd": "mul", "vaddsd": "add"}
VEX_LOGIC = {"vandpd": "and", "vandps": "and", "vpand": "and", "vorpd": "or", "vorps": "or", "vpor": "or",
             "vxorpd": "xor", "vxorps": "xor", "vpxor": "xor", "vandnpd": "andn", "vandnps": "andn", "vpandn": "andn"}
# VEX moves whose memory operand must be aligned as the SSE one's
VEX_ALIGNED = ("vmovapd", "vmovaps", "vmovdqa")


def _more_semantics(self, s, ins, where):
    m, ops = ins.mnemonic, ins.operands
    if m in ("inc", "dec"):
        a = self.read(s, ins, ops[0])
        one = z3.BitVecVal(1, a.size())
        r = a + one if m == "inc" else a - one
        cf = s.flags["cf"]
        self.arith_flags(s, a, one, r, m == "dec")
        s.flags["cf"] = cf  # inc and dec leave the carry as it was
        self.write(s, ins, ops[0], r)
    elif m == "leave":
        s.gpr["rsp"] = s.gpr["rbp"]
        self.track_stack(s)
        s.gpr["rbp"] = self.pop(s)
    elif m.startswith("set") and m[3:] in CONDITIONS:
        self.write(s, ins, ops[0], z3.If(CONDITIONS[m[3:]](s.flags), z3.BitVecVal(1, 8), z3.BitVecVal(0, 8)))
    elif m in ("movsx", "movsxd"):
        self.write(s, ins, ops[0], z3.SignExt(8 * (ops[0].size - ops[1].size), self.read(s, ins, ops[1])))
    elif m in ("cdqe", "cwde", "cbw"):
        n = {"cdqe": 32, "cwde": 16, "cbw": 8}[m]
        self.set_reg(s, {"cdqe": "rax", "cwde": "eax", "cbw": "ax"}[m], z3.SignExt(n, self.reg(s, ALIASES_BY_BITS[n])))
    elif m == "xchg":
        a, b = self.read(s, ins, ops[0]), self.read(s, ins, ops[1])
        self.write(s, ins, ops[0], b)
        self.write(s, ins, ops[1], a)
    elif m == "bzhi":
        src, idx = self.read(s, ins, ops[1]), self.read(s, ins, ops[2])
        n = src.size()
        k = z3.ZeroExt(n - 8, z3.Extract(7, 0, idx))
        r = z3.If(z3.ULT(k, n), src & ((z3.BitVecVal(1, n) << k) - 1), src)
        self.logic_flags(s, r)
        s.flags["cf"] = z3.UGE(k, n)
        self.write(s, ins, ops[0], r)
    elif m == "vzeroupper":
        pass  # the upper ymm halves, which the model leaves out
    elif m == "wait":
        pass  # clang's strict floating point after a store: the routine runs no x87 operation to wait for
    elif m in ("vmovq", "vmovd"):
        to_xmm = ops[0].type == cx.X86_OP_REG and ins.reg_name(ops[0].reg).startswith("xmm")
        bits = 8 * (ops[1].size if to_xmm else ops[0].size)
        self.write(s, ins, ops[0], self.read(s, ins, ops[1], bits), zero_upper_xmm=to_xmm)
    elif m == "vmovsd" and len(ops) == 3:
        a, b = self.read(s, ins, ops[1], 128), self.read(s, ins, ops[2], 64)
        self.write(s, ins, ops[0], z3.Concat(z3.Extract(127, 64, a), b))
    elif m == "vmovsd":
        self.write(s, ins, ops[0], self.read(s, ins, ops[1], 64), zero_upper_xmm=ops[1].type == cx.X86_OP_MEM)
    elif m in ("vmovapd", "vmovaps", "vmovdqa", "vmovupd", "vmovups", "vmovdqu"):
        if any(op.type == cx.X86_OP_MEM for op in ops) and m in VEX_ALIGNED:
            op = next(op for op in ops if op.type == cx.X86_OP_MEM)
            s.checks.append((f"alignment: the 16-byte operand of {m} at {ins.address:#x}",
                             run.aligned(self.address(s, ins, op), 16)))
        self.write(s, ins, ops[0], self.read(s, ins, ops[1], 128))
    elif m in ("vmovddup", "vpbroadcastq"):
        low = self.read(s, ins, ops[1], 64)
        self.write(s, ins, ops[0], z3.Concat(low, low))
    elif m in VEX_LOGIC and len(ops) == 3:
        a, b = self.read(s, ins, ops[1], 128), self.read(s, ins, ops[2], 128)
        op = VEX_LOGIC[m]
        r = a & b if op == "and" else ~a & b if op == "andn" else a | b if op == "or" else a ^ b
        self.write(s, ins, ops[0], r)
    elif m in VEX_ARITH and len(ops) == 3:
        # the low halves read as the SSE form reads them, so that x + x is seen as such
        a, x, y = self.read(s, ins, ops[1], 128), self.read(s, ins, ops[1], 64), self.read(s, ins, ops[2], 64)
        result, raised = getattr(s.fpu, VEX_ARITH[m])(x, y)
        for f, v in raised.items():
            s.fp[f] = z3.Or(s.fp[f], v)
        self.write(s, ins, ops[0], z3.Concat(z3.Extract(127, 64, a), result))
    elif m == "vcvtsi2sd" and len(ops) == 3:
        if ops[2].size != 8:
            raise Unsupported(where)
        a, n = self.read(s, ins, ops[1], 128), self.read(s, ins, ops[2])
        r, raised = s.fpu.from_int64(n)
        for f, v in raised.items():
            s.fp[f] = z3.Or(s.fp[f], v)
        self.write(s, ins, ops[0], z3.Concat(z3.Extract(127, 64, a), r))
    else:
        raise Unsupported(f"no semantics for {where}")
    return [s]


def _thunk_call(self, s, ins):
    """A retpoline's call: one whose target drops the address it pushed (lea rsp, [rsp + 8],
    add rsp, 8) or overwrites it (mov qword ptr [rsp], reg) before anything else, so that the
    ret after it goes to the caller or to the register's target. It is a jump, not a call
    into a function: the stack pointer's alignment at a call is not asked of it. None for
    any other instruction."""
    if ins.mnemonic != "call" or ins.operands[0].type != cx.X86_OP_IMM:
        return None
    first = self.decode(ins.operands[0].imm)
    text = f"{first.mnemonic} {first.op_str}"
    if text not in ("lea rsp, [rsp + 8]", "add rsp, 8") and \
            not (first.mnemonic == "mov" and first.op_str.startswith("qword ptr [rsp], ")):
        return None
    s.pc = ins.operands[0].imm
    self.push(s, s.mem.base + ins.address + ins.size)
    return [s]


ALIASES_BY_BITS = {32: "eax", 16: "ax", 8: "al"}
Lifter.more_semantics = _more_semantics
Lifter.thunk_call = _thunk_call
