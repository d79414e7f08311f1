"""A shared library file as the loader maps it: its bytes by address, the dynamic symbol the
run starts at, and each GOT slot as its relocation fills it (an outside symbol, or an address
in the file)."""

from elftools.elf.elffile import ELFFile
from elftools.elf.relocation import RelocationSection
from elftools.elf.sections import SymbolTableSection


class Unsupported(Exception):
    """Something the lift has no semantics for: an instruction, a relocation, a target."""


# The relocations that fill a slot with an outside symbol's address, and those that fill it
# with the file's own address plus an addend (the file mapped at 0).
SYMBOL_RELOCS = {"EM_X86_64": {1, 6, 7},  # R_X86_64_64, _GLOB_DAT, _JUMP_SLOT
                 "EM_PPC": {1, 20, 21}}  # R_PPC_ADDR32, _GLOB_DAT, _JMP_SLOT
RELATIVE_RELOCS = {"EM_X86_64": {8}, "EM_PPC": {22}}  # R_X86_64_RELATIVE, R_PPC_RELATIVE


class Image:
    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            elf = ELFFile(f)
            self.machine = elf["e_machine"]
            self.wordsize = elf.elfclass // 8
            self.big_endian = not elf.little_endian
            if (self.machine, self.wordsize, self.big_endian) not in (("EM_X86_64", 8, False), ("EM_PPC", 4, True)):
                raise Unsupported(f"{path}: {self.machine}, {elf.elfclass}-bit: neither x86-64 nor 32-bit big-endian PowerPC")
            # Loaded segments: (start, end, bytes, writable, executable); where each is in the file
            self.segments, self.offsets = [], []
            for seg in elf.iter_segments():
                if seg["p_type"] == "PT_LOAD":
                    data = seg.data() + bytes(seg["p_memsz"] - seg["p_filesz"])
                    self.segments.append((seg["p_vaddr"], seg["p_vaddr"] + seg["p_memsz"], data,
                                          bool(seg["p_flags"] & 2), bool(seg["p_flags"] & 1)))
                    self.offsets.append((seg["p_vaddr"], seg["p_vaddr"] + seg["p_filesz"], seg["p_offset"]))
            dynsym = elf.get_section_by_name(".dynsym")
            if not isinstance(dynsym, SymbolTableSection):
                raise Unsupported(f"{path}: no dynamic symbol table")
            self.dynamic = {s.name: s["st_value"] for s in dynsym.iter_symbols()
                            if s["st_shndx"] != "SHN_UNDEF" and s["st_info"]["type"] == "STT_FUNC"}
            # slot address -> outside symbol name, or -> int (an address in the file)
            self.slots = {}
            for sec in elf.iter_sections():
                if not isinstance(sec, RelocationSection) or not sec.name.startswith(".rel"):
                    continue
                symtab = elf.get_section(sec["sh_link"])
                for rel in sec.iter_relocations():
                    kind = rel["r_info_type"]
                    addend = rel["r_addend"] if rel.is_RELA() else None
                    if kind in SYMBOL_RELOCS[self.machine]:
                        name = symtab.get_symbol(rel["r_info_sym"]).name
                        self.slots[rel["r_offset"]] = (name, addend or 0)
                    elif kind in RELATIVE_RELOCS[self.machine]:
                        self.slots[rel["r_offset"]] = ((addend if addend is not None else
                                                        self.word(rel["r_offset"])), 0)
        if "ldexp" not in self.dynamic:
            raise Unsupported(f"{path}: no dynamic symbol ldexp")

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
            raise Unsupported(f"read of {size} bytes at {addr:#x}: outside the file's segments")
        start, data, _, _ = seg
        return data[addr - start:addr - start + size]

    def word(self, addr):
        return int.from_bytes(self.read(addr, self.wordsize), "big" if self.big_endian else "little")

    def code(self, addr, size):
        """Up to size bytes of code from addr, as many as its executable segment holds."""
        seg = self.segment(addr, 1)
        if seg is None or not seg[3]:
            raise Unsupported(f"code at {addr:#x}: not in an executable segment")
        start, data = seg[0], seg[1]
        return data[addr - start:addr - start + size]
