"""The code the loader runs in the file, and the libraries it maps with it.

Every function the file has run at load or unload (DT_INIT, DT_FINI and the preinit, init and
fini arrays, each entry a slot the loader fills with the load address plus an offset into the
file) is lifted as the routine is, from its entry with every register, byte and flag
arbitrary, and held on each of its paths to what lets the routine's proof stand whatever ran
before it: the floating-point environment left alone (no instruction here writes a control
field: one that does has no semantics and is refused; every sticky flag as on entry); no
store into the routine's memory (its code, its constants, the words the loader relocated and
protected: only the file's other writable bytes, which the routine's proof reads as
arbitrary, and the function's own frames); no outside call but the C run time's own (each a
weak reference, as crtstuff makes them), and no other way to the kernel, so the protections
stay as the loader set them; the ABI kept (callee-saved registers, the stack, the back chain,
alignment at each call). Anything else is refused, named. A library the file needs beyond
the C library (and the loader, where the target's C library needs it) is refused too: its
constructors would run code that nothing here reads."""

import z3
from elftools.elf.dynamic import DynamicSection
from elftools.elf.elffile import ELFFile
from elftools.elf.sections import SymbolTableSection

from . import fpu as fp
from . import run
from .elf import Unsupported, archive_member

# What crtstuff's functions (frame_dummy, register_tm_clones, deregister_tm_clones,
# __do_global_dtors_aux) and crti's _init call, each through a weak reference that may be 0.
CRT_CALLS = ("__cxa_finalize", "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable", "__gmon_start__",
             "_Jv_RegisterClasses", "__register_frame_info", "__deregister_frame_info")
# The libraries a file of the C library may need: the C library, and on each target its loader.
C_LIBRARY = {"EM_X86_64": ("libc.so.6", "ld-linux-x86-64.so.2"), "EM_PPC": ("libc.so.6", "ld.so.1")}
# Another C library's files, named to machine.py (--c-library): where the platform's accessor lives.
C_LIBRARY_FILES = []
ARRAYS = (("DT_PREINIT_ARRAY", "DT_PREINIT_ARRAYSZ"), ("DT_INIT_ARRAY", "DT_INIT_ARRAYSZ"),
          ("DT_FINI_ARRAY", "DT_FINI_ARRAYSZ"))
# An object's sections whose code a link would run at load or unload
OBJECT_SECTIONS = ("SHT_INIT_ARRAY", "SHT_FINI_ARRAY", "SHT_PREINIT_ARRAY")
OBJECT_NAMES = (".init", ".fini", ".ctors", ".dtors", ".init_array", ".fini_array", ".preinit_array")


class LoadTimeMemory(run.Memory):
    """The routine's memory model, with the one store a function run at load may make into
    the file: into its writable bytes that nothing protects (the routine reads them as
    arbitrary). A store into its code, constants or protected words is a breach."""

    def copy(self):
        m = run.Memory.copy(self)
        m.__class__ = LoadTimeMemory
        return m

    def store(self, addr, size, value, big_endian):
        kind = self.where(addr)
        if kind is not None and kind[0] == "file":
            seg = self.image.segment(kind[1], size)
            if seg is not None and seg[2] and not self.image.trusted(kind[1], size):
                return
            self.breaches.append(f"memory: a store of {size} bytes at {kind[1]:#x}, the routine's code, constants "
                                 "or protected words")
            return
        run.Memory.store(self, addr, size, value, big_endian)


def functions(image):
    """[(what, offset)]: every function the loader runs in the file, in the order it runs
    them; the file refused, named, where it needs a library beyond the C library, where an
    entry of an array is not the file's own function, or where a call the C run time makes is
    not a weak reference."""
    member = archive_member(image.path)
    with (member or open(image.path, "rb")) as f:
        elf = ELFFile(f)
        if elf["e_type"] == "ET_REL":
            for sec in elf.iter_sections():
                if sec["sh_flags"] & 2 and (sec["sh_type"] in OBJECT_SECTIONS or sec.name in OBJECT_NAMES
                                            or sec.name.startswith((".init_array.", ".fini_array.", ".ctors.",
                                                                    ".dtors."))):
                    raise Unsupported(f"the object's section {sec.name}: code a link would run at load or "
                                      "unload, which is not modelled in an archive")
            return []
        tags = {}
        for sec in elf.iter_sections():
            if isinstance(sec, DynamicSection):
                for tag in sec.iter_tags():
                    if tag.entry.d_tag == "DT_NEEDED" and tag.needed not in (*C_LIBRARY[image.machine], *C_LIBRARY_FILES):
                        raise Unsupported(f"DT_NEEDED {tag.needed}: a library beyond the C library, whose code "
                                          "run at load is not read")
                    tags.setdefault(tag.entry.d_tag, tag.entry.d_val)
        dynsym = elf.get_section_by_name(".dynsym")
        if isinstance(dynsym, SymbolTableSection):
            for sym in dynsym.iter_symbols():
                if sym.name in CRT_CALLS and (sym["st_info"]["bind"] != "STB_WEAK" or sym["st_shndx"] != "SHN_UNDEF"):
                    raise Unsupported(f"{sym.name}, which the C run time's code calls, is not a weak reference "
                                      "to another file")
    out = []
    if "DT_INIT" in tags:
        out.append(("DT_INIT", tags["DT_INIT"]))
    for tag, size in ARRAYS:
        if tag not in tags:
            continue
        start, n = tags[tag], tags.get(size, 0) // image.wordsize
        for k in range(n):
            at = start + k * image.wordsize
            what = f"{tag}[{k}]"
            slot = image.slots.get(at)
            if not image.trusted(at, image.wordsize):
                raise Unsupported(f"{what} at {at:#x}: in bytes a function run before it may rewrite")
            if slot is None or slot[0] != "relative":
                raise Unsupported(f"{what} at {at:#x}: not the address of a function of the file "
                                  f"({'another file' + chr(39) + 's ' + slot[1] if slot else 'a constant address'})")
            out.append((what, slot[1]))
    if "DT_FINI" in tags:
        out.append(("DT_FINI", tags["DT_FINI"]))
    return out


def check(image, lifter, what, entry):
    """One function run at load: the first of its paths' broken claims, or None."""
    bits, exp = z3.BitVec("bits", 64), z3.BitVec("exp", 32)
    before = {f: z3.Bool(f"{f} before") for f in fp.FLAGS}
    state = lifter.initial(bits, exp, before, fp.Abstract("nearest", fp.Config(lifter.target)))
    state.pc = entry
    state.mem.__class__ = LoadTimeMemory
    try:
        done = run.explore(lifter, state)
    except Unsupported as e:
        return str(e)
    for t in done:
        s = t.state
        others = sorted({name for name, _ in s.calls} - set(CRT_CALLS))
        if others:
            return f"it calls {', '.join(others)}, not the C run time's own"
        if s.mem.stores:
            return "a store outside the file and its frames"
        _, abi = lifter.exit(s)
        claims = abi + s.checks + [(b, z3.BoolVal(False)) for b in s.mem.breaches]
        claims += [(f"floating-point environment: {f} raised", s.fp[f] == before[f]) for f in fp.IEEE]
        solver = z3.Solver()
        solver.set("rlimit", LOAD_TIME_RLIMIT)
        solver.add(*s.cond, z3.Not(z3.And([c for _, c in claims])))
        verdict = run.check(solver, f"the claims on {what}")
        if verdict == z3.sat:
            m = solver.model()
            return "; ".join(name for name, c in claims if z3.is_false(m.eval(c, True)))
    return None


LOAD_TIME_RLIMIT = 50_000_000  # z3's resource units for one path of a function run at load


def prove(image, lifter):
    """Every function run at load or unload held to the claims above: their names, or
    Unsupported naming the first that is not."""
    found = functions(image)
    for what, entry in found:
        broken = check(image, lifter, what, entry)
        if broken is not None:
            raise Unsupported(f"the code run at load or unload, {what} at {entry:#x}: {broken}")
    return [f"{what} at {entry:#x}" for what, entry in found]
