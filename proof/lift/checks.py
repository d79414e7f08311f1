"""The trusted parts held to the machine: the decoder's reading of every instruction the run
reaches against binutils' objdump, and the semantics, evaluated on concrete inputs, against
the file run natively or under the target's emulator."""

import random
import re
import shlex
import subprocess

X86_REGS = re.compile(r"^[re]?[a-z0-9]+$")


def x86_operands(text):
    """Intel-syntax operands in a canonical form: registers, numbers (as ints), memory as
    (size, base, index, scale, displacement)."""
    text = re.sub(r"#.*", "", re.sub(r"<[^>]*>", "", text)).strip().lower()
    out = []
    for op in filter(None, (o.strip() for o in re.split(r",(?![^\[]*\])", text))):
        m = re.fullmatch(r"(?:(\w+) ptr )?(?:(\w+):)?\[(.*)\]", op)
        absolute = re.fullmatch(r"(?:(\w+) ptr )?ds:(0x[0-9a-f]+)", op)  # objdump's [disp32] without a base
        if absolute:
            out.append((absolute.group(1), None, None, None, 1, int(absolute.group(2), 0)))
        elif m:
            base, index, scale, disp = None, None, 1, 0
            for sign, term in re.findall(r"([+-]?)\s*([^+-]+)", m.group(3).replace(" ", "")):
                k = -1 if sign == "-" else 1
                if "*" in term:
                    index, scale = term.split("*")[0], int(term.split("*")[1], 0)
                elif re.fullmatch(r"(0x[0-9a-f]+|[0-9]+)", term):
                    disp += k * int(term, 0)
                elif base is None:
                    base = term
                else:
                    index = term
            if index == "riz":  # objdump's name for a SIB byte without an index
                index, scale = None, 1
            if base is None and scale == 1 and index is not None:  # [rsi*1 + d] is [rsi + d]
                base, index = index, None
            disp = (disp + (1 << 63)) % (1 << 64) - (1 << 63)  # as a signed 64-bit displacement
            out.append((m.group(1), m.group(2), base, index, scale, disp))
        elif re.fullmatch(r"-?(0x)?[0-9a-f]+", op) and not re.fullmatch(r"[a-f]+", op):
            out.append(int(op, 0) if "0x" in op else int(op, 16))
        else:
            out.append(op)
    return out


def objdump_lines(objdump, library, options):
    out = subprocess.run([objdump, "-d", "-w", "--no-show-raw-insn", *options, library],
                         capture_output=True, text=True, check=True).stdout
    lines = {}
    for line in out.splitlines():
        m = re.match(r"\s*([0-9a-f]+):\t(\S+)\s*(.*)$", line)
        if m:
            lines[int(m.group(1), 16)] = (m.group(2), m.group(3))
    return lines


def x86_agree(ins, theirs):
    mnemonic, ops = theirs
    words = [mnemonic] + ops.split()
    rep_ret = ins.mnemonic == "ret" and bytes(ins.bytes[:1]) == b"\xf3"
    addr32_call = ins.mnemonic == "call" and bytes(ins.bytes[:2]) == b"\x67\xe8"
    # REX bits the form does not use; rep ret's repz; the relaxed call's addr32
    while len(words) > 1 and (re.fullmatch(r"rex(\.[WRXB]+)?", words[0]) or (rep_ret and words[0] == "repz")
                              or (addr32_call and words[0] == "addr32")):
        words.pop(0)
    mnemonic, ops = words[0], " ".join(words[1:])
    mnemonic = {"fwait": "wait"}.get(mnemonic, mnemonic)  # one instruction, 9b, two names
    if ins.mnemonic.startswith("nop"):  # padding: a no-op whatever its operands
        while len(words) > 1 and (words[0] in NOP_PREFIXES or re.fullmatch(r"rex(\.[WRXB]+)?", words[0])):
            words.pop(0)
        return words[0].startswith("nop") or words == ["xchg", "ax,ax"]  # 66 90
    mine_m, mine_ops = ins.mnemonic, x86_operands(ins.op_str)
    their_ops = x86_operands(ops)
    if mnemonic.startswith("cs") or mnemonic in ("ds", "notrack", "bnd"):
        return False
    if mine_m != mnemonic:
        return False
    if len(mine_ops) != len(their_ops):
        return False
    for a, b in zip(mine_ops, their_ops):
        if isinstance(a, int) and isinstance(b, int):
            # an immediate: capstone's signed, objdump's as the operand's width holds it
            width = next(w for w in (8, 16, 32, 64, 128) if b < 1 << w) if b >= 0 else 64
            if (a - b) % (1 << width):
                return False
        elif a != b:
            return False
    return True


# PowerPC: each decoded form as objdump -M raw prints it.
CR_BITS = {"lt": 0, "gt": 1, "eq": 2, "so": 3, "un": 3}


def ppc_numbers(text, target_last):
    """objdump -M raw's operands as numbers: registers and CR fields by number, a CR bit as
    4 * field + bit, d(rA) as d then A, immediates in decimal, a branch target in hex."""
    ops = [o.strip() for o in re.sub(r"<[^>]*>", "", text).strip().split(",") if o.strip()]
    out = []
    for k, op in enumerate(ops):
        m = re.fullmatch(r"(-?[0-9]+)\((r\d+)\)", op)
        c = re.fullmatch(r"(?:4\*cr(\d)\+)?(lt|gt|eq|so|un)", op)
        r = re.fullmatch(r"(?:cr|r|f)(\d+)", op)
        if m:
            out += [int(m.group(1)), int(m.group(2)[1:])]
        elif c:
            out.append(4 * int(c.group(1) or 0) + CR_BITS[c.group(2)])
        elif r:
            out.append(int(r.group(1)))
        elif target_last and k == len(ops) - 1:
            out.append(int(op, 16))
        else:
            out.append(int(op, 0))
    return out


EXTENDED_BC = {"lt": (12, 0), "gt": (12, 1), "eq": (12, 2), "so": (12, 3),
               "ge": (4, 0), "le": (4, 1), "ne": (4, 2), "ns": (4, 3)}


def extended_bc(theirs):
    """(BO without its prediction bit, BI, target) of an extended conditional branch
    (bgt, bge cr7, ...), or None."""
    m = re.fullmatch(r"b(lt|gt|eq|so|ge|le|ne|ns)[+-]?", theirs[0])
    if m is None:
        return None
    ops = [o.strip() for o in re.sub(r"<[^>]*>", "", theirs[1]).split(",")]
    field = int(ops[0][2:]) if len(ops) == 2 else 0
    bo, bit = EXTENDED_BC[m.group(1)]
    return bo, 4 * field + bit, int(ops[-1], 16)


def ppc_expected(i):
    """(mnemonic, numbers) as objdump -M raw shows the instruction; a branch target as the
    address it reaches."""
    m, f = i.mnemonic, i.fields
    if m in ("addi", "addis", "lwz", "stw", "stwu", "lfd", "stfd"):
        return m, [f["rt"], f["ra"], f["d"]] if m.startswith("add") else [f["rt"], f["d"], f["ra"]]
    if m in ("addic", "addic."):
        return m, [f["rt"], f["ra"], f["d"]]
    if m == "addme":
        return "addme" + ("." if f["rc"] else ""), [f["rd"], f["ra"]]
    if m in ("andi.", "andis.", "ori", "oris"):
        return m, [f["ra"], f["rs"], f["ui"]]
    if m in ("cmpwi", "cmplwi"):
        return {"cmpwi": "cmpi", "cmplwi": "cmpli"}[m], [f["bf"], 0, f["ra"], f["imm"]]
    if m in ("cmpw", "cmplw"):
        return {"cmpw": "cmp", "cmplw": "cmpl"}[m], [f["bf"], 0, f["ra"], f["rb"]]
    if m == "b":
        return "b" + ("l" if f["lk"] else "") + ("a" if f["aa"] else ""), [(f["li"] if f["aa"] else i.address + f["li"]) & 0xFFFFFFFF]
    if m == "bc":
        return "bc" + ("l" if f["lk"] else "") + ("a" if f["aa"] else ""), [f["bo"], f["bi"], (f["bd"] if f["aa"] else i.address + f["bd"]) & 0xFFFFFFFF]
    if m in ("bclr", "bcctr"):
        return m + ("l" if f["lk"] else ""), [f["bo"], f["bi"], 0]
    if m == "rlwinm":
        return "rlwinm" + ("." if f["rc"] else ""), [f["ra"], f["rs"], f["sh"], f["mb"], f["me"]]
    if m in ("or", "and", "xor"):
        return m + ("." if f["rc"] else ""), [f["ra"], f["rd"], f["rb"]]
    if m in ("add", "subf"):
        return m + ("." if f["rc"] else ""), [f["rd"], f["ra"], f["rb"]]
    if m in ("mfspr", "mtspr"):
        spr = {"lr": 8, "ctr": 9}[f["spr"]]
        return m, [f["rt"], spr] if m == "mfspr" else [spr, f["rt"]]
    if m == "fmul":
        return m, [f["frt"], f["fra"], f["frc"]]
    if m == "fadd":
        return m, [f["frt"], f["fra"], f["frb"]]
    if m == "fmr":
        return m, [f["frt"], f["frb"]]
    if m in ("lbz", "stb"):  # the C run time's forms (lift/ppc.py's decode_crt)
        return m, [f["rt"], f["d"], f["ra"]]
    if m == "srawi":
        return "srawi" + ("." if f["rc"] else ""), [f["ra"], f["rs"], f["sh"]]
    if m == "addze":
        return "addze" + ("." if f["rc"] else ""), [f["rd"], f["ra"]]
    raise AssertionError(m)


# binutils' objdump for each target, by the names Debian's packages give it
OBJDUMPS = {"x86-64": ("x86_64-linux-gnu-objdump", "objdump"), "powerpc": ("powerpc-linux-gnu-objdump",)}
# How objdump is told the bytes' machine
BINARY = {"x86-64": ["-m", "i386:x86-64", "-M", "intel"], "powerpc": ["-m", "powerpc:common", "-EB", "-M", "raw"]}
# Prefixes objdump prints as words before the mnemonic where the lift's own rules accept them
# (lift/x86.prefixes): the no-ops' padding, rep ret
NOP_PREFIXES = {"cs", "ds", "data16"}


def binutils(target):
    """The target's objdump, found on PATH."""
    import shutil
    from .elf import Unsupported
    for name in OBJDUMPS[target]:
        found = shutil.which(name)
        if found:
            return found
    raise Unsupported(f"no binutils objdump for {target} ({' or '.join(OBJDUMPS[target])}), against which "
                      "each instruction's decoding is checked: install binutils for the target")


def reached_bytes(lifter, addrs):
    """The instructions at addrs, each at its address and in its bytes, what lies between them
    no-ops: (start, bytes), so that objdump decodes each from where the lift did."""
    ppc = lifter.target == "powerpc"
    start = min(addrs)
    end = max(a + lifter.decoded[a].size for a in addrs)
    nop = bytes.fromhex("60000000") if ppc else b"\x90"
    data = bytearray(nop * ((end - start) // len(nop)))
    for a in addrs:
        i = lifter.decoded[a]
        data[a - start:a - start + i.size] = i.word.to_bytes(4, "big") if ppc else bytes(i.bytes)
    return start, bytes(data)


def listing(objdump, target, start, data, options):
    """objdump's decoding of data loaded at start: address -> (mnemonic, operands), and the end."""
    import os
    import tempfile
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(data)
    try:
        return objdump_lines(objdump, f.name, ["-D", "-b", "binary", *options, f"--adjust-vma={start:#x}"])
    except subprocess.CalledProcessError as e:
        from .elf import Unsupported
        raise Unsupported(f"{objdump} could not decode the {target} code: {e.stderr.strip()}")
    finally:
        os.unlink(f.name)


def against_binutils(lifter, objdump=None):
    """Each instruction the lift decoded since it was last asked, against objdump's decoding
    of the same bytes (one objdump run for them all): [(address, ours, objdump's)] that
    differ, in mnemonic, operands or length."""
    done = lifter.__dict__.setdefault("held_to_binutils", set())
    addrs = sorted(set(lifter.decoded) - done)
    if not addrs:
        return []
    objdump = objdump or binutils(lifter.target)
    start, data = reached_bytes(lifter, addrs)
    theirs = listing(objdump, lifter.target, start, data, BINARY[lifter.target])
    extended = {}
    if lifter.target == "powerpc" and any(theirs.get(a, ("",))[0] == ".long" for a in addrs):
        extended = listing(objdump, lifter.target, start, data, BINARY[lifter.target][:-2])
    starts = sorted(theirs) + [start + len(data)]
    length = {a: b - a for a, b in zip(starts, starts[1:])}
    bad = compare(lifter, addrs, theirs, extended)
    bad += [(a, f"{lifter.decoded[a].size} bytes", f"{length.get(a)} bytes") for a in addrs
            if a in theirs and length[a] != lifter.decoded[a].size and a not in {b for b, _, _ in bad}]
    done.update(addrs)
    return bad


def decoder(lifter, library, objdump):
    """Every instruction the run reached: (agreed, [(address, ours, objdump's)] that differ)."""
    lifter.__dict__.pop("held_to_binutils", None)
    bad = against_binutils(lifter, objdump)
    return len(lifter.decoded) - len(bad), bad


def compare(lifter, addrs, theirs, extended):
    ppc = lifter.target == "powerpc"
    bad = []
    for addr in addrs:
        ins = lifter.decoded[addr]
        t = theirs.get(addr)
        if ppc:
            mine = ppc_expected(ins)
            ok = t is not None and t[0] == mine[0] and ppc_numbers(t[1], mine[0] in ("b", "bl", "bc", "bcl")) == mine[1]
            if t is not None and t[0] == ".long" and mine[0] == "bc":
                # raw refuses a BO with the old ISA's prediction bit; the extended form shows it
                t = extended.get(addr)
                ok = t is not None and extended_bc(t) == (ins.bo & ~1, ins.bi, mine[1][2])
            shown = f"{mine[0]} {mine[1]}"
        else:
            ok = t is not None and x86_agree(ins, t)
            shown = f"{ins.mnemonic} {ins.op_str}"
        if not ok:
            bad.append((addr, shown, " ".join(t) if t else "nothing"))
    return bad


def cases(values, exps, modes, seed=29, sampled=2000):
    """The concrete checks' table in every mode, the specials, and a sample of patterns and exps across the
    range (the value's every field, exps near each threshold and anywhere)."""
    out = [(m, b, e) for m in modes for b in values for e in exps]
    specials = (0, 1 << 63, 0x7FF0000000000000, 0xFFF0000000000000, 0x7FF8000000000001, 0x7FF4000000000001,
                0xFFF0000000000123)
    out += [(m, b, e) for m in modes for b in specials for e in (-2147483648, -1075, 0, 1, 2098, 2147483647)]
    rng = random.Random(seed)
    for _ in range(sampled):
        e = rng.choice([rng.randint(-3100, 3100), rng.randint(-2**31, 2**31 - 1),
                        rng.choice(exps) + rng.randint(-3, 3)])
        b = rng.getrandbits(64)
        if rng.random() < 0.3:
            b &= 0x800FFFFFFFFFFFFF  # subnormal
        out.append((rng.choice(modes), b, max(-2**31, min(2**31 - 1, e))))
    return out


def run_evaluator(evaluator, emulator, inputs):
    out = subprocess.run([*shlex.split(emulator), evaluator], input="".join(f"{m} {b:016x} {e}\n" for m, b, e in inputs),
                         capture_output=True, text=True)
    lines = out.stdout.splitlines()
    if out.returncode != 0 or len(lines) != len(inputs):
        raise RuntimeError(f"{evaluator}: exit {out.returncode}, {len(lines)} lines for {len(inputs)} cases: {out.stderr}")
    results = []
    for line in lines:
        bits, flags, err = line.split()
        results.append((int(bits, 16), sorted(set(flags.split(",")) - {"none"}), None if err == "0" else int(err)))
    return results
