"""The scaling primitive and the routine's screens, stated step by step for z3.

Each function here models the function of the same name in src/registers/<variant>/scalbn.cpp
or src/registers/<variant>/screen.h. The steps and bounds are not written here: they are read
from the code's own constants (src/exponents.h, src/registers/<variant>/steps.h), so a change
there is a change here; every other constant is written as the code writes it. Doubles are z3 Float64 terms, bit patterns 64- or 32-bit
vectors, C ints 32-bit vectors (two's complement, as the code's int arithmetic never
overflows on the paths stated).

A step's flags come from IEC 60559's definitions applied to the step's exact result, which
the solver computes in a format wide enough that nothing rounds there; the one rounding the
result must equal is value * 2^exp computed the same way and rounded once to a double.
"""

import math

import z3

from constants import VARIANTS, constants, of_variant

F64 = z3.Float64()
# A double times a power of two is exact here: 53 significand bits, exponents far past +-2200.
EXACT = z3.FPSort(13, 53)
# value * 2^exp for any int exp: exponents within 2^31 + 1100 of zero, 53 bits.
WIDE = z3.FPSort(33, 53)
# An int64 converted exactly.
EXACT_INT = z3.FPSort(13, 64)

MODES = {"nearest": z3.RNE(), "down": z3.RTN(), "up": z3.RTP(), "zero": z3.RTZ()}

INT_MIN, INT_MAX = -(2**31), 2**31 - 1
DBL_MAX = 2.0**1023 * (2 - 2.0**-52)


def bv32(n):
    return z3.BitVecVal(n, 32)


def bv64(n):
    return z3.BitVecVal(n, 64)


def from_bits(bits):
    """registers/64-bit/fp_bits.h from_bits: a 64-bit pattern as the double it encodes."""
    return z3.fpBVToFP(bits, F64)


class Power:
    """A double whose fraction is zero: a power of two, or (from a field at an end) a zero or
    an infinity. Every multiply in the code is by one; built only here, so that holds."""

    def __init__(self, sign_and_field):
        self.sign_and_field = sign_and_field  # 12 bits
        self.term = from_bits(z3.Concat(sign_and_field, z3.BitVecVal(0, 52)))

    @staticmethod
    def of(x):
        """A constant the code writes, such as 0x1p1023."""
        mantissa, e = math.frexp(x)
        assert abs(mantissa) == 0.5, x
        return Power(z3.BitVecVal((0x800 if x < 0 else 0) | (e - 1 + 1023), 12))


class Flags:
    """inexact, underflow, overflow; OR-ed over a path's steps."""

    def __init__(self, inexact=False, underflow=False, overflow=False):
        self.inexact, self.underflow, self.overflow = (z3.BoolVal(x) if isinstance(x, bool) else x
                                                       for x in (inexact, underflow, overflow))

    def __or__(self, other):
        return Flags(z3.Or(self.inexact, other.inexact), z3.Or(self.underflow, other.underflow),
                     z3.Or(self.overflow, other.overflow))

    def same_as(self, other):
        return z3.And(self.inexact == other.inexact, self.underflow == other.underflow,
                      self.overflow == other.overflow)

    def terms(self):
        return (self.inexact, self.underflow, self.overflow)


def flags_if(cond, a, b):
    return Flags(*(z3.If(cond, x, y) for x, y in zip(a.terms(), b.terms())))


def flags_of(rm, result, exact, tininess):
    """The flags IEC 60559 defines for result, the double that exact (a result exact in its
    own, wider format) rounds to in mode rm: inexact when it differs from the exact result;
    overflow when the result rounded with an unbounded exponent range exceeds the largest
    double; underflow when it is tiny (nonzero and below 2^-1022 in magnitude, before
    rounding or, rounded with an unbounded exponent range, after) and inexact."""
    sort = exact.sort()
    if sort.sbits() == 53:
        # 53 bits already: rounded with an unbounded exponent range it is itself, so tininess
        # before and after rounding are one predicate here.
        unbounded = exact
    else:
        unbounded = z3.fpToFP(rm, exact, z3.FPSort(sort.ebits(), 53))
    widened = z3.FPSort(sort.ebits(), 53)
    finite = z3.Not(z3.Or(z3.fpIsInf(exact), z3.fpIsNaN(exact)))
    inexact = z3.And(finite, z3.Not(z3.fpToFP(z3.RNE(), result, sort) == exact))
    overflow = z3.And(finite, z3.fpGT(z3.fpAbs(unbounded), z3.fpToFP(z3.RNE(), z3.FPVal(DBL_MAX, F64), widened)))
    tiny_of = exact if tininess == "before" else unbounded
    smallest_normal = z3.fpToFP(z3.RNE(), z3.FPVal(2.0**-1022, F64), tiny_of.sort())
    tiny = z3.And(finite, z3.Not(z3.fpIsZero(exact)), z3.fpLT(z3.fpAbs(tiny_of), smallest_normal))
    return Flags(inexact, z3.And(tiny, inexact), overflow)


class Machine:
    """The floating-point operations the code does, in one rounding mode, each with its flags.
    Tininess: x86-64 (SSE) detects it after rounding, 32-bit PowerPC before."""

    def __init__(self, mode, tininess="after"):
        self.rm = MODES[mode]
        self.tininess = tininess

    def mul(self, a, power):
        """a * power on doubles: fpMul in the mode; its flags from the product exact in EXACT."""
        exact = z3.fpMul(z3.RNE(), z3.fpToFP(z3.RNE(), a, EXACT), z3.fpToFP(z3.RNE(), power.term, EXACT))
        result = z3.fpMul(self.rm, a, power.term)
        return result, flags_of(self.rm, result, exact, self.tininess)

    def from_int64(self, n, sort=F64):
        """static_cast<double>(std::int64_t) (a float with sort Float32): in the mode, inexact
        when it rounds (it never overflows or underflows)."""
        result = z3.fpSignedToFP(self.rm, n, sort)
        exact = z3.fpSignedToFP(z3.RNE(), n, EXACT_INT)
        return result, Flags(z3.Not(z3.fpToFP(z3.RNE(), result, EXACT_INT) == exact))


# Where exp lies within [NARROW_EXPS], value * 2^exp is exact in NARROW too (exponents within
# -1074 - 3020 and 1023 + 3072, inside its normal range), and cheaper to round from.
NARROW = z3.FPSort(13, 53)
NARROW_EXPS = (-3020, 3072)


def power_of(exp, sort):
    """2^exp in sort, built from its exponent field (exp an int: within NARROW_EXPS for NARROW,
    where exp + bias stays inside the field)."""
    e = sort.ebits()
    bias = 2 ** (e - 1) - 1
    field = z3.SignExt(e - 32, exp) + bias if e > 32 else z3.Extract(e - 1, 0, exp + bias)
    return z3.fpFP(z3.BitVecVal(0, 1), field, z3.BitVecVal(0, 52))


def reference(mode, value, exp, tininess="after", sort=WIDE):
    """value * 2^exp rounded once: the product exact in sort (WIDE, or NARROW where exp
    allows), then one rounding to a double, and that rounding's flags."""
    exact = z3.fpMul(z3.RNE(), z3.fpToFP(z3.RNE(), value, sort), power_of(exp, sort))
    result = z3.fpToFP(MODES[mode], exact, F64)
    return result, flags_of(MODES[mode], result, exact, tininess)


class Path:
    """One way through the code: the condition on (bits, exp) that takes it, its result and
    the flags its steps raise."""

    def __init__(self, name, cond, result, flags):
        self.name, self.cond, self.result, self.flags = name, cond, result, flags


def chain(paths):
    """The whole function: the first path whose condition holds (they are disjoint)."""
    result, flags = paths[-1].result, paths[-1].flags
    for p in reversed(paths[:-1]):
        result, flags = z3.If(p.cond, p.result, result), flags_if(p.cond, p.flags, flags)
    return result, flags


# ---- the code's constants ----------------------------------------------------------------------

EXPONENTS = constants("exponents.h")
MIN_NORMAL_EXP, MAX_NORMAL_EXP, BIAS = (EXPONENTS[n] for n in ("min_normal_exp", "max_normal_exp", "exponent_bias"))
MIN_SUBNORMAL_EXP = EXPONENTS["min_subnormal_exp"]
CONSTANTS = {variant: of_variant(variant) for variant in VARIANTS}


# ---- 64-bit registers ------------------------------------------------------------------------

MANTISSA_BITS = 52  # registers/64-bit/fp_bits.h mantissa_bits
EXPONENT_MASK = 0x7FF << 52  # registers/64-bit/fp_bits.h exponent_mask


class Registers64:
    """src/registers/64-bit/scalbn.cpp. (Seeded faults, each a method or a constant
    overridden: faults.py.)"""

    # steps.h: scale_far_down's steps (powers of two, by their exponents), the power left's
    # field in its field_past table (exp less the steps, plus the bias), and twice's bound:
    # for an exp below -TWICE_BOUND (lowest_in_one_step_down) one step leaves the exponent
    # short of the normal range; scale_far_up's step and clamp, scale_subnormal_up's bound
    # (past it every exp overflows).
    _C = CONSTANTS["64-bit"]
    FIRST_STEP_DOWN = _C["first_step_down"]
    SECOND_STEP_DOWN = _C["second_step_down"]
    FIELD_PAST = (BIAS - FIRST_STEP_DOWN, BIAS - FIRST_STEP_DOWN - SECOND_STEP_DOWN)
    TWICE_BOUND = -_C["lowest_in_one_step_down"]
    SUBNORMAL_UP_BOUND = _C["subnormal_up_bound"]
    STEP_UP = _C["step_up"]
    FAR_UP_CLAMP = _C["far_up_clamp"]

    @classmethod
    def edges(cls):
        """The exps where the path taken changes: each the first exp on its side of a bound."""
        return (MIN_NORMAL_EXP, MAX_NORMAL_EXP + 1, cls.SUBNORMAL_UP_BOUND + 1, cls.FAR_UP_CLAMP + 1,
                -cls.TWICE_BOUND, 2 - cls.FIELD_PAST[1])

    def __init__(self, machine):
        self.m = machine

    def overflow(self, value):
        """overflow: copysign(DBL_MAX, value) * 2.0."""
        big = z3.If(z3.fpIsNegative(value), z3.FPVal(-DBL_MAX, F64), z3.FPVal(DBL_MAX, F64))
        return self.m.mul(big, Power.of(2.0))

    def power_with_field(self, field):
        """power_with_field: from_bits(field << mantissa_bits), field a uint64 (its low 12 bits
        are all that stay)."""
        return Power(z3.Extract(11, 0, field))

    def power_of_two_bits(self, n):
        """power_of_two_bits: field = n + exponent_bias, widened as static_cast<std::uint64_t>(int)."""
        return self.power_with_field(z3.SignExt(32, n + BIAS))

    def fraction(self, bits):
        """scale_subnormal_up's fraction: (bits << 1) >> 1, as std::int64_t."""
        return z3.LShR(bits << 1, 1)

    def convert(self, fraction):
        """static_cast<double>(fraction)."""
        return self.m.from_int64(fraction)

    def field_down(self, past):
        """scale_far_down's field: std::max(past, 1)."""
        return z3.If(past > 1, past, bv32(1))

    def scale_subnormal_up(self, value, bits, exp):
        """scale_subnormal_up: past exp SUBNORMAL_UP_BOUND overflow(value); else the fraction converted to a
        double, times the power whose sign and field are 0x800 or 0, plus exp + min_subnormal_exp
        + exponent_bias."""
        far = exp > self.SUBNORMAL_UP_BOUND
        over, over_flags = self.overflow(value)
        converted, conv_flags = self.convert(self.fraction(bits))
        sign_and_field = z3.LShR(bits, MANTISSA_BITS)
        power = self.power_with_field(sign_and_field + z3.SignExt(32, exp + (MIN_SUBNORMAL_EXP + BIAS)))
        scaled, scaled_flags = self.m.mul(converted, power)
        return [("subnormal_overflow", far, over, over_flags),
                ("subnormal", z3.Not(far), scaled, conv_flags | scaled_flags)]

    def scale_far_up(self, value, bits, exp):
        """scale_far_up: a subnormal value (is_subnormal: field 0) to scale_subnormal_up; else
        value * 2^STEP_UP * power_with_field(min(exp, FAR_UP_CLAMP) - STEP_UP + exponent_bias)."""
        subnormal = (bits & bv64(EXPONENT_MASK)) == 0
        paths = [(name, z3.And(subnormal, cond), r, f)
                 for name, cond, r, f in self.scale_subnormal_up(value, bits, exp)]
        step, step_flags = self.m.mul(value, Power.of(2.0**self.STEP_UP))
        clamped = z3.If(exp < self.FAR_UP_CLAMP, exp, bv32(self.FAR_UP_CLAMP))
        left = self.power_with_field(z3.SignExt(32, clamped - self.STEP_UP + BIAS))
        last, last_flags = self.m.mul(step, left)
        return paths + [("normal", z3.Not(subnormal), last, step_flags | last_flags)]

    def scale_far_down(self, value, exp):
        """scale_far_down: value * 2^FIRST_STEP_DOWN * second_step[twice] * power_with_field(field),
        second_step = {1, 2^SECOND_STEP_DOWN}, twice = unsigned(exp + TWICE_BOUND) >> 31,
        field = max(exp + field_past[twice], 1)."""
        first = Power.of(2.0**self.FIRST_STEP_DOWN)
        second_step = (Power.of(1.0), Power.of(2.0**self.SECOND_STEP_DOWN))
        twice = z3.Extract(31, 31, exp + self.TWICE_BOUND) == 1
        past = z3.If(twice, bv32(self.FIELD_PAST[1]), bv32(self.FIELD_PAST[0])) + exp
        field = self.field_down(past)

        # Each path with the table entries its condition selects: the load's index is known there.
        def steps(index):
            a, fa = self.m.mul(value, first)
            b, fb = self.m.mul(a, second_step[index])
            c, fc = self.m.mul(b, self.power_with_field(z3.SignExt(32, field)))
            return c, fa | fb | fc

        once, twice_steps = steps(0), steps(1)
        return [("once", z3.Not(twice)) + once, ("twice", z3.And(twice, past > 1)) + twice_steps,
                ("clamped", z3.And(twice, z3.Not(past > 1))) + twice_steps]

    def paths(self, bits, exp):
        """_scalbn: unsigned(exp) - unsigned(min_normal_exp) <= max_normal_exp - min_normal_exp one
        multiply by power_of_two_bits(exp); else exp > 0 scale_far_up, otherwise scale_far_down."""
        value = from_bits(bits)
        near = z3.ULE(exp - MIN_NORMAL_EXP, bv32(MAX_NORMAL_EXP - MIN_NORMAL_EXP))
        one, one_flags = self.m.mul(value, self.power_of_two_bits(exp))
        paths = [Path("near", near, one, one_flags)]
        paths += [Path("far_up." + name, z3.And(z3.Not(near), exp > 0, cond), r, f)
                  for name, cond, r, f in self.scale_far_up(value, bits, exp)]
        paths += [Path("far_down." + name, z3.And(z3.Not(near), z3.Not(exp > 0), cond), r, f)
                  for name, cond, r, f in self.scale_far_down(value, exp)]
        return paths


# ---- 32-bit registers --------------------------------------------------------------------------

HIGH_MANTISSA_BITS = 20  # registers/word-sized/words.h high_mantissa_bits
HIGH_EXPONENT_MASK = 0x7FF00000  # registers/word-sized/words.h high_exponent_mask


class WordSized:
    """src/registers/word-sized/scalbn.cpp."""

    # steps.h: the steps of scale_up and scale_down, by their exponents, and the last exp each
    # number of steps takes (the highest going up, the lowest going down).
    _C = CONSTANTS["word-sized"]
    STEP_UP = _C["step_up"]
    STEP_DOWN = _C["step_down"]
    UP_BOUNDS = (_C["highest_in_two_steps_up"], _C["highest_in_three_steps_up"])
    DOWN_BOUNDS = (_C["lowest_in_two_steps_down"], _C["lowest_in_three_steps_down"])

    @classmethod
    def edges(cls):
        """The exps where the path taken changes: each the first exp on its side of a bound."""
        return (MIN_NORMAL_EXP, MAX_NORMAL_EXP + 1, cls.UP_BOUNDS[0] + 1, cls.UP_BOUNDS[1] + 1, *cls.DOWN_BOUNDS)

    def __init__(self, machine):
        self.m = machine

    def power(self, n):
        """PowersOfTwo::operator(): high word static_cast<std::uint32_t>(n + exponent_bias) << 20,
        low word 0 (the high word's top 12 bits are the field's low 12)."""
        return Power(z3.Extract(11, 0, n + BIAS))

    def steps(self, value, exp, by, within):
        """value * power(by), then power(exp - by) where within(1); another step and
        power(exp - 2 * by) where within(2); past that a third step."""
        step = self.power(bv32(by))
        a, fa = self.m.mul(value, step)
        r2, f2 = self.m.mul(a, self.power(exp - by))
        b, fb = self.m.mul(a, step)
        r3, f3 = self.m.mul(b, self.power(exp - 2 * by))
        r4, f4 = self.m.mul(b, step)
        first, second = within(1), within(2)
        return [("two", first, r2, fa | f2), ("three", z3.And(z3.Not(first), second), r3, fa | fb | f3),
                ("steps", z3.Not(second), r4, fa | fb | f4)]

    def scale_up(self, value, exp):
        """scale_up: steps of STEP_UP, the power left up to exp UP_BOUNDS[0], then up to
        UP_BOUNDS[1] (exp lowered by STEP_UP, then power(exp - STEP_UP))."""
        return self.steps(value, exp, self.STEP_UP, lambda k: exp <= self.UP_BOUNDS[k - 1])

    def scale_down(self, value, exp):
        """scale_down: steps of STEP_DOWN, the power left down to exp DOWN_BOUNDS[0], then
        down to DOWN_BOUNDS[1]."""
        return self.steps(value, exp, self.STEP_DOWN, lambda k: exp >= self.DOWN_BOUNDS[k - 1])

    def paths(self, bits, exp):
        """_scalbn: exp < min_normal_exp scale_down, exp > max_normal_exp scale_up, else
        value * power(exp)."""
        value = from_bits(bits)
        below, above = exp < MIN_NORMAL_EXP, exp > MAX_NORMAL_EXP
        one, one_flags = self.m.mul(value, self.power(exp))
        return ([Path("near", z3.And(z3.Not(below), z3.Not(above)), one, one_flags)] +
                [Path("up." + name, z3.And(z3.Not(below), above, cond), r, f)
                 for name, cond, r, f in self.scale_up(value, exp)] +
                [Path("down." + name, z3.And(below, cond), r, f)
                 for name, cond, r, f in self.scale_down(value, exp)])


ALGORITHMS = {"64-bit": Registers64, "word-sized": WordSized}


# ---- the screens (is_zero_or_nonfinite) --------------------------------------------------------

def screen_64(bits):
    """64-bit registers: (bits << 1) - 1 >= max_twice + 1, max_twice = bits_of(DBL_MAX) << 1."""
    max_twice = bv64((0x7FEFFFFFFFFFFFFF << 1) & (2**64 - 1))
    return z3.UGE((bits << 1) - 1, max_twice + 1)


def screen_word_sized(bits):
    """32-bit registers: exponent_at_an_end(high), then bit 0x40000000 of high, then
    ((high << 1) | low) == 0."""
    high, low = z3.Extract(63, 32, bits), z3.Extract(31, 0, bits)
    at_end = ((high + (1 << HIGH_MANTISSA_BITS)) & (HIGH_EXPONENT_MASK - (1 << HIGH_MANTISSA_BITS))) == 0
    return z3.And(at_end, z3.Or((high & 0x40000000) != 0, ((high << 1) | low) == 0))


SCREENS = {"64-bit": screen_64, "word-sized": screen_word_sized}
