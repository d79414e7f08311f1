"""A library file as the loader maps it: its bytes by offset from the load address, the
dynamic symbol the run starts at, and each slot a relocation fills (an outside symbol's
address, or the file's own load address plus an addend). The file is refused, named, where
it carries a relocation or a dynamic tag whose effect is not modelled here, and a byte that
something other than a modelled relocation may write (a writable byte the loader does not
protect after relocating) is not taken from the file."""

from elftools.elf.descriptions import describe_reloc_type
from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection
from elftools.elf.sections import SymbolTableSection


class Unsupported(Exception):
    """Something the lift has no semantics for: an instruction, a relocation, a target."""


# Relocations that fill a slot with a symbol's address plus the addend, that fill it with the
# load address plus the addend, and that write nothing.
SYMBOL_RELOCS = {"EM_X86_64": {1, 6, 7},  # R_X86_64_64, _GLOB_DAT, _JUMP_SLOT
                 "EM_PPC": {1, 20, 21}}  # R_PPC_ADDR32, _GLOB_DAT, _JMP_SLOT
RELATIVE_RELOCS = {"EM_X86_64": {8}, "EM_PPC": {22}}  # R_X86_64_RELATIVE, R_PPC_RELATIVE
NO_RELOCS = {"EM_X86_64": {0}, "EM_PPC": {0}}  # R_*_NONE
# The symbol relocations whose slot the psABI fills with the symbol's address alone, the
# addend ignored (x86-64's R_X86_64_GLOB_DAT and _JUMP_SLOT: S, not S + A)
ADDRESS_ONLY = {"EM_X86_64": {6, 7}, "EM_PPC": set()}
# The bindings the loader binds to, the visibilities it sees from other files
BOUND = ("STB_GLOBAL", "STB_WEAK")
VISIBLE = ("STV_DEFAULT", "STV_PROTECTED")

# Dynamic tags whose effect on the routine's bytes is modelled: the tables the relocations
# and symbols are read from, names, versions, the constructors (which may write only what is
# writable, and that is not trusted), BIND_NOW. DT_FLAGS is read for DF_TEXTREL.
KNOWN_TAGS = {"DT_NULL", "DT_NEEDED", "DT_PLTRELSZ", "DT_PLTGOT", "DT_HASH", "DT_STRTAB", "DT_SYMTAB",
              "DT_RELA", "DT_RELASZ", "DT_RELAENT", "DT_STRSZ", "DT_SYMENT", "DT_INIT", "DT_FINI", "DT_SONAME",
              "DT_REL", "DT_RELSZ", "DT_RELENT", "DT_PLTREL", "DT_DEBUG", "DT_JMPREL", "DT_BIND_NOW",
              "DT_INIT_ARRAY", "DT_FINI_ARRAY", "DT_INIT_ARRAYSZ", "DT_FINI_ARRAYSZ", "DT_RUNPATH", "DT_RPATH",
              "DT_FLAGS", "DT_GNU_HASH", "DT_VERSYM", "DT_RELACOUNT", "DT_RELCOUNT", "DT_FLAGS_1", "DT_VERDEF",
              "DT_VERDEFNUM", "DT_VERNEED", "DT_VERNEEDNUM"}
# The preinit array, lifted with the other functions run at load (lift/loadtime.py)
KNOWN_TAGS |= {"DT_PREINIT_ARRAY", "DT_PREINIT_ARRAYSZ"}
# PowerPC's DT_PPC_GOT (the GOT's address, for the old PLT's stubs; pyelftools names it
# DT_LOPROC) and DT_PPC_OPT (the TLS optimizations the linker made)
MACHINE_TAGS = {"EM_X86_64": set(), "EM_PPC": {"DT_LOPROC", "DT_PPC_GOT", "DT_PPC_OPT", 0x70000001}}
DF_TEXTREL = 0x4
# Names pyelftools lacks
RELOC_NAMES = {("EM_PPC", 248): "R_PPC_IRELATIVE"}


def reloc_name(kind, elf):
    name = describe_reloc_type(kind, elf)
    if name.startswith("unrecognized"):
        return RELOC_NAMES.get((elf["e_machine"], kind), f"of type {kind}")
    return name


PAGE = 4096  # the smallest page the loader maps with: the load address is a multiple of it


def archive_member(path):
    """The one object of an ar archive, as bytes (a static library of one member)."""
    import io
    with open(path, "rb") as f:
        data = f.read()
    if not data.startswith(b"!<arch>\n"):
        return None
    at, members = 8, []
    while at + 60 <= len(data):
        name, size = data[at:at + 16].decode().strip(), int(data[at + 48:at + 58].decode().strip())
        body = data[at + 60:at + 60 + size]
        if body.startswith(b"\x7fELF"):
            members.append((name, body))
        at += 60 + size + (size & 1)
    if len(members) != 1:
        raise Unsupported(f"an archive of {len(members)} objects, not one")
    return io.BytesIO(members[0][1])


class Image:
    def __init__(self, path):
        self.path = path
        member = archive_member(path)
        with (member or open(path, "rb")) as f:
            elf = ELFFile(f)
            self.machine = elf["e_machine"]
            self.wordsize = elf.elfclass // 8
            self.big_endian = not elf.little_endian
            if (self.machine, self.wordsize, self.big_endian) not in (("EM_X86_64", 8, False), ("EM_PPC", 4, True)):
                raise Unsupported(f"{self.machine}, {elf.elfclass}-bit: neither x86-64 nor 32-bit big-endian PowerPC")
            self.segments, self.offsets, self.protected = [], [], []
            # An object's pieces, each placed by the link at an address of its own: name ->
            # (start, end, alignment) in the layout here; the code's relocated fields that
            # address one: field -> (kind, piece, the value in the layout here). A shared
            # library is placed whole: none.
            self.pieces, self.code_refs, self.based, self.distances = {}, {}, None, []
            if elf["e_type"] == "ET_REL":
                self.object(elf)
                return
            if elf["e_type"] != "ET_DYN":
                raise Unsupported(f"an ELF file of type {elf['e_type']}, neither a shared library nor an object")
            align = PAGE
            for seg in elf.iter_segments():
                if seg["p_type"] == "PT_LOAD":
                    data = seg.data() + bytes(seg["p_memsz"] - seg["p_filesz"])
                    self.segments.append((seg["p_vaddr"], seg["p_vaddr"] + seg["p_memsz"], data,
                                          bool(seg["p_flags"] & 2), bool(seg["p_flags"] & 1)))
                    self.offsets.append((seg["p_vaddr"], seg["p_vaddr"] + seg["p_filesz"], seg["p_offset"]))
                    align = max(align, seg["p_align"])
            for seg in elf.iter_segments():
                if seg["p_type"] == "PT_GNU_RELRO":
                    # made read-only after relocating, in whole pages: a partial last page stays writable
                    start, end = seg["p_vaddr"], seg["p_vaddr"] + seg["p_memsz"]
                    self.protected.append((start, end - end % align))
            self.end = max(end for _, end, _, _, _ in self.segments)
            self.dynamic_tags(elf)
            dynsym = elf.get_section_by_name(".dynsym")
            if not isinstance(dynsym, SymbolTableSection):
                raise Unsupported("no dynamic symbol table")
            self.dynamic = {s.name: s["st_value"] for s in dynsym.iter_symbols()
                            if s["st_shndx"] != "SHN_UNDEF" and s["st_info"]["type"] == "STT_FUNC"}
            self.exported(elf, dynsym)
            self.slots = self.relocations(elf)
        if "ldexp" not in self.dynamic:
            raise Unsupported("no dynamic symbol ldexp")

    def object(self, elf):
        """A relocatable object (a static library's member) as a link puts it: its allocated
        sections one after the other, each aligned, at one load address; a GOT after them, a
        slot for each symbol the code finds through it, filled as the loader or the linker
        would (never written afterwards); the code's relocations applied. Any relocation of an
        allocated section that is not one of those, or that would make the code depend on
        where it is loaded, is refused, named."""
        placed, cursor = {}, PAGE
        for k, sec in enumerate(elf.iter_sections()):
            if sec["sh_flags"] & 2 and sec["sh_type"] in ("SHT_PROGBITS", "SHT_NOBITS", "SHT_INIT_ARRAY", "SHT_FINI_ARRAY"):
                align = max(sec["sh_addralign"], 1)
                cursor = -(-cursor // align) * align
                data = bytearray(sec.data() if sec["sh_type"] != "SHT_NOBITS" else bytes(sec["sh_size"]))
                placed[k] = (cursor, data, bool(sec["sh_flags"] & 1), bool(sec["sh_flags"] & 4), sec)
                cursor += len(data)
        symtab = next(s for s in elf.iter_sections() if isinstance(s, SymbolTableSection))
        self.place_pieces(elf, placed, symtab)

        def address(sym):
            """A symbol's address where the object defines it, else None (an outside one)."""
            if sym["st_shndx"] in ("SHN_UNDEF", "SHN_COMMON", "SHN_ABS") or sym["st_shndx"] not in placed:
                return None
            return placed[sym["st_shndx"]][0] + sym["st_value"]

        got = -(-cursor // 16) * 16 + 16
        slots, got_of = {}, {}

        def got_slot(sym):
            if sym.name not in got_of:
                at = got + self.wordsize * (len(got_of) + 1)
                a = address(sym)
                got_of[sym.name] = at
                slots[at] = ("symbol", sym.name, 0) if a is None else ("relative", a)
            return got_of[sym.name]

        order = "big" if self.big_endian else "little"
        for sec in elf.iter_sections():
            if not isinstance(sec, RelocationSection) or sec["sh_info"] not in placed:
                continue
            start, data, writable, executable, target = placed[sec["sh_info"]]
            for rel in sec.iter_relocations():
                kind, off, sym = rel["r_info_type"], rel["r_offset"], symtab.get_symbol(rel["r_info_sym"])
                p, a = start + off, rel["r_addend"]
                s = address(sym)
                name = reloc_name(kind, elf)
                value = self.object_relocation(kind, name, sym, s, a, p, got, got_slot, writable, slots)
                self.link_reference(kind, name, sym, s, a, p, got, got_of, placed, executable, value)
                if value is None:
                    continue
                size, v, mask = value if len(value) == 3 else (*value, (1 << (8 * value[0])) - 1)
                old = int.from_bytes(data[off:off + size], order)
                data[off:off + size] = ((old & ~mask) | (v & mask)).to_bytes(size, order)
        for k, (start, data, writable, executable, sec) in placed.items():
            self.segments.append((start, start + len(data), bytes(data), writable, executable))
            # A link puts .data.rel.ro with the GOT, read-only once relocated (RELRO); its
            # words are the object's own, local, and the code storing there is a breach.
            if writable and sec.name.startswith(".data.rel.ro"):
                self.protected.append((start, start + len(data)))
            self.offsets.append((start, start + len(data) if sec["sh_type"] != "SHT_NOBITS" else start,
                                 sec["sh_offset"]))
        end = got + self.wordsize * (len(got_of) + 1)
        self.pieces["the GOT"] = (got, end, 16)
        self.segments.append((got, end, bytes(end - got), True, False))
        self.protected.append((got, end))
        self.end, self.slots, self.got = end, slots, got
        self.dynamic = {}
        for sym in symtab.iter_symbols():
            if sym["st_info"]["bind"] != "STB_LOCAL" and sym["st_info"]["type"] == "STT_FUNC" and address(sym) is not None:
                self.dynamic[sym.name] = address(sym)
        # A link binds every reference in the program to a global the object defines, hidden
        # or not: ldexp alone may be one.
        others = sorted({sym.name for sym in symtab.iter_symbols() if sym["st_info"]["bind"] != "STB_LOCAL"
                         and sym["st_shndx"] != "SHN_UNDEF" and sym.name and sym.name != "ldexp"})
        if others:
            raise Unsupported(f"it defines {', '.join(others)} beside ldexp, global: a link binds every other "
                              "reference to that name to it")
        if "ldexp" not in self.dynamic:
            raise Unsupported("no global symbol ldexp")

    def place_pieces(self, elf, placed, symtab):
        """Each allocated section a piece, the one that holds ldexp placed at the load address
        (based), the others each where the link puts it; a merged section's (SHF_MERGE)
        every entry a piece of its own, since a link may merge it with another object's."""
        ldexp = next((sym for sym in symtab.iter_symbols() if sym.name == "ldexp" and sym["st_shndx"] in placed), None)
        self.based = ldexp["st_shndx"] if ldexp is not None else None
        for k, (start, data, writable, executable, sec) in placed.items():
            align, size, entry = max(sec["sh_addralign"], 1), len(data), sec["sh_entsize"]
            if k == self.based:
                self.based = (start, start + size)
            elif sec["sh_flags"] & 0x10 and not sec["sh_flags"] & 0x20 and entry:  # SHF_MERGE, not strings
                for j in range(0, size, entry):
                    self.pieces[f"{sec.name}+{j:#x}"] = (start + j, start + j + entry, align)
            else:
                self.pieces[sec.name] = (start, start + size, align)

    def piece_at(self, at):
        """The piece the layout address at lies in: its name, '' for the one at the load
        address, None for none."""
        if self.based is None or self.based[0] <= at < self.based[1]:
            return ""
        return next((n for n, (start, end, _) in self.pieces.items() if start <= at < end), None)

    def ref_within(self, start, size):
        """The relocated field in the code from start on for size bytes that addresses a
        piece: (kind, piece, value), or None."""
        return next((self.code_refs[f] for f in range(start, start + size) if f in self.code_refs), None)

    def link_reference(self, kind, name, sym, s, a, p, got, got_of, placed, executable, value):
        """What a link keeps of a relocated field: in the code, the piece it addresses (its
        address the piece's own plus the value here); a branch only within its piece; in
        data, a distance between pieces (never read)."""
        x86 = self.machine == "EM_X86_64"
        if s is None and sym.name == "_GLOBAL_OFFSET_TABLE_":
            s = got
        pc = (x86 and kind in (2, 4, 9, 41, 42)) or (not x86 and kind in (10, 18, 23, 249, 250, 251, 252, 26))
        if value is None or not pc:
            return
        if kind in (9, 41, 42) or sym.name == "_GLOBAL_OFFSET_TABLE_":
            piece = "the GOT"
        elif s is None:
            return
        else:
            sec = placed[sym["st_shndx"]][4]
            if sym["st_info"]["type"] == "STT_SECTION" and sec["sh_flags"] & 0x10:
                raise Unsupported(f"the relocation {name} at {p:#x} against the merged section {sec.name} itself, "
                                  "not one of its entries")
            piece = self.piece_at(s)
        here = self.piece_at(p)
        if piece == here:
            return  # within one piece: the object's own distance
        if not executable:
            self.distances.append((p, value[0]))  # a distance in data (.eh_frame's): read, refused
            return
        branch = (kind in (10, 18, 23, 26)) if not x86 else (kind in (2, 4) and placed[sym["st_shndx"]][3])
        if branch and x86 and s is not None and placed[sym["st_shndx"]][3]:
            # A call or jump to code of the object's own in another section (the functions an
            # unoptimised build keeps out of line in section groups, a return thunk): followed
            # into that code wherever the link puts it. Only the control goes there; a read of
            # its bytes at the distance is still one between pieces, refused.
            return
        if branch:
            raise Unsupported(f"the relocation {name} against {sym.name or 'a section'} at {p:#x}: a distance "
                              f"between {here or 'the code'} and {piece or 'the code'}, which a link does not keep")
        kinds = {249: "lo", 250: "lo", 251: "hi", 252: "ha"}
        target = got_of[sym.name] if piece == "the GOT" and x86 else s
        self.code_refs[p] = (kinds.get(kind, "pc"), piece, target + a - p)

    def object_relocation(self, kind, name, sym, s, a, p, got, got_slot, writable, slots):
        """What a relocation of an object writes at p: (bytes, value), or None for a slot of
        writable data, recorded as the loader would fill it."""
        x86 = self.machine == "EM_X86_64"
        if kind == 0:  # R_X86_64_NONE, R_PPC_NONE (a dropped group's entry in .eh_frame): writes nothing
            return None
        if s is None and sym.name == "_GLOBAL_OFFSET_TABLE_":
            s = got
        if x86 and kind in (2, 4) and s is not None:  # R_X86_64_PC32, _PLT32 to the object's own
            return 4, s + a - p
        if x86 and kind in (9, 41, 42):  # R_X86_64_GOTPCREL, _GOTPCRELX, _REX_GOTPCRELX
            return 4, got_slot(sym) + a - p
        if not x86 and kind in (10, 18, 23) and s is not None:  # R_PPC_REL24, _PLTREL24, _LOCAL24PC
            return 4, s + a - p, 0x03FFFFFC  # the branch's displacement field
        if not x86 and kind in (249, 250, 251, 252) and s is not None:  # R_PPC_REL16, _LO, _HI, _HA
            v = s + a - p
            return 2, {249: v, 250: v, 251: v >> 16, 252: (v + 0x8000) >> 16}[kind]
        if not x86 and kind in (14, 15, 16, 17):  # R_PPC_GOT16, _LO, _HI, _HA
            v = got_slot(sym) - got
            return 2, {14: v, 15: v, 16: v >> 16, 17: (v + 0x8000) >> 16}[kind]
        if not x86 and kind == 26 and s is not None:  # R_PPC_REL32
            return 4, s + a - p
        if writable and kind == 1:  # R_X86_64_64, R_PPC_ADDR32 in writable data
            slots[p] = ("symbol", sym.name, a) if s is None else ("relative", s + a)
            return None
        raise Unsupported(f"the relocation {name} against {sym.name or 'a section'} at {p:#x}, whose effect "
                          "is not modelled or depends on where the code is loaded")

    def exported(self, elf, dynsym):
        """The file's dynamic symbols as the loader binds them: ldexp one defined function,
        global or weak, of default or protected visibility (else the loader binds another
        file's ldexp, or none), in one version (each version is what some binary binds: one
        is proved, so a file of two is refused); no other name defined and exported (it
        would interpose, for the whole process, the function of that name in the C library
        or wherever else)."""
        versions = elf.get_section_by_name(".gnu.version")
        ldexps, others = [], []
        for k, sym in enumerate(dynsym.iter_symbols()):
            if sym["st_shndx"] == "SHN_UNDEF" or not sym.name:
                continue
            bind, vis, kind = sym["st_info"]["bind"], sym["st_other"]["visibility"], sym["st_info"]["type"]
            if sym.name == "ldexp":
                ldexps.append((k, bind, vis, kind))
            elif bind != "STB_LOCAL" and vis in VISIBLE:  # global, weak or GNU unique
                others.append(sym.name)
        if others:
            raise Unsupported(f"it exports {', '.join(sorted(others))} beside ldexp: a dynamic symbol that "
                              "interposes every other definition of that name in the process")
        if not ldexps:
            raise Unsupported("no dynamic symbol ldexp")
        if len(ldexps) > 1:
            raise Unsupported(f"it defines ldexp {len(ldexps)} times (versions "
                              f"{', '.join(str(self.version_of(versions, k)) for k, _, _, _ in ldexps)}): "
                              "one is proved")
        k, bind, vis, kind = ldexps[0]
        if bind not in BOUND:
            raise Unsupported(f"ldexp's dynamic symbol is {bind}: the loader binds no other file to it")
        if vis not in VISIBLE:
            raise Unsupported(f"ldexp's dynamic symbol is {vis}: the loader binds no other file to it")
        if kind != "STT_FUNC":
            raise Unsupported(f"ldexp's dynamic symbol is of type {kind}, not a function")

    @staticmethod
    def version_of(versions, k):
        """The version index of dynamic symbol k (1: the base, unversioned), hidden bit and all."""
        if versions is None:
            return 1
        ndx = versions.get_symbol(k)["ndx"]
        return {"VER_NDX_LOCAL": 0, "VER_NDX_GLOBAL": 1}.get(ndx, ndx)

    def dynamic_tags(self, elf):
        for sec in elf.iter_sections():
            if not isinstance(sec, DynamicSection):
                continue
            for tag in sec.iter_tags():
                name = tag.entry.d_tag
                if name == "DT_TEXTREL" or (name == "DT_FLAGS" and tag.entry.d_val & DF_TEXTREL):
                    raise Unsupported("it is flagged TEXTREL: the loader may rewrite its code")
                if name not in KNOWN_TAGS and name not in MACHINE_TAGS[self.machine]:
                    raise Unsupported(f"the dynamic tag {name if isinstance(name, str) else hex(name)}, "
                                      "whose effect is not modelled")

    def relocations(self, elf):
        """slot offset -> ('symbol', name, addend) or ('relative', addend)."""
        slots = {}
        for sec in elf.iter_sections():
            if not isinstance(sec, RelocationSection):
                continue
            symtab = elf.get_section(sec["sh_link"])
            for rel in sec.iter_relocations():
                kind, at = rel["r_info_type"], rel["r_offset"]
                if kind in NO_RELOCS[self.machine]:
                    continue
                addend = rel["r_addend"] if rel.is_RELA() else self.word(at)
                if kind in ADDRESS_ONLY[self.machine]:
                    addend = 0
                if kind in SYMBOL_RELOCS[self.machine]:
                    sym = symtab.get_symbol(rel["r_info_sym"])
                    local = sym["st_info"]["bind"] == "STB_LOCAL" or sym["st_other"]["visibility"] in (
                        "STV_HIDDEN", "STV_PROTECTED", "STV_INTERNAL")
                    if local and sym["st_shndx"] != "SHN_UNDEF":
                        value = ("relative", sym["st_value"] + addend)
                    else:  # another file's, or one another file may interpose
                        value = ("symbol", sym.name, addend)
                elif kind in RELATIVE_RELOCS[self.machine]:
                    value = ("relative", addend)
                else:
                    raise Unsupported(f"the relocation {reloc_name(kind, elf)} at {at:#x}, "
                                      "whose effect is not modelled")
                seg = self.segment(at, self.wordsize)
                if seg is None or not seg[2]:
                    raise Unsupported(f"a relocation at {at:#x}, outside the writable segments (a text relocation)")
                if at in slots or any(at < s + self.wordsize and s < at + self.wordsize for s in slots):
                    raise Unsupported(f"two relocations write at {at:#x}")
                slots[at] = value
        return slots

    def trusted(self, addr, size):
        """Whether the bytes hold what the file and its relocations put there whenever the
        routine runs: read-only, or made so once relocated."""
        seg = self.segment(addr, size)
        if seg is None:
            return False
        return not seg[2] or any(start <= addr and addr + size <= end for start, end in self.protected)

    def file_offset(self, addr):
        """Where the byte loaded at addr is in the file."""
        for start, end, offset in self.offsets:
            if start <= addr < end:
                return addr - start + offset
        raise Unsupported(f"{addr:#x} is not loaded from the file")

    def segment(self, addr, size):
        for start, end, data, writable, executable in self.segments:
            if start <= addr and addr + size <= end:
                return start, data, writable, executable
        return None

    def read(self, addr, size):
        seg = self.segment(addr, size)
        if seg is None:
            raise Unsupported(f"a read of {size} bytes at {addr:#x}: outside the file's segments")
        start, data, _, _ = seg
        return data[addr - start:addr - start + size]

    def word(self, addr):
        return int.from_bytes(self.read(addr, self.wordsize), "big" if self.big_endian else "little")

    def code(self, addr, size):
        """Up to size bytes of code from addr, as many as its executable segment holds."""
        seg = self.segment(addr, 1)
        if seg is None or not seg[3] or seg[2]:
            raise Unsupported(f"code at {addr:#x}: not in a read-only executable segment")
        start, data = seg[0], seg[1]
        return data[addr - start:addr - start + size]
