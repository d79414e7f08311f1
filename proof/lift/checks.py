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
        if m:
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
            out.append((m.group(1), m.group(2), base, index, scale, disp))
        elif re.fullmatch(r"(0x)?[0-9a-f]+", op) and not re.fullmatch(r"[a-f]+", op):
            out.append(int(op, 16) if not op.startswith("0x") else int(op, 0))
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
    mine_m, mine_ops = ins.mnemonic, x86_operands(ins.op_str)
    their_ops = x86_operands(ops)
    if mnemonic.startswith("cs") or mnemonic in ("ds", "notrack", "bnd"):
        return False
    if mine_m != mnemonic:
        return False
    if mine_m.startswith("j") or mine_m == "call":
        # objdump prints a direct target as a bare address
        return mine_ops == their_ops
    return mine_ops == their_ops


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


def decoder(lifter, library, objdump):
    """Every instruction the run reached: (agreed, [(address, ours, objdump's)] that differ)."""
    ppc = lifter.target == "powerpc"
    theirs = objdump_lines(objdump, library, ["-M", "raw"] if ppc else ["-M", "intel"])
    extended = objdump_lines(objdump, library, []) if ppc else {}
    bad = []
    for addr, ins in sorted(lifter.decoded.items()):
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
    return len(lifter.decoded) - len(bad), bad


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
