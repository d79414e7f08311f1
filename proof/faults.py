"""Seeded faults: the statement with one method or constant changed, as a plausible slip in
src/ would change it. proof.fault.<name> must find a counterexample to each (prove.py); where
a preload fixture has the same fault (tests/faulty/), the counterexample's probe line
must show the fixture's faulty result."""

from dataclasses import dataclass
from typing import Callable, Optional

import z3

import statement as st


class PowerFieldOffByOne(st.Registers64):
    def power_of_two_bits(self, n):
        return self.power_with_field(z3.SignExt(32, n + 1024))


class SubnormalLowBit(st.Registers64):
    def fraction(self, bits):  # normalised one place short and back
        return super().fraction(bits) & ~st.bv64(1)


class InexactStepUp(st.Registers64):
    def convert(self, fraction):  # the fraction through a float: 24 bits
        as_float, flags = self.m.from_int64(fraction, z3.Float32())
        return z3.fpToFP(self.m.rm, as_float, st.F64), flags


class FirstStepDown0x1pMinus1022(st.Registers64):
    # the power left adjusted to match
    FIRST_STEP_DOWN = -1022
    FIELD_PAST = (st.BIAS - FIRST_STEP_DOWN, st.BIAS - FIRST_STEP_DOWN - st.Registers64.SECOND_STEP_DOWN)


class ThresholdMoved(st.Registers64):
    TWICE_BOUND = st.Registers64.TWICE_BOUND + 1


class MissingClamp(st.Registers64):
    def field_down(self, past):
        return past


class LeakingStepFlag(st.WordSized):
    def scale_up(self, value, exp):  # the second step hoisted above the first return
        step = self.power(st.bv32(1023))
        _, second_step_flags = self.m.mul(self.m.mul(value, step)[0], step)
        (name, cond, result, flags), *rest = super().scale_up(value, exp)
        return [(name, cond, result, flags | second_step_flags)] + rest


@dataclass(frozen=True)
class Fault:
    statement: type  # the faulty statement
    path: str  # the path its counterexample takes
    mode: str
    fixture: Optional[str] = None  # the preload fixture with the same fault
    settings: Optional[Callable] = None  # the fixture's environment, from (bits, exp)

    @property
    def algorithm(self):
        return next(name for name, cls in st.ALGORITHMS.items() if issubclass(self.statement, cls))


FAULTS = {
    "first_step_down_0x1p-1022": Fault(FirstStepDown0x1pMinus1022, "far_down.once", "nearest", "double_rounding",
                                       lambda bits, exp: {"LDEXP_FAULT_WIDTH": str(-1022 - exp)}),
    "threshold_moved": Fault(ThresholdMoved, "far_down.once", "nearest"),
    "power_field_off_by_one": Fault(PowerFieldOffByOne, "near", "nearest"),
    "missing_clamp": Fault(MissingClamp, "far_down.clamped", "up"),
    "inexact_step_up": Fault(InexactStepUp, "far_up.subnormal", "nearest"),
    "leaking_step_flag": Fault(LeakingStepFlag, "up.two", "nearest"),
    "subnormal_low_bit": Fault(SubnormalLowBit, "far_up.subnormal", "nearest", "subnormal_low_bit",
                               lambda bits, exp: {"LDEXP_FAULT_LOWEST": "-1074", "LDEXP_FAULT_HIGHEST": "-1023"}),
}
