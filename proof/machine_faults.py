#!/usr/bin/python3
"""Seeded faults for machine.py: a byte patch of a copy of a library file, each found by
decoding the instructions the run reaches (never by a fixed offset), or a library built
wrong. Each fault names the claim it breaks and the exit machine.py must give for it: 1 with
a counterexample naming that claim (and, where the file's outcome is determinate and the
claim one the probe shows, the probe line, run with the patched file preloaded, shows it); 2
with the refusal named; 0 for a patch that keeps behaviour.

usage: machine_faults.py list                  each fault and the file it patches
       machine_faults.py NAME LIBRARY PROBE    (PROBE run through LDEXP_EMULATOR if set)
Exit status: 0 as expected, 1 not, 2 bad usage or the patched instruction not found.
"""

import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from elftools.elf.dynamic import DynamicSection  # noqa: E402
from elftools.elf.elffile import ELFFile  # noqa: E402
from elftools.elf.relocation import RelocationSection  # noqa: E402

import statement as st  # noqa: E402
from lift.elf import Image, Unsupported  # noqa: E402

MACHINE = os.path.join(HERE, "machine.py")


class Reached:
    """The file's image and every instruction the run reaches from ldexp."""

    def __init__(self, library):
        import machine as m
        self.image = Image(library)
        self.lifter = m.lifter_for(self.image)
        bits, exp, before = m.variables()
        m.paths(self.image, self.lifter, m.fp.Abstract("nearest", m.fp.Config(self.lifter.target)), bits, exp, before)
        self.decoded = self.lifter.decoded
        self.ppc = self.lifter.target == "powerpc"

    def text(self, i):
        """x86-64: capstone's 'mnemonic operands'; PowerPC: the mnemonic and its fields."""
        return i.text() if self.ppc else f"{i.mnemonic} {i.op_str}"

    def all(self, pattern):
        return sorted((i for i in self.decoded.values() if re.fullmatch(pattern, self.text(i))), key=lambda i: i.address)

    def one(self, pattern):
        hits = self.all(pattern)
        if len(hits) != 1:
            raise LookupError(f"{len(hits)} instructions '{pattern}' reached from ldexp")
        return hits[0]

    def after(self, i):
        return self.decoded.get(i.address + i.size)

    def padding(self, addr):
        """The end of the run of no-ops from addr on, none of them reached."""
        if self.ppc:
            while self.image.code(addr, 4) == bytes.fromhex("60000000") and addr not in self.decoded:
                addr += 4
            return addr
        while addr not in self.decoded:
            ins = next(self.lifter.cs.disasm(self.image.code(addr, 15), addr, 1), None)
            if ins is None or not ins.mnemonic.startswith("nop"):
                break
            addr += ins.size
        return addr

    def at(self, addr, data):
        return [(self.image.file_offset(addr), data)]


def word(i, value):
    return i.address, value.to_bytes(4, "big")


def x86(i, data):
    return i.address, bytes(data)


def imm32(i, value):
    """An x86-64 instruction with its trailing 32-bit immediate replaced."""
    return x86(i, bytes(i.bytes[:-4]) + (value & 0xFFFFFFFF).to_bytes(4, "little"))


def low16(i, value):
    """A PowerPC D-form instruction with its 16-bit field replaced."""
    return word(i, (i.word & 0xFFFF0000) | (value & 0xFFFF))


def patches(r, *edits):
    """(address, bytes) edits as (file offset, bytes)."""
    return [(r.image.file_offset(a), d) for a, d in edits]


# ---- x86-64 -----------------------------------------------------------------------------

def x86_after_mul(r, mul, extra):
    """extra put between a path's last multiply and its ret, in the no-ops after it (the
    first such multiply with room)."""
    for i in r.all(mul):
        ret = r.after(i)
        data = bytes(i.bytes) + bytes(extra) + b"\xc3"
        if ret is not None and ret.mnemonic == "ret" and len(data) <= r.padding(ret.address + 1) - i.address:
            return patches(r, (i.address, data))
    raise LookupError(f"no '{mul}' before a ret with room after it")


def x86_errno_store(r):
    return r.one(r"mov dword ptr \[rax\], 0x22")


def x86_errno_twice(r):
    """After the accessor's call: the result reloaded, 34 stored twice, the frame dropped."""
    store = x86_errno_store(r)
    reload = next(i for i in r.decoded.values() if i.address + i.size == store.address)
    pop = r.after(store)
    ret = r.after(pop)
    assert pop.mnemonic == "add" and ret.mnemonic == "ret", (pop, ret)
    data = bytes(reload.bytes) + bytes.fromhex("b922000000 8908 8908") + bytes(pop.bytes) + b"\xc3"
    if len(data) > r.padding(ret.address + 1) - reload.address:
        raise LookupError("no room after the accessor's call")
    return patches(r, (reload.address, data))


def x86_frame(r, new):
    """The frame that calls out made new bytes instead of its size (each adjustment)."""
    sub = r.one(r"sub rsp, 0x[0-9a-f]+")
    size = sub.operands[1].imm
    adds = r.all(rf"add rsp, {size:#x}")
    return patches(r, *[(i.address, bytes(i.bytes[:-1]) + bytes([new])) for i in [sub, *adds]])


def x86_below_stack(r):
    """The result kept across the call below the stack pointer, in the red zone, not in the
    frame: every access to its slot (8(%rsp), and its high word at 12(%rsp) where a screen
    reads it) in the function that calls the accessor moved 16 bytes down."""
    store = x86_errno_store(r)
    sub = max((i for i in r.all(r"sub rsp, 0x[0-9a-f]+") if i.address < store.address), key=lambda i: i.address)
    end = r.after(r.after(store))
    while end is not None and end.mnemonic != "ret":
        end = r.after(end)
    hits = [i for i in r.all(r"\w+ .*\[rsp \+ (8|0xc)\].*") if sub.address < i.address < end.address]
    if not any(re.fullmatch(r"(movsd|movq) xmm0, qword ptr \[rsp \+ 8\]", r.text(i)) for i in hits):
        raise LookupError("the result is not kept at 8(%rsp) across the call")
    return patches(r, *[(i.address, bytes(i.bytes[:-1]) + bytes([(i.bytes[-1] - 16) & 0xFF])) for i in hits])


def x86_absolute_table(r):
    """The first table's address taken as the link-time constant (code for address 0)."""
    i = r.all(r"lea rdx, \[rip \+ 0x[0-9a-f]+\]")[0]
    target = i.address + i.size + i.disp
    return patches(r, (i.address, b"\xba" + target.to_bytes(4, "little") + b"\x66\x90"))


def power_bits(n):
    """2^n's binary64 pattern, for n in the normal range."""
    return (1023 + n) << 52


STEP = st.Registers64.FIRST_STEP_DOWN


def x86_rodata(r):
    """far down's first step, 2^STEP in read-only data, made 2^(STEP + 1)."""
    for i in r.all(r"mulsd xmm0, qword ptr \[rip \+ 0x[0-9a-f]+\]"):
        addr = i.address + i.size + i.disp
        if int.from_bytes(r.image.read(addr, 8), "little") == power_bits(STEP):
            return patches(r, (addr, power_bits(STEP + 1).to_bytes(8, "little")))
    raise LookupError(f"no multiply by 2^{STEP} from read-only data reached from ldexp")


def opcode(r, pattern, old, new):
    i = r.one(pattern)
    assert i.bytes[0] == old, i
    return patches(r, (i.address, bytes([new]) + bytes(i.bytes[1:])))


# ---- PowerPC ----------------------------------------------------------------------------

def ppc_fields(**f):
    return ", ".join(f"{k}={v}" for k, v in f.items())


def ppc_errno_store(r):
    return r.one(r"stw rt=9, ra=3, d=0")


def ppc_near_mul(r):
    """The near path's multiply: the one its frame's release and blr follow."""
    for i in r.all(r"fmul frt=1, fra=1, frc=0, rc=0"):
        release, ret = r.after(i), r.after(r.after(i))
        if release is not None and release.mnemonic == "addi" and ret is not None and ret.mnemonic == "bclr":
            return i
    raise LookupError("no fmul, addi, blr reached from ldexp")


def ppc_near_blr(r):
    """The blr that ends the near path."""
    return r.after(r.after(ppc_near_mul(r)))


def ppc_release_after(r, i):
    """The frame's release (addi r1, r1, SIZE) that follows i on its path."""
    while i is not None and not (i.mnemonic == "addi" and i.rt == 1 and i.ra == 1):
        i = r.after(i)
    if i is None:
        raise LookupError("no release of the frame after the accessor's call")
    return i


def ppc_release_too_far(r):
    release = ppc_release_after(r, ppc_errno_store(r))
    return patches(r, low16(release, release.d + 16))


def ppc_room(r, size):
    """Where size bytes of no-ops stand that no path reaches: after the code, else the first
    such run in the executable segment (a PLT's padding, which -z now leaves unused)."""
    pad = max(r.decoded) + 4
    if r.padding(pad) - pad >= size:
        return pad
    for start, end, _, writable, executable in r.image.segments:
        if executable and not writable:
            for pad in range(start + -start % 4, end - size + 1, 4):
                if r.image.code(pad, 4) == bytes.fromhex("60000000") and r.padding(pad) - pad >= size:
                    return pad
    raise LookupError(f"no {size} bytes of no-ops the code does not reach")


def ppc_detour(r, ret, words):
    """ret made a branch to no-ops the code does not reach, where words and a blr are put."""
    pad = ppc_room(r, 4 * (len(words) + 1))
    data = b"".join(w.to_bytes(4, "big") for w in [*words, ret.word])
    return patches(r, word(ret, 0x48000000 | ((pad - ret.address) & 0x03FFFFFC)), (pad, data))


def ppc_frame(r, new):
    """The frame that calls out (the one with a LR save) made new bytes instead of its size."""
    save = r.one(r"stw rt=0, ra=1, d=\d+")
    frame = max((i for i in r.all(r"stwu rt=1, ra=1, d=-\d+") if i.address < save.address), key=lambda i: i.address)
    size = -frame.d
    edits = [low16(frame, -new)]
    edits += [low16(i, new) for i in r.all(rf"addi rt=1, ra=1, d={size}")]
    edits += [low16(i, save.d - size + new) for i in r.all(rf"(lwz|stw) rt=0, ra=1, d={save.d}")]
    return patches(r, *edits)


def ppc_below_stack(r):
    """The result kept across the call at -8(r1), below the stack pointer, not in the frame
    of the function that calls out."""
    save = r.one(r"stw rt=0, ra=1, d=\d+")
    start = max(i.address for i in r.all(r"stwu rt=1, ra=1, d=-\d+") if i.address < save.address)
    end = ppc_errno_store(r).address
    hits = r.all(r"(stfd|lfd) rt=1, ra=1, d=8") + r.all(r"lwz rt=(9|10), ra=1, d=(8|12)")
    return patches(r, *[low16(i, i.d - 16) for i in hits if start < i.address < end])


def ppc_absolute_got(r):
    """The stub's base, from which it finds the accessor's word, at its link-time address
    (code for address 0)."""
    bcl = r.one(r"bc bo=20, bi=31, bd=4, aa=0, lk=1")
    mflr = r.after(bcl)
    assert mflr.mnemonic == "mfspr", mflr
    return patches(r, word(mflr, (14 << 26) | (mflr.rt << 21) | (bcl.address + 4)))


# ---- the file's tables ------------------------------------------------------------------

def relocation_type(r, symbol, new):
    """The relocation that fills the slot of symbol retyped new."""
    with open(r.image.path, "rb") as f:
        elf = ELFFile(f)
        for sec in elf.iter_sections():
            if not isinstance(sec, RelocationSection):
                continue
            symtab = elf.get_section(sec["sh_link"])
            for k, rel in enumerate(sec.iter_relocations()):
                if symtab.get_symbol(rel["r_info_sym"]).name == symbol:
                    at = sec["sh_offset"] + k * sec["sh_entsize"]
                    info_at = at + elf.elfclass // 8
                    if elf.elfclass == 64:
                        info = (rel["r_info"] & ~0xFFFFFFFF) | new
                        return [(info_at, info.to_bytes(8, "little"))]
                    info = (rel["r_info"] & ~0xFF) | new
                    return [(info_at, info.to_bytes(4, "big" if not elf.little_endian else "little"))]
    raise LookupError(f"no relocation names {symbol}")


def textrel(r):
    """DT_FLAGS with DF_TEXTREL set."""
    with open(r.image.path, "rb") as f:
        elf = ELFFile(f)
        for sec in elf.iter_sections():
            if isinstance(sec, DynamicSection):
                for k, tag in enumerate(sec.iter_tags()):
                    if tag.entry.d_tag == "DT_FLAGS":
                        at = sec["sh_offset"] + k * sec["sh_entsize"] + elf.elfclass // 8
                        size, order = elf.elfclass // 8, "little" if elf.little_endian else "big"
                        return [(at, (tag.entry.d_val | 4).to_bytes(size, order))]
    raise LookupError("no DT_FLAGS")


class Fault:
    def __init__(self, name, file, what, claim, exit, patch):
        self.name, self.file, self.what, self.claim, self.exit, self.patch = name, file, what, claim, exit, patch


ERRNO = "__errno_location"
FAULTS = [Fault(*f) for f in [
    # x86-64, the 64-bit code (the shipped file)
    ("immediate", "64-bit", "the near range's bound 2045 made 2046: exp 1024 takes one multiply by inf", "result", 1,
     lambda r: patches(r, imm32(r.one(r"cmp eax, 0x7fd"), 0x7FE))),
    ("branch", "64-bit", f"a subnormal's overflow past exp {st.Registers64.SUBNORMAL_UP_BOUND} made past "
     f"{st.Registers64.SUBNORMAL_UP_BOUND - 1}", "result", 1,
     lambda r: opcode(r, r"jle 0x[0-9a-f]+", 0x7E, 0x7C)),
    ("rodata", "64-bit", f"far down's first step 2^{STEP} in read-only data made 2^{STEP + 1}", "result", 1,
     x86_rodata),
    ("addsd", "64-bit", "the near range's multiply made an add", "result", 1,
     lambda r: patches(r, x86(r.one(r"mulsd xmm0, xmm1"), bytes.fromhex("f20f58c1")))),
    ("flags", "64-bit", "the near range's power squared after the multiply: overflow from exp 512", "flag", 1,
     lambda r: x86_after_mul(r, r"mulsd xmm0, xmm1", bytes.fromhex("f20f59c9"))),
    ("errno-value", "64-bit", "the stored 34 made 33", "errno value", 1,
     lambda r: patches(r, imm32(x86_errno_store(r), 33))),
    ("errno-address", "64-bit", "34 stored through rdx, not the accessor's address", "errno address", 1,
     lambda r: patches(r, x86(x86_errno_store(r), bytes.fromhex("c702") + bytes(x86_errno_store(r).bytes[2:])))),
    ("errno-twice", "64-bit", "34 stored twice", "errno value", 1, x86_errno_twice),
    ("errno-dropped", "64-bit", "the store of 34 made a no-op", "errno value", 1,
     lambda r: patches(r, x86(x86_errno_store(r), bytes.fromhex("660f1f440000")))),
    ("rbx", "64-bit", "rbx cleared on the near range's path", "register", 1,
     lambda r: x86_after_mul(r, r"mulsd xmm0, xmm1", bytes.fromhex("31db"))),
    ("stack-pointer", "64-bit", "the frame released 16 bytes too far on the path without a range error", "stack", 1,
     lambda r: patches(r, x86(r.all(r"add rsp, 0x18")[0], bytes.fromhex("4883c428")))),
    ("alignment", "64-bit", "the frame 8 bytes smaller: both calls with the stack off by 8", "alignment", 1,
     lambda r: x86_frame(r, 0x10)),
    ("below-stack", "64-bit", "the result kept across the accessor's call in the red zone", "result", 1,
     x86_below_stack),
    ("load-address", "64-bit", "far down's table at its link-time address, not the loaded one", "load address", 1,
     x86_absolute_table),
    ("relocation", "64-bit", f"{ERRNO}'s slot filled by an IRELATIVE resolver", "R_X86_64_IRELATIVE", 2,
     lambda r: relocation_type(r, ERRNO, 37)),
    ("textrel", "64-bit", "the file flagged TEXTREL", "TEXTREL", 2, textrel),
    ("equivalent", "64-bit", "exp > 0 made exp >= 0 where exp is never 0 (outside -1022..1023)", None, 0,
     lambda r: opcode(r, r"jg 0x[0-9a-f]+", 0x7F, 0x7D)),
    ("equivalent-screen", "64-bit", "the result's screen 'below' made 'below or equal', where equal is an odd "
     "doubled pattern", None, 0, lambda r: opcode(r, r"jb 0x[0-9a-f]+", 0x72, 0x76)),
    ("equivalent-ah", "64-bit", "ah, volatile, cleared on the near range's path", None, 0,
     lambda r: x86_after_mul(r, r"mulsd xmm0, xmm1", bytes.fromhex("b400"))),
    ("associative", "associative", "a library built with -fassociative-math (the far-down steps reassociated)",
     "result", 1, None),
    # x86-64, the word-sized code
    ("word-sized.immediate", "word-sized", "the near range's top 1023 made 1024", "result", 1,
     lambda r: patches(r, imm32(r.one(r"cmp edi, 0x3ff"), 0x400))),
    ("word-sized.flags", "word-sized", "xmm1, unset, squared after the near range's multiply", "flag", 1,
     lambda r: x86_after_mul(r, r"mulsd xmm0, qword ptr \[rsp - 8\]", bytes.fromhex("f20f59c9"))),
    ("word-sized.errno-value", "word-sized", "the stored 34 made 33", "errno value", 1,
     lambda r: patches(r, imm32(x86_errno_store(r), 33))),
    ("word-sized.errno-address", "word-sized", "34 stored through rdx, not the accessor's address", "errno address",
     1, lambda r: patches(r, x86(x86_errno_store(r), bytes.fromhex("c702") + bytes(x86_errno_store(r).bytes[2:])))),
    ("word-sized.errno-dropped", "word-sized", "the store of 34 made a no-op", "errno value", 1,
     lambda r: patches(r, x86(x86_errno_store(r), bytes.fromhex("660f1f440000")))),
    ("word-sized.rbx", "word-sized", "rbx cleared on the near range's path", "register", 1,
     lambda r: x86_after_mul(r, r"mulsd xmm0, qword ptr \[rsp - 8\]", bytes.fromhex("31db"))),
    ("word-sized.relocation", "word-sized", f"{ERRNO}'s slot filled by an IRELATIVE resolver", "R_X86_64_IRELATIVE",
     2, lambda r: relocation_type(r, ERRNO, 37)),
    ("word-sized.stack-pointer", "word-sized", "the frame released 16 bytes too far on the path without a range "
     "error", "stack", 1, lambda r: patches(r, x86(r.all(r"add rsp, 0x18")[0], bytes.fromhex("4883c428")))),
    ("word-sized.alignment", "word-sized", "the frame 8 bytes smaller: both calls with the stack off by 8",
     "alignment", 1, lambda r: x86_frame(r, 0x10)),
    ("word-sized.below-stack", "word-sized", "the result kept across the accessor's call in the red zone", "result",
     1, x86_below_stack),
    ("word-sized.threshold", "word-sized", "scale_up's 2046 made 2045: exp 2046 through three steps, same results",
     None, 0, lambda r: patches(r, imm32(r.one(r"cmp edi, 0x7fe"), 0x7FD))),
    # PowerPC (the word-sized code)
    ("powerpc.immediate", "powerpc", "the near range's top 1023 made 1024", "result", 1,
     lambda r: patches(r, low16(r.one(r"cmpwi bf=0, ra=3, imm=1023"), 1024))),
    ("powerpc.fadd", "powerpc", "the near range's multiply made an add", "result", 1,
     lambda r: patches(r, word(ppc_near_mul(r), 0xFC21002A))),
    ("powerpc.flags", "powerpc", "the near range's power squared after the multiply: overflow from exp 512", "flag",
     1, lambda r: ppc_detour(r, ppc_near_blr(r), [0xFC000032])),
    ("powerpc.errno-value", "powerpc", "the stored 34 made 33", "errno value", 1,
     lambda r: patches(r, low16(r.one(r"addi rt=9, ra=0, d=34"), 33))),
    ("powerpc.errno-address", "powerpc", "34 stored at 4(r3)", "errno address", 1,
     lambda r: patches(r, low16(ppc_errno_store(r), 4))),
    ("powerpc.errno-twice", "powerpc", "34 stored twice", "errno value", 1,
     lambda r: ppc_detour(r, next(i for i in sorted(r.all(r"bclr bo=20, bi=0, lk=0"), key=lambda i: i.address)
                                  if i.address > ppc_errno_store(r).address), [ppc_errno_store(r).word])),
    ("powerpc.errno-dropped", "powerpc", "the store of 34 made a no-op", "errno value", 1,
     lambda r: patches(r, word(ppc_errno_store(r), 0x60000000))),
    ("powerpc.r14", "powerpc", "r14 cleared on the near range's path", "register", 1,
     lambda r: ppc_detour(r, ppc_near_blr(r), [0x39C00000])),
    ("powerpc.f14", "powerpc", "f14 overwritten on the near range's path", "register", 1,
     lambda r: ppc_detour(r, ppc_near_blr(r), [0xFDC00890])),
    ("powerpc.stack-pointer", "powerpc", "the frame released 16 bytes too far after the range error", "stack", 1,
     ppc_release_too_far),
    ("powerpc.alignment", "powerpc", "the frame that calls out 24 bytes: the calls with r1 off by 8", "alignment", 1,
     lambda r: ppc_frame(r, 24)),
    ("powerpc.below-stack", "powerpc", "the result kept across the accessor's call at -8(r1)", "result", 1,
     ppc_below_stack),
    ("powerpc.load-address", "powerpc", "the accessor's word found from the stub's link-time address", "load address",
     1, ppc_absolute_got),
    ("powerpc.relocation", "powerpc", f"{ERRNO}'s slot filled by an IRELATIVE resolver", "R_PPC_IRELATIVE", 2,
     lambda r: relocation_type(r, ERRNO, 248)),
    ("powerpc.threshold", "powerpc", "scale_up's 2046 made 2045: exp 2046 through three steps, same results", None, 0,
     lambda r: patches(r, low16(r.one(r"cmpwi bf=0, ra=3, imm=2046"), 2045))),
]]
FAULTS = {f.name: f for f in FAULTS}


# ---- the code run at load, the libraries needed, PowerPC's XER and back chain, the search's
# edges ------------------------------------------------------------------------------------

def load_time(r, what):
    """The entry of the function the loader runs that the file's tables name what (DT_INIT,
    DT_INIT_ARRAY[0], ...)."""
    from lift import loadtime
    return dict(loadtime.functions(r.image))[what]


def x86_from(r, addr):
    """capstone's decoding from addr to the first ret or jmp (code the run from ldexp does
    not reach)."""
    out = []
    for ins in r.lifter.cs.disasm(bytes(r.image.code(addr, 64)), addr):
        out.append(ins)
        if ins.mnemonic in ("ret", "jmp"):
            break
    return out


def x86_first(r, addr, pattern):
    hits = [i for i in x86_from(r, addr) if re.fullmatch(pattern, f"{i.mnemonic} {i.op_str}")]
    if not hits:
        raise LookupError(f"no '{pattern}' from {addr:#x}")
    return hits[0]


def slot_of(r, symbol):
    """The relocated word the loader fills with symbol's address."""
    return min(at for at, slot in r.image.slots.items() if slot[0] == "symbol" and slot[1] == symbol)


def x86_retarget(i, target):
    """A rip-relative instruction made to reach target."""
    data = bytes(i.bytes)
    old = (i.disp & 0xFFFFFFFF).to_bytes(4, "little")
    at = data.find(old)
    assert at > 0, i
    new = ((target - (i.address + i.size)) & 0xFFFFFFFF).to_bytes(4, "little")
    return i.address, data[:at] + new + data[at + 4:]


def needed(r, name):
    """DT_NEEDED of the C library made the file's own soname: a library beyond the C library."""
    with open(r.image.path, "rb") as f:
        elf = ELFFile(f)
        for sec in elf.iter_sections():
            if isinstance(sec, DynamicSection):
                tags = list(sec.iter_tags())
                soname = next(t.entry.d_val for t in tags if t.entry.d_tag == "DT_SONAME")
                for k, tag in enumerate(tags):
                    if tag.entry.d_tag == "DT_NEEDED" and tag.needed == name:
                        at = sec["sh_offset"] + k * sec["sh_entsize"] + elf.elfclass // 8
                        size, order = elf.elfclass // 8, "little" if elf.little_endian else "big"
                        return [(at, soname.to_bytes(size, order))]
    raise LookupError(f"no DT_NEEDED {name}")


def x86_special_ret(r):
    """The ret of ldexp's own path for a zero, an infinity or a NaN: the first ret from its entry."""
    i = r.decoded[r.image.dynamic["ldexp"]]
    while i is not None and i.mnemonic != "ret":
        i = r.after(i)
    if i is None or r.padding(i.address + 1) - i.address < 5:
        raise LookupError("no ret with room after it on ldexp's own path")
    return i


def x86_data_step(r):
    """far down's first step, 2^STEP, read from the file's writable, unprotected bytes (which a
    constructor may set) instead of its read-only data."""
    for i in r.all(r"mulsd xmm0, qword ptr \[rip \+ 0x[0-9a-f]+\]"):
        addr = i.address + i.size + i.disp
        if int.from_bytes(r.image.read(addr, 8), "little") == power_bits(STEP):
            for start, end, _, writable, _ in r.image.segments:
                for at in range(start, end - 7, 8):
                    if writable and not r.image.trusted(at, 8):
                        return patches(r, x86_retarget(i, at))
    raise LookupError(f"no multiply by 2^{STEP} from read-only data, or no writable bytes")


def ppc_words(r, addr, n=32):
    from lift import ppc
    out = []
    for k in range(n):
        a = addr + 4 * k
        try:
            out.append(ppc.decode(a, int.from_bytes(r.image.code(a, 4), "big")))
        except Unsupported:
            break
        if out[-1].mnemonic in ("bclr", "bcctr") or (out[-1].mnemonic == "b" and not out[-1].lk):
            break
    return out


def ppc_base(words):
    """The register and the address the bcl, mflr, addis, addi sequence leaves in it."""
    for k, i in enumerate(words):
        if i.mnemonic == "bc" and i.lk and i.bd == 4:
            mflr = next(j for j in words[k + 1:] if j.mnemonic == "mfspr" and j.spr == "lr")
            reg = mflr.rt
            hi = next(j for j in words if j.mnemonic == "addis" and j.rt == reg and j.ra == reg)
            lo = next(j for j in words if j.mnemonic == "addi" and j.rt == reg and j.ra == reg)
            return reg, i.address + 4 + (hi.d << 16) + lo.d
    raise LookupError("no bcl, mflr, addis, addi")


def ppc_init_call(r):
    """_init's call through the PLT to the weak __gmon_start__ made to take the accessor's word."""
    words = ppc_words(r, load_time(r, "DT_INIT"))
    reg, base = ppc_base(words)
    bl = next(i for i in words if i.mnemonic == "b" and i.lk)
    stub = ppc_words(r, bl.address + bl.li, 4)[0]
    assert stub.mnemonic == "lwz" and stub.ra == reg, stub
    return patches(r, low16(stub, slot_of(r, ERRNO) - base))


def ppc_fini_store(r):
    """__do_global_dtors_aux's store of its done flag (in .bss) made into its protected .got2."""
    words = ppc_words(r, load_time(r, "DT_FINI_ARRAY[0]"))
    reg, base = ppc_base(words)
    stb = next(i for i in words if i.mnemonic == "stb")
    got2 = next(i for i in words if i.mnemonic == "lwz" and i.ra == reg)
    return patches(r, word(stb, (38 << 26) | (stb.rt << 21) | (reg << 16) | (got2.d & 0xFFFF)))


def ppc_glink(r, size):
    """Where size bytes of the lazy binder's code stand (__glink, which the .plt's unrelocated
    words name): never run where the file binds now, as the loader does it for these files."""
    plt = [at for at, slot in r.image.slots.items() if slot[0] == "symbol" and r.image.segment(at, 4)
           and r.image.word(at) != 0]
    start = min(r.image.word(at) for at in plt)
    ends = [e for _, e in [(0, load_time(r, "DT_FINI"))] if e > start]
    end = min(ends + [s[1] for s in r.image.segments if s[0] <= start < s[1]])
    if end - start < size or any(start <= a < end for a in r.decoded):
        raise LookupError(f"no {size} bytes of the lazy binder's code")
    return start


def ppc_xer_so(r):
    """The accessor's call made twice over, by XER[SO] before it: after it, the store of 34
    skipped where SO changed, which the ABI lets the accessor do."""
    call = ppc_errno_store(r)
    while not (call.mnemonic == "b" and call.lk):
        call = next(i for i in r.decoded.values() if i.address + 4 == call.address)
    back = ppc_errno_store(r).address + 4
    pad = ppc_glink(r, 4 * 14)
    errno = call.address + call.li

    def b(at, to, link=0):
        return 0x48000000 | ((to - at) & 0x03FFFFFC) | link

    cmp7, li34, store = 0x2F830000, 0x39200022, ppc_errno_store(r).word
    words = [cmp7, 0x419F0000 | 28, b(pad + 8, errno, 1), li34, cmp7, 0x419F0008, store, b(pad + 28, back),
             b(pad + 32, errno, 1), li34, cmp7, 0x409F0008, store, b(pad + 52, back)]
    data = b"".join(w.to_bytes(4, "big") for w in words)
    return patches(r, word(call, b(call.address, pad)), (pad, data))


def ppc_special_blr(r):
    """The blr of ldexp's own path for a zero, an infinity or a NaN: the first from its entry."""
    entry = r.image.dynamic["ldexp"]
    return min((i for i in r.all(r"bclr bo=20, bi=0, lk=0") if i.address > entry), key=lambda i: i.address)


def ppc_chain_overwritten(r):
    """The frame's release before the special path's blr made a branch to: stw r9, 0(r1); the
    release; blr."""
    blr = ppc_special_blr(r)
    release = next(i for i in r.decoded.values() if i.address + 4 == blr.address)
    assert release.mnemonic == "addi" and release.rt == 1 and release.ra == 1, release
    pad = ppc_room(r, 12)
    data = b"".join(w.to_bytes(4, "big") for w in [0x91210000, release.word, blr.word])
    return patches(r, word(release, 0x48000000 | ((pad - release.address) & 0x03FFFFFC)), (pad, data))


FAULTS.update((f.name, f) for f in [Fault(*f) for f in [
    ("init-array.mxcsr", "64-bit", "the constructor (frame_dummy) made to load the MXCSR", "ldmxcsr", 2,
     lambda r: patches(r, (load_time(r, "DT_INIT_ARRAY[0]"), bytes.fromhex("0fae5424fcc3")))),
    ("init.call", "64-bit", f"_init's call of the weak __gmon_start__ made a call of {ERRNO}",
     f"calls {ERRNO}", 2,
     lambda r: patches(r, x86_retarget(x86_first(r, load_time(r, "DT_INIT"), r"mov rax, qword ptr \[rip \+ .*\]"),
                                       slot_of(r, ERRNO)))),
    ("fini-array.store", "64-bit", f"__do_global_dtors_aux's done flag stored into {ERRNO}'s protected slot",
     "memory: a store", 2,
     lambda r: patches(r, x86_retarget(x86_first(r, load_time(r, "DT_FINI_ARRAY[0]"),
                                                 r"mov byte ptr \[rip \+ .*\], 1"), slot_of(r, ERRNO)))),
    ("needed", "64-bit", "a library beyond the C library needed (DT_NEEDED the file's own soname)",
     "DT_NEEDED libldexp.so.1", 2, lambda r: needed(r, "libc.so.6")),
    ("nan-quieted", "64-bit", "the value added to itself on the return of a zero, an infinity or a NaN: a "
     "signalling NaN quieted, invalid raised", "result", 1,
     lambda r: patches(r, x86(x86_special_ret(r), bytes.fromhex("f20f58c0c3")))),
    ("data-step", "64-bit", f"far down's first step 2^{STEP} read from writable bytes a constructor may set",
     "which nothing protects", 2, x86_data_step),
    ("powerpc.init.call", "powerpc", f"_init's call of the weak __gmon_start__ made a call of {ERRNO}",
     f"calls {ERRNO}", 2, ppc_init_call),
    ("powerpc.fini-array.store", "powerpc", "__do_global_dtors_aux's done flag stored into its protected .got2",
     "memory: a store", 2, ppc_fini_store),
    ("powerpc.init-array.fpscr", "powerpc", "the constructor (frame_dummy) made to set the FPSCR's NI bit",
     "mtfsb1", 2, lambda r: patches(r, (load_time(r, "DT_INIT_ARRAY[0]"), (0xFFA0004C).to_bytes(4, "big")))),
    ("powerpc.needed", "powerpc", "a library beyond the C library needed (DT_NEEDED the file's own soname)",
     "DT_NEEDED libldexp.so.1", 2, lambda r: needed(r, "libc.so.6")),
    ("powerpc.xer-so", "powerpc", "the store of 34 skipped where XER[SO] changed across the accessor's call",
     "errno value", 1, ppc_xer_so),
    ("powerpc.back-chain", "powerpc", "the back chain overwritten just before the frame's release on the return "
     "of a zero, an infinity or a NaN, a path that calls out nowhere", "stack", 1, ppc_chain_overwritten),
    ("powerpc.volatile", "powerpc", "CR5, CTR and r12, volatile, set on the near range's path", None, 0,
     lambda r: ppc_detour(r, ppc_near_blr(r), [0x2E830000, 0x7C6903A6, 0x39800000])),
    ("powerpc.nan-quieted", "powerpc", "the value added to itself on the return of a zero, an infinity or a "
     "NaN: a signalling NaN quieted, invalid raised", "result", 1,
     lambda r: ppc_detour(r, ppc_special_blr(r), [0xFC21082A])),
]])
# The claims the probe shows: a counterexample to one of them must show on the probe.
SHOWN = ("result", "flag", "errno value")


def probe_outcome(text):
    """bits, errno (as the probe names it) and the set of flags of a probe line or of
    machine.py's outcome, which gives errno as a number."""
    m = re.search(r"bits=([0-9a-f]+) errno=(.*?) flags=(\S+)", text)
    if m is None:
        return None
    errno = m.group(2)
    if errno.isdigit() and errno not in ("0", "34"):
        errno = os.strerror(int(errno))
    return m.group(1), errno, set(m.group(3).split(",")) - {"none"}


def run_probe(probe, args, preload):
    emulator = shlex.split(os.environ.get("LDEXP_EMULATOR", ""))
    env = dict(os.environ)
    if emulator:  # the guest's environment, not the emulator's
        env["QEMU_SET_ENV"] = f"LD_PRELOAD={preload}"
    else:
        env["LD_PRELOAD"] = preload
    return subprocess.run([*emulator, probe, *args], capture_output=True, text=True, env=env)


def check(name, library, probe):
    fault = FAULTS[name]
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "libldexp.so.1")
        shutil.copyfile(library, target)
        print(f"{name}: {fault.what}")
        if fault.patch is not None:
            for offset, data in fault.patch(Reached(library)):
                with open(target, "r+b") as f:
                    f.seek(offset)
                    old = f.read(len(data))
                    f.seek(offset)
                    f.write(data)
                print(f"  at file offset {offset:#x}: {old.hex()} -> {data.hex()}")
        out = subprocess.run([sys.executable, MACHINE, target], capture_output=True, text=True)
        print(out.stdout + out.stderr, end="")
        if out.returncode != fault.exit:
            print(f"FAIL: exit {out.returncode}, wanted {fault.exit}")
            return False
        if fault.exit == 2:
            if fault.claim not in out.stderr:
                print(f"FAIL: the refusal does not name {fault.claim}")
                return False
            return True
        if fault.exit == 0:
            return True
        found = re.findall(r"counterexample: ldexp-probe (\S+ \S+ \S+ \S+)( \(.*\))?\n  the file: (.*)\n.*\n"
                           r"  broken: (.*)\n", out.stdout)
        named = [(args, notes, file_result) for args, notes, file_result, broken in found
                 if any(b.startswith(fault.claim + ":") for b in broken.split("; "))]
        if not named:
            print(f"FAIL: no counterexample breaks a claim on the {fault.claim}")
            return False
        ok = True
        for args, notes, file_result in named:
            shows = fault.claim in SHOWN and probe_outcome(file_result) is not None and not notes
            if not shows:
                continue
            # The file, preloaded in front of the library the probe links: the line shows its outcome.
            run = run_probe(probe, args.split(), target)
            got, want = probe_outcome(run.stdout), probe_outcome(file_result)
            print(f"  with the file preloaded: {run.stdout.strip()}")
            if run.returncode != 0 or got != want:
                print(f"FAIL: the probe shows {got}, the counterexample says {want}")
                ok = False
        return ok


def main(argv):
    if argv == ["list"]:
        print("\n".join(f"{f.name} {f.file}" for f in FAULTS.values()))
        return 0
    if len(argv) != 3 or argv[0] not in FAULTS:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        return 0 if check(*argv) else 1
    except (LookupError, Unsupported, OSError) as e:
        print(f"machine_faults.py: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
