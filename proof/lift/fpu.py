"""The floating-point operations the targets' instructions do, on 64-bit patterns.

Real: z3's floating-point theory in the rounding mode, each flag from IEC 60559's definitions
on the exact result (statement.flags_of, the definition the statement's steps use), the NaN a
target delivers, and x86-64's DAZ and FTZ. Abstract: each operation an uninterpreted function
of its operands' patterns, the same one wherever the statement does that operation; what the
real one is known to satisfy (which operands are invalid, that no operation delivers a
signalling NaN) kept as constraints. A property of the abstract one holds for the real one.
"""

import z3

import statement as st

FLAGS = ("inexact", "underflow", "overflow", "invalid", "divbyzero", "denormal")
IEEE = FLAGS[:5]
SIGN = 1 << 63
TWO = 0x4000000000000000  # 2.0
ONE = 0x3FF0000000000000  # 1.0
# Exact product of any two doubles: 106 significand bits, exponents -2148..2047.
PRODUCT = z3.FPSort(13, 106)


def field(x):
    return z3.Extract(62, 52, x)


def fraction(x):
    return z3.Extract(51, 0, x)


def is_nan(x):
    return z3.And(field(x) == 0x7FF, fraction(x) != 0)


def is_snan(x):
    return z3.And(is_nan(x), z3.Extract(51, 51, x) == 0)


def is_inf(x):
    return z3.And(field(x) == 0x7FF, fraction(x) == 0)


def is_zero(x):
    return z3.Extract(62, 0, x) == 0


def is_subnormal(x):
    return z3.And(field(x) == 0, fraction(x) != 0)


def quiet(x):
    return x | (1 << 51)


def known(cond):
    """True or False when the condition simplifies to a constant, else None."""
    s = z3.simplify(cond)
    return True if z3.is_true(s) else False if z3.is_false(s) else None


def no_flags():
    return {f: z3.BoolVal(False) for f in FLAGS}


class Config:
    """A target's floating point: which NaN it delivers, where it detects tininess, and on
    x86-64 the MXCSR's DAZ and FTZ."""

    def __init__(self, target, daz=False, ftz=False):
        self.target, self.daz, self.ftz = target, daz, ftz
        self.tininess = "after" if target == "x86-64" else "before"
        self.default_nan = 0xFFF8000000000000 if target == "x86-64" else 0x7FF8000000000000

    def key(self):
        return f"{self.target}{'.daz' if self.daz else ''}{'.ftz' if self.ftz else ''}"


class Real:
    def __init__(self, mode, config):
        self.mode, self.rm, self.config = mode, st.MODES[mode], config
        self.constraints = []

    def operand(self, x, flags):
        """An operand as the unit reads it: under DAZ a subnormal is a zero of its sign;
        otherwise it raises x86-64's denormal flag."""
        if self.config.daz:
            return z3.If(is_subnormal(x), x & SIGN, x)
        flags["denormal"] = z3.Or(flags["denormal"], is_subnormal(x))
        return x

    def deliver(self, rounded, exact, flags, nan, invalid):
        """The result's pattern: a NaN as the target delivers it, FTZ's flush of a tiny result
        (with underflow and inexact), else the rounded result's pattern."""
        bits = z3.fpToIEEEBV(rounded)
        if self.config.ftz:
            unbounded = z3.fpToFP(self.rm, exact, z3.FPSort(exact.sort().ebits(), 53))
            tiny = z3.And(z3.Not(z3.fpIsZero(exact)), z3.Not(z3.fpIsInf(exact)), z3.Not(z3.fpIsNaN(exact)),
                          z3.fpLT(z3.fpAbs(unbounded), z3.fpToFP(z3.RNE(), z3.FPVal(2.0**-1022, st.F64), unbounded.sort())))
            bits = z3.If(tiny, bits & SIGN, bits)
            flags["underflow"] = z3.Or(flags["underflow"], tiny)
            flags["inexact"] = z3.Or(flags["inexact"], tiny)
        return nan_choice(nan, invalid, self.config.default_nan, bits)

    def mul(self, x, y):
        flags = no_flags()
        x, y = self.operand(x, flags), self.operand(y, flags)
        a, b = st.from_bits(x), st.from_bits(y)
        rounded = z3.fpMul(self.rm, a, b)
        # A power of two (a zero fraction) times a double is exact in 53 bits, as the
        # statement's steps take it; any other product in 106.
        if known(fraction(y) == 0):
            exact = z3.fpMul(z3.RNE(), z3.fpToFP(z3.RNE(), a, st.EXACT), z3.fpToFP(z3.RNE(), b, st.EXACT))
        elif known(fraction(x) == 0):
            exact = z3.fpMul(z3.RNE(), z3.fpToFP(z3.RNE(), b, st.EXACT), z3.fpToFP(z3.RNE(), a, st.EXACT))
        else:
            exact = z3.fpMul(z3.RNE(), z3.fpToFP(z3.RNE(), a, PRODUCT), z3.fpToFP(z3.RNE(), b, PRODUCT))
        ieee = st.flags_of(self.rm, rounded, exact, self.config.tininess)
        flags["inexact"], flags["underflow"], flags["overflow"] = ieee.terms()
        invalid = z3.Or(is_snan(x), is_snan(y), z3.And(is_zero(x), is_inf(y)), z3.And(is_inf(x), is_zero(y)))
        flags["invalid"] = invalid
        return self.deliver(rounded, exact, flags, (x, y), invalid), flags

    def add(self, x, y):
        flags = no_flags()
        x, y = self.operand(x, flags), self.operand(y, flags)
        a, b = st.from_bits(x), st.from_bits(y)
        rounded = z3.fpAdd(self.rm, a, b)
        # A sum of doubles below 2^-1022 is exact, so an add never underflows; its overflow
        # from the sum rounded with a wider exponent; inexact where rounding down and up differ.
        wider = z3.FPSort(12, 53)
        unbounded = z3.fpAdd(self.rm, z3.fpToFP(z3.RNE(), a, wider), z3.fpToFP(z3.RNE(), b, wider))
        finite = z3.Not(z3.Or(z3.fpIsNaN(unbounded), z3.fpIsInf(unbounded)))
        flags["overflow"] = z3.And(finite, z3.fpGT(z3.fpAbs(unbounded), z3.fpToFP(z3.RNE(), z3.FPVal(st.DBL_MAX, st.F64), wider)))
        flags["inexact"] = z3.Or(flags["overflow"], z3.And(finite, z3.Not(z3.fpEQ(z3.fpAdd(z3.RTN(), a, b), z3.fpAdd(z3.RTP(), a, b)))))
        invalid = z3.Or(is_snan(x), is_snan(y), z3.And(is_inf(x), is_inf(y), z3.Extract(63, 63, x) != z3.Extract(63, 63, y)))
        flags["invalid"] = invalid
        exact = z3.fpAdd(z3.RNE(), z3.fpToFP(z3.RNE(), a, wider), z3.fpToFP(z3.RNE(), b, wider))  # for FTZ: tiny sums are exact
        return self.deliver(rounded, exact, flags, (x, y), invalid), flags

    def from_int64(self, n):
        flags = no_flags()
        result, ieee = st.Machine(self.mode).from_int64(n)
        flags["inexact"] = ieee.inexact
        return z3.fpToIEEEBV(result), flags


def nan_choice(operands, invalid, default_nan, bits):
    """The first NaN operand quieted, else the default NaN where the operation is invalid."""
    x, y = operands
    return z3.If(is_nan(x), quiet(x), z3.If(is_nan(y), quiet(y), z3.If(invalid, z3.BitVecVal(default_nan, 64), bits)))


class Abstract:
    """Each operation in a mode and configuration an uninterpreted function of its operands'
    patterns (their order made canonical where the real operation commutes); invalid from the
    operands' classes, as the real one; no signalling NaN delivered, as the real one."""

    def __init__(self, mode, config):
        self.mode, self.config = mode, config
        self.constraints = []
        self.functions = {}

    def function(self, name, arity, outputs):
        key = (name, outputs)
        if key not in self.functions:
            sig = [z3.BitVecSort(64)] * arity
            self.functions[key] = z3.Function(f"{name}.{self.mode}.{self.config.key()}.{outputs}", *sig,
                                              z3.BitVecSort(64) if outputs == "result" else z3.BitVecSort(4))
        return self.functions[key]

    def apply(self, name, *args):
        result = self.function(name, len(args), "result")(*args)
        f = self.function(name, len(args), "flags")(*args)
        self.constraints.append(z3.Not(is_snan(result)))
        if name == "mul" and not (self.config.daz or self.config.ftz):
            # x * 1 and 1 * x are x, a NaN quieted, with no inexact, underflow or overflow
            for x, y in (args, args[::-1]):
                same = result == z3.If(is_nan(x), quiet(x), x)
                self.constraints.append(z3.Implies(y == ONE, z3.And(same, z3.Extract(2, 0, f) == 0)))
        flags = no_flags()
        flags["inexact"], flags["underflow"], flags["overflow"], flags["denormal"] = (z3.Extract(i, i, f) == 1 for i in range(4))
        return result, flags

    def mul(self, x, y):
        # x * y and y * x are one operation unless x may be a NaN (whose payload comes first).
        if known(fraction(x) == 0) and not known(fraction(y) == 0):
            x, y = y, x
        result, flags = self.apply("mul", x, y)
        if self.config.daz:
            x, y = (z3.If(is_subnormal(v), v & SIGN, v) for v in (x, y))
        flags["invalid"] = z3.Or(is_snan(x), is_snan(y), z3.And(is_zero(x), is_inf(y)), z3.And(is_inf(x), is_zero(y)))
        return result, flags

    def add(self, x, y):
        # x + x is x * 2 in value and every flag (proved by the lemma query on the real ones).
        if z3.eq(x, y):
            return self.mul(x, z3.BitVecVal(TWO, 64))
        result, flags = self.apply("add", x, y)  # any other add: an operation of its own
        if self.config.daz:
            x, y = (z3.If(is_subnormal(v), v & SIGN, v) for v in (x, y))
        flags["invalid"] = z3.Or(is_snan(x), is_snan(y), z3.And(is_inf(x), is_inf(y),
                                                                z3.Extract(63, 63, x) != z3.Extract(63, 63, y)))
        return result, flags

    def from_int64(self, n):
        result, flags = self.apply("from_int64", n)
        flags["underflow"] = flags["overflow"] = flags["denormal"] = z3.BoolVal(False)
        return result, flags
