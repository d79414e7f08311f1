#!/usr/bin/python3
"""Seeded faults for machine.py: a byte patch of a copy of a library file, each found by
decoding the instructions the run reaches (never by a fixed offset), or a library built
wrong. Each fault names the claim it breaks and the exit machine.py must give for it: 1 with
a counterexample naming that claim (and, where the file's outcome is determinate and the
claim one the probe shows, the probe line, run with the patched file preloaded, shows it); 2
with the refusal named; 0 for a patch that keeps behaviour.

usage: machine_faults.py list                  each fault and the file it patches
       machine_faults.py [--errno-accessor NAME] NAME LIBRARY PROBE
                                               (PROBE run through LDEXP_EMULATOR if set; NAME
                                               the C library's errno accessor, as machine.py)
Exit status: 0 as expected, 1 not, 2 bad usage or the patched instruction not found.
"""

import os
import re
import shlex
import shutil
import signal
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
# The near range's top, as the 64-bit code's unsigned compare holds it: exp - min_normal_exp.
NEAR_TOP = st.MAX_NORMAL_EXP - st.MIN_NORMAL_EXP
# scale_up's bound for two steps, and the one next to it that keeps behaviour: exp 2046 with
# a third step of 1 gives what two steps do, exp 2045 with one does not.
TWO_UP = st.WordSized.UP_BOUNDS[0]
TWO_UP_SAME = 2 * st.MAX_NORMAL_EXP - 1 if TWO_UP == 2 * st.MAX_NORMAL_EXP else 2 * st.MAX_NORMAL_EXP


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


# ---- the decoding and the loader's view ---------------------------------------------------

def x86_near_end(r, tail):
    """The near range's path ended by tail (which returns) in place of its ret, in the no-ops
    after it."""
    for i in r.all(r"mulsd xmm0, xmm1"):
        ret = r.after(i)
        data = bytes(i.bytes) + bytes(tail)
        if ret is not None and ret.mnemonic == "ret" and len(data) <= r.padding(ret.address + 1) - i.address:
            return patches(r, (i.address, data))
    raise LookupError("no 'mulsd xmm0, xmm1' before a ret with room after it")


def x86_prefixed_near_mul(r, prefix):
    """The near range's multiply with prefix bytes before it, its ret after them."""
    i = r.one(r"mulsd xmm0, xmm1")
    ret = r.after(i)
    data = bytes(prefix) + bytes(i.bytes) + b"\xc3"
    if ret is None or ret.mnemonic != "ret" or len(data) > r.padding(ret.address + 1) - i.address:
        raise LookupError("no room after the near range's multiply")
    return patches(r, (i.address, data))


def dynamic_symbol(r, name):
    """(file offset of the .dynsym entry of name, the entry, the ELF file's class and byte order)."""
    with open(r.image.path, "rb") as f:
        elf = ELFFile(f)
        dynsym = elf.get_section_by_name(".dynsym")
        for k, sym in enumerate(dynsym.iter_symbols()):
            if sym.name == name:
                return dynsym["sh_offset"] + k * dynsym["sh_entsize"], sym, elf.elfclass, elf.little_endian
    raise LookupError(f"no dynamic symbol {name}")


def symbol_fields(r, name, **fields):
    """The dynamic symbol name with fields (st_name, st_info, st_other, st_shndx, st_value) set."""
    at, sym, elfclass, little = dynamic_symbol(r, name)
    order = "little" if little else "big"
    layout = ({"st_name": (0, 4), "st_info": (4, 1), "st_other": (5, 1), "st_shndx": (6, 2), "st_value": (8, 8)}
              if elfclass == 64 else
              {"st_name": (0, 4), "st_value": (4, 4), "st_info": (12, 1), "st_other": (13, 1), "st_shndx": (14, 2)})
    return [(at + layout[k][0], v.to_bytes(layout[k][1], order)) for k, v in fields.items()]


def symbol_as_ldexp(r, name):
    """The dynamic symbol name made a second definition of ldexp (another version of it)."""
    at, sym, _, _ = dynamic_symbol(r, "ldexp")
    info = (1 << 4) | 2  # STB_GLOBAL, STT_FUNC
    return symbol_fields(r, name, st_name=sym["st_name"], st_info=info, st_shndx=sym["st_shndx"],
                         st_value=sym["st_value"])


def symbol_defined(r, name):
    """The dynamic symbol name, undefined, made a definition of the file's, at ldexp's address."""
    _, sym, _, _ = dynamic_symbol(r, "ldexp")
    return symbol_fields(r, name, st_info=(1 << 4) | 2, st_shndx=sym["st_shndx"], st_value=sym["st_value"])


def visibility(r, name, value):
    _, sym, _, _ = dynamic_symbol(r, name)
    return symbol_fields(r, name, st_other=value)


def relocation_addend(r, symbol, addend):
    """The RELA relocation that fills the slot of symbol given addend."""
    with open(r.image.path, "rb") as f:
        elf = ELFFile(f)
        for sec in elf.iter_sections():
            if not isinstance(sec, RelocationSection) or not sec.is_RELA():
                continue
            symtab = elf.get_section(sec["sh_link"])
            for k, rel in enumerate(sec.iter_relocations()):
                if symtab.get_symbol(rel["r_info_sym"]).name == symbol:
                    size = elf.elfclass // 8
                    at = sec["sh_offset"] + k * sec["sh_entsize"] + 2 * size
                    return [(at, addend.to_bytes(size, "little" if elf.little_endian else "big", signed=True))]
    raise LookupError(f"no RELA relocation names {symbol}")


def x86_half_slot(r):
    """The accessor's stub returning without the call where the low half of its 8-byte GOT
    slot, read as 4 bytes, is not zero (the file's own bytes there, before relocation, are)."""
    jmp = r.one(r"jmp qword ptr \[rip \+ 0x[0-9a-f]+\]")
    slot = jmp.address + jmp.size + jmp.disp
    at = jmp.address
    code = b"\x8b\x05" + (slot - (at + 6)).to_bytes(4, "little", signed=True)  # mov eax, [slot]
    code += b"\x85\xc0"  # test eax, eax
    ret = max((i for i in r.all(r"ret ") if at + 10 - 128 <= i.address < at), key=lambda i: i.address, default=None)
    if ret is None:
        raise LookupError("no ret within a short branch before the accessor's stub")
    code += b"\x75" + (ret.address - (at + 10)).to_bytes(1, "little", signed=True)  # jne ret
    code += b"\xff\x25" + (slot - (at + 16)).to_bytes(4, "little", signed=True)  # jmp [slot]
    if r.padding(jmp.address + jmp.size) - jmp.address < len(code):
        raise LookupError("no room after the accessor's stub")
    return patches(r, (jmp.address, code))


STV_HIDDEN, STV_PROTECTED = 2, 3


def x86_endbr_entry(r):
    """ldexp entered at an endbr64 put in the no-ops before it (its symbol moved there)."""
    entry = r.image.dynamic["ldexp"]
    for start in range(entry - 4, entry - 16, -1):
        at = start
        while at < entry:
            ins = next(r.lifter.cs.disasm(r.image.code(at, 15), at, 1), None)
            if ins is None or not ins.mnemonic.startswith("nop") or at in r.decoded:
                break
            at += ins.size
        if at == entry:
            data = bytes.fromhex("f30f1efa") + b"\x90" * (entry - start - 4)
            return patches(r, (start, data)) + symbol_fields(r, "ldexp", st_value=start)
    raise LookupError("no 4 bytes of no-ops before ldexp")


def member_offset(path):
    """Where the one object of an archive starts in the file (0 for a file that is none)."""
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        return 0
    at = 8
    while at + 60 <= len(data):
        size = int(data[at + 48:at + 58].decode().strip())
        if data[at + 60:at + 64] == b"\x7fELF":
            return at + 60
        at += 60 + size + (size & 1)
    raise LookupError("no object in the archive")


def code_relocation(r, symbol, kind=None, addend=None, new_kind=None, new_symbol=None):
    """The archive's object: the first relocation of its code against symbol (of type kind,
    if given) given a new addend or type, or made against new_symbol where the object's own
    layout puts the same address (the addend moved by the distance between the two)."""
    from lift.elf import archive_member
    base = member_offset(r.image.path)
    elf = ELFFile(archive_member(r.image.path))
    for sec in elf.iter_sections():
        if not isinstance(sec, RelocationSection) or not elf.get_section(sec["sh_info"])["sh_flags"] & 4:
            continue
        symtab = elf.get_section(sec["sh_link"])
        for k, rel in enumerate(sec.iter_relocations()):
            sym = symtab.get_symbol(rel["r_info_sym"])
            name = elf.get_section(sym["st_shndx"]).name if sym["st_info"]["type"] == "STT_SECTION" else sym.name
            if name != symbol or kind not in (None, rel["r_info_type"]):
                continue
            size, order = elf.elfclass // 8, "little" if elf.little_endian else "big"
            at = base + sec["sh_offset"] + k * sec["sh_entsize"]
            out = []
            if new_symbol is not None:
                def laid_out(s):  # where the layout here puts a symbol of the object
                    section = elf.get_section(s["st_shndx"]).name
                    return min(start for n, (start, _, _) in r.image.pieces.items()
                               if n == section or n.startswith(section + "+")) + s["st_value"]
                index, other = next((j, t) for j, t in enumerate(symtab.iter_symbols()) if t.name == new_symbol)
                addend = laid_out(sym) - laid_out(other)
                info = (index << 32 | rel["r_info_type"]) if size == 8 else (index << 8 | rel["r_info_type"])
                out.append((at + size, info.to_bytes(size, order)))
            if addend is not None:
                out.append((at + 2 * size, (rel["r_addend"] + addend).to_bytes(size, order, signed=True)))
            if new_kind is not None:
                info = (rel["r_info"] & ~(0xFFFFFFFF if size == 8 else 0xFF)) | new_kind
                out.append((at + size, info.to_bytes(size, order)))
            return out
    raise LookupError(f"no relocation of the code against {symbol}")


class Fault:
    def __init__(self, name, file, what, claim, exit, patch):
        self.name, self.file, self.what, self.claim, self.exit, self.patch = name, file, what, claim, exit, patch


def accessor_relocation(new):
    """The relocation of the C library's errno accessor's slot retyped new."""
    import machine as m
    return lambda r: relocation_type(r, m.ERRNO_ACCESSOR, new)


ERRNO = "the errno accessor"
# A claim that names the accessor: the name machine.py is given, put in when the row is checked.
CLAIMED_ACCESSOR = "{accessor}"


def accessor():
    """The C library's errno accessor's symbol, as machine.py was given it."""
    import machine as m
    return m.ERRNO_ACCESSOR


FAULTS = [Fault(*f) for f in [
    # x86-64, the 64-bit code (the shipped file)
    ("immediate", "64-bit", f"the near range's bound {NEAR_TOP} made {NEAR_TOP + 1}: exp {st.MAX_NORMAL_EXP + 1} "
     "takes one multiply by inf", "result", 1,
     lambda r: patches(r, imm32(r.one(rf"cmp eax, {NEAR_TOP:#x}"), NEAR_TOP + 1))),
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
     accessor_relocation(37)),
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
    ("word-sized.immediate", "word-sized", f"the near range's top {st.MAX_NORMAL_EXP} made {st.MAX_NORMAL_EXP + 1}",
     "result", 1, lambda r: patches(r, imm32(r.one(rf"cmp edi, {st.MAX_NORMAL_EXP:#x}"), st.MAX_NORMAL_EXP + 1))),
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
     2, accessor_relocation(37)),
    ("word-sized.stack-pointer", "word-sized", "the frame released 16 bytes too far on the path without a range "
     "error", "stack", 1, lambda r: patches(r, x86(r.all(r"add rsp, 0x18")[0], bytes.fromhex("4883c428")))),
    ("word-sized.alignment", "word-sized", "the frame 8 bytes smaller: both calls with the stack off by 8",
     "alignment", 1, lambda r: x86_frame(r, 0x10)),
    ("word-sized.below-stack", "word-sized", "the result kept across the accessor's call in the red zone", "result",
     1, x86_below_stack),
    ("word-sized.threshold", "word-sized", f"scale_up's {TWO_UP} made {TWO_UP_SAME}: exp {2 * st.MAX_NORMAL_EXP} "
     f"through {'three' if TWO_UP_SAME < TWO_UP else 'two'} steps, same results",
     None, 0, lambda r: patches(r, imm32(r.one(rf"cmp edi, {TWO_UP:#x}"), TWO_UP_SAME))),
    # PowerPC (the word-sized code)
    ("powerpc.immediate", "powerpc", f"the near range's top {st.MAX_NORMAL_EXP} made {st.MAX_NORMAL_EXP + 1}",
     "result", 1,
     lambda r: patches(r, low16(r.one(rf"cmpwi bf=0, ra=3, imm={st.MAX_NORMAL_EXP}"), st.MAX_NORMAL_EXP + 1))),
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
     accessor_relocation(248)),
    ("powerpc.threshold", "powerpc", f"scale_up's {TWO_UP} made {TWO_UP_SAME}: exp {2 * st.MAX_NORMAL_EXP} "
     f"through {'three' if TWO_UP_SAME < TWO_UP else 'two'} steps, same results", None, 0,
     lambda r: patches(r, low16(r.one(rf"cmpwi bf=0, ra=3, imm={TWO_UP}"), TWO_UP_SAME))),
]]
FAULTS += [Fault(*f) for f in [
    # what the CPU decodes: each prefix or encoding the lift does not model, refused by name
    ("lock", "64-bit", "a lock prefix on the near range's multiply (the CPU raises #UD)", "lock prefix", 2,
     lambda r: x86_prefixed_near_mul(r, b"\xf0")),
    ("operand-size", "64-bit", "an operand-size prefix on a conditional branch (AMD truncates its target)",
     "operand-size prefix", 2, lambda r: x86_near_end(r, bytes.fromhex("667400c3"))),
    ("address-size", "64-bit", "an address-size prefix on a conditional branch", "address-size prefix", 2,
     lambda r: x86_near_end(r, bytes.fromhex("677400c3"))),
    ("segment", "64-bit", "a read through fs on the near range's path", "fs prefix", 2,
     lambda r: x86_near_end(r, bytes.fromhex("64488b0424c3"))),
    ("repne", "64-bit", "the near range's ret made bnd ret (repne)", "repne prefix", 2,
     lambda r: x86_near_end(r, bytes.fromhex("f2c3"))),
    ("evex", "64-bit", "an EVEX-encoded multiply after the near range's", "EVEX", 2,
     lambda r: x86_near_end(r, bytes.fromhex("62f1ff0859c1c3"))),
    ("string", "64-bit", "the string instruction movs (a5) on the near range's path", "string instruction", 2,
     lambda r: x86_near_end(r, bytes.fromhex("a5c3"))),
    ("endbr64", "64-bit", "ldexp entered at an endbr64", None, 0, x86_endbr_entry),
    ("rep-ret", "64-bit", "the near range's ret made rep ret", None, 0,
     lambda r: x86_near_end(r, bytes.fromhex("f3c3"))),
    # the loader's view: the symbol it binds, the exports, the relocated slots
    ("hidden", "64-bit", "ldexp's dynamic symbol hidden: the loader binds the C library's", "STV_HIDDEN", 2,
     lambda r: visibility(r, "ldexp", STV_HIDDEN)),
    ("protected", "64-bit", "ldexp's dynamic symbol protected: bound as before", None, 0,
     lambda r: visibility(r, "ldexp", STV_PROTECTED)),
    ("exports-errno", "64-bit", f"{ERRNO} defined and exported by the file: it interposes the C library's",
     CLAIMED_ACCESSOR, 2, lambda r: symbol_defined(r, accessor())),
    ("versions", "64-bit", "a second definition of ldexp (another version, what other binaries bind)",
     "defines ldexp 2 times", 2, lambda r: symbol_as_ldexp(r, "__cxa_finalize")),
    ("glob-dat-addend", "64-bit", f"{ERRNO}'s GLOB_DAT given an addend, which the loader ignores", None, 0,
     lambda r: relocation_addend(r, accessor(), 8)),
    ("half-slot", "64-bit", f"the call to {ERRNO} skipped where the low half of its 8-byte slot, read as 4 bytes, "
     "is not zero", "errno address", 1, x86_half_slot),
    # the archive as a link lays it out: each piece placed apart, nothing of the distances between them
    ("archive.next-constant", "archive", "the constant .LC3 read as .LC2+8, the same bytes only in the object's "
     "own layout (a link may merge .LC2 with another object's)", "not within it", 2,
     lambda r: code_relocation(r, ".LC3", new_symbol=".LC2")),
    ("archive.across", "archive", "a table of .rodata addressed from .LC0 in .rodata.cst16, the same address only "
     "in the object's own layout", "not within it", 2,
     lambda r: code_relocation(r, ".rodata", new_symbol=".LC0")),
    ("powerpc-archive.rel16-hi", "powerpc-archive", "the accessor's word found with R_PPC_REL16_HA retyped _HI "
     "(the same only while the low half is below 0x8000)", "not within it", 2,
     lambda r: code_relocation(r, ".data.rel.ro", kind=252, new_kind=251)),
    ("powerpc.reserved", "powerpc", "the near range's fmul with its reserved FRB field set (no form the lift "
     "models)", "no semantics for the instruction", 2,
     lambda r: patches(r, word(ppc_near_mul(r), ppc_near_mul(r).word | (1 << 11)))),
    ("powerpc.hidden", "powerpc", "ldexp's dynamic symbol hidden: the loader binds the C library's", "STV_HIDDEN",
     2, lambda r: visibility(r, "ldexp", STV_HIDDEN)),
    ("powerpc.protected", "powerpc", "ldexp's dynamic symbol protected: bound as before", None, 0,
     lambda r: visibility(r, "ldexp", STV_PROTECTED)),
    ("powerpc.exports-errno", "powerpc", f"{ERRNO} defined and exported by the file: it interposes the C library's",
     CLAIMED_ACCESSOR, 2, lambda r: symbol_defined(r, accessor())),
    ("powerpc.versions", "powerpc", "a second definition of ldexp (another version, what other binaries bind)",
     "defines ldexp 2 times", 2, lambda r: symbol_as_ldexp(r, "__cxa_finalize")),
]]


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
    return patches(r, low16(stub, slot_of(r, accessor()) - base))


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


FAULTS += [Fault(*f) for f in [
    ("init-array.mxcsr", "64-bit", "the constructor (frame_dummy) made to load the MXCSR", "ldmxcsr", 2,
     lambda r: patches(r, (load_time(r, "DT_INIT_ARRAY[0]"), bytes.fromhex("0fae5424fcc3")))),
    ("init.call", "64-bit", f"_init's call of the weak __gmon_start__ made a call of {ERRNO}",
     f"calls {CLAIMED_ACCESSOR}", 2,
     lambda r: patches(r, x86_retarget(x86_first(r, load_time(r, "DT_INIT"), r"mov rax, qword ptr \[rip \+ .*\]"),
                                       slot_of(r, accessor())))),
    ("fini-array.store", "64-bit", f"__do_global_dtors_aux's done flag stored into {ERRNO}'s protected slot",
     "memory: a store", 2,
     lambda r: patches(r, x86_retarget(x86_first(r, load_time(r, "DT_FINI_ARRAY[0]"),
                                                 r"mov byte ptr \[rip \+ .*\], 1"), slot_of(r, accessor())))),
    ("needed", "64-bit", "a library beyond the C library needed (DT_NEEDED the file's own soname)",
     "DT_NEEDED libldexp.so.1", 2, lambda r: needed(r, "libc.so.6")),
    ("nan-quieted", "64-bit", "the value added to itself on the return of a zero, an infinity or a NaN: a "
     "signalling NaN quieted, invalid raised", "result", 1,
     lambda r: patches(r, x86(x86_special_ret(r), bytes.fromhex("f20f58c0c3")))),
    ("data-step", "64-bit", f"far down's first step 2^{STEP} read from writable bytes a constructor may set",
     "which nothing protects", 2, x86_data_step),
    ("powerpc.init.call", "powerpc", f"_init's call of the weak __gmon_start__ made a call of {ERRNO}",
     f"calls {CLAIMED_ACCESSOR}", 2, ppc_init_call),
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
]]
FAULTS = {f.name: f for f in FAULTS}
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
        target = os.path.join(tmp, os.path.basename(library))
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
        import machine as m
        out = subprocess.run([sys.executable, MACHINE, "--errno-accessor", m.ERRNO_ACCESSOR, target],
                             capture_output=True, text=True)
        print(out.stdout + out.stderr, end="")
        claim = fault.claim and fault.claim.replace(CLAIMED_ACCESSOR, m.ERRNO_ACCESSOR)
        if out.returncode != fault.exit:
            print(f"FAIL: exit {out.returncode}, wanted {fault.exit}")
            return False
        if fault.exit == 2:
            if claim not in out.stderr:
                print(f"FAIL: the refusal does not name {claim}")
                return False
            return True
        if fault.exit == 0:
            return True
        found = re.findall(r"counterexample: ldexp-probe (\S+ \S+ \S+ \S+)( \(.*\))?\n  the file: (.*)\n.*\n"
                           r"  broken: (.*)\n", out.stdout)
        named = [(args, notes, file_result) for args, notes, file_result, broken in found
                 if any(b.startswith(claim + ":") for b in broken.split("; "))]
        if not named:
            print(f"FAIL: no counterexample breaks a claim on the {claim}")
            return False
        ok = True
        for args, notes, file_result in named:
            shows = claim in SHOWN and probe_outcome(file_result) is not None and not notes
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
    import machine as m
    argv = m.errno_accessor_option(argv)
    if argv is None or len(argv) != 3 or argv[0] not in FAULTS:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        return 0 if check(*argv) else 1
    except (LookupError, Unsupported, OSError) as e:
        print(f"machine_faults.py: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
