#!/usr/bin/python3
"""Seeded faults for machine.py: a byte patch of a copy of the x86-64 library file, or a
library built wrong, must give a counterexample whose probe line, run with that file
preloaded, shows the file's result; a patch that keeps behaviour must still prove.

usage: machine_faults.py list
       machine_faults.py NAME LIBRARY PROBE
Exit status: 0 as expected, 1 not, 2 bad usage or the patched instruction not found.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

from lift.elf import Image  # noqa: E402

MACHINE = os.path.join(HERE, "machine.py")


def reached(library):
    """Every instruction the run reaches from ldexp, by address."""
    import machine as m
    image = Image(library)
    lifter = m.lifter_for(image)
    bits, exp, before = m.variables()
    m.paths(image, lifter, m.fp.Abstract("nearest", m.fp.Config(lifter.target)), bits, exp, before)
    return image, lifter.decoded


def find(decoded, mnemonic, operands):
    hits = [i for i in decoded.values() if i.mnemonic == mnemonic and re.fullmatch(operands, i.op_str)]
    if len(hits) != 1:
        raise LookupError(f"{len(hits)} instructions '{mnemonic} {operands}' reached from ldexp")
    return hits[0]


def imm32(ins, value):
    """The instruction with its trailing 32-bit immediate replaced."""
    return ins.address, bytes(ins.bytes[:-4]) + value.to_bytes(4, "little")


def opcode(ins, old, new):
    """A short conditional jump's condition changed (its one opcode byte)."""
    assert ins.bytes[0] == old, ins
    return ins.address, bytes([new]) + bytes(ins.bytes[1:])


def rodata_constant(image, decoded):
    """far down's first step, 2^-969 in read-only data, made 2^-968."""
    for ins in decoded.values():
        if ins.mnemonic == "mulsd" and re.fullmatch(r"xmm0, qword ptr \[rip \+ 0x[0-9a-f]+\]", ins.op_str):
            addr = ins.address + ins.size + ins.disp
            if int.from_bytes(image.read(addr, 8), "little") == 0x0360000000000000:
                return addr, (0x0370000000000000).to_bytes(8, "little")
    raise LookupError("no multiply by 2^-969 from read-only data reached from ldexp")


# name: (what, the patch from the image and its reached instructions, proves)
PATCHES = {
    "immediate": ("the near range's bound 2045 made 2046: exp 1024 takes one multiply by inf",
                  lambda im, d: imm32(find(d, "cmp", "eax, 0x7fd"), 0x7FE), False),
    "branch": ("a subnormal's overflow past exp 2097 made past 2096",
               lambda im, d: opcode(find(d, "jle", "0x[0-9a-f]+"), 0x7E, 0x7C), False),
    "rodata": ("far down's first step 2^-969 in read-only data made 2^-968", rodata_constant, False),
    "errno-value": ("the stored 34 made 33", lambda im, d: imm32(find(d, "mov", r"dword ptr \[rax\], 0x22"), 33), False),
    "equivalent": ("exp > 0 made exp >= 0 where exp is never 0 (outside -1022..1023)",
                   lambda im, d: opcode(find(d, "jg", "0x[0-9a-f]+"), 0x7F, 0x7D), True),
    "equivalent-screen": ("the result's screen 'below' made 'below or equal', where equal is an odd doubled pattern",
                          lambda im, d: opcode(find(d, "jb", "0x[0-9a-f]+"), 0x72, 0x76), True),
    "associative": ("a library built with -fassociative-math (the far-down steps reassociated)", None, False),
}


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


def check(name, library, probe):
    what, patch, proves = PATCHES[name]
    with tempfile.TemporaryDirectory() as tmp:
        target = os.path.join(tmp, "libldexp.so.1")
        shutil.copyfile(library, target)
        if patch is not None:
            image, decoded = reached(library)
            addr, data = patch(image, decoded)
            offset = image.file_offset(addr)
            with open(target, "r+b") as f:
                f.seek(offset)
                old = f.read(len(data))
                f.seek(offset)
                f.write(data)
            print(f"{name}: {what}: at {addr:#x}, {old.hex()} -> {data.hex()}")
        else:
            print(f"{name}: {what}")
        out = subprocess.run([sys.executable, MACHINE, target], capture_output=True, text=True)
        print(out.stdout + out.stderr, end="")
        if proves:
            return out.returncode == 0
        lines = re.findall(r"counterexample: (ldexp-probe .*)\n  the file: (.*)\n", out.stdout)
        if out.returncode != 1 or not lines:
            print("FAIL: no counterexample")
            return False
        ok = True
        for line, file_result in lines:
            # The file, preloaded in front of the library the probe links: the line shows its result.
            run = subprocess.run([probe] + line.split()[1:], capture_output=True, text=True,
                                 env=dict(os.environ, LD_PRELOAD=target))
            got, want = probe_outcome(run.stdout), probe_outcome(file_result)
            print(f"  with the file preloaded: {run.stdout.strip()}")
            if run.returncode != 0 or got != want:
                print(f"FAIL: the probe shows {got}, the counterexample says {want}")
                ok = False
        return ok


def main(argv):
    if argv == ["list"]:
        print("\n".join(PATCHES))
        return 0
    if len(argv) != 3 or argv[0] not in PATCHES:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    try:
        return 0 if check(*argv) else 1
    except LookupError as e:
        print(f"machine_faults.py: {e}", file=sys.stderr)
        return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
