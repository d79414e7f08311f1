"""report.py on fixtures whose answers are known: the trace follower (which only a PowerPC
build runs for real, against a comparator that a wrong count could match), the quantile, and
the budgets file."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report  # noqa: E402

# ldexp at 0x100 saves r31 and moves a double to the integer registers through its frame (two
# reloads, one a word of the 8 bytes stored), reads a slot it never stored (none), calls out
# and back, restores r31 (a reload) and returns.
DISASSEMBLY = """
00000100 <ldexp@@Base>:
 100:\tstwu    r1,-32(r1)
 104:\tstw     r31,28(r1)
 108:\tstfd    f1,8(r1)
 10c:\tlwz     r9,8(r1)
 110:\tlwz     r10,12(r1)
 114:\tlwz     r11,16(r1)
 118:\tbl      200 <_scalbn>
 11c:\tlwz     r31,28(r1)
 120:\taddi    r1,r1,32
 124:\tblr
00000200 <_scalbn>:
 200:\tblr
"""
MAPS = "0f000000-0f010000 r-xp 00000000 08:01 1234 /usr/lib/libldexp.so.1\n"
PATH = (0x100, 0x104, 0x108, 0x10C, 0x110, 0x114, 0x118, 0x200, 0x11C, 0x120, 0x124)


def trace(offsets, base=0x0F000000):
    lines = ["Trace 0: 0x1 [00000000/00001000/00000000/ff000000] main"]  # before the call: skipped
    return lines + [f"Trace 0: 0x1 [00000000/{base + a:08x}/00000000/ff000000] f" for a in offsets]


class Follow(unittest.TestCase):
    def test_counts_the_path_and_its_reloads(self):
        self.assertEqual(report.follow(DISASSEMBLY, MAPS, trace(PATH), r"/libldexp[.]so[.]1$"), (11, 3))

    def test_a_call_that_never_returns_fails(self):
        with self.assertRaises(report.Failed):
            report.follow(DISASSEMBLY, MAPS, trace(PATH[:-1]), r"/libldexp[.]so[.]1$")

    def test_another_library_is_not_followed(self):
        with self.assertRaises(report.Failed):
            report.follow(DISASSEMBLY, MAPS, trace(PATH), r"/libother[.]so$")


class Quantile(unittest.TestCase):
    def test_interpolates_between_ranks(self):
        for values, q, want in (([3.0], 0.5, 3.0), ([4.0, 1.0, 3.0, 2.0], 0.5, 2.5),
                                ([1.0, 2.0, 3.0, 4.0, 5.0], 0.25, 2.0), ([1.0, 2.0], 0.75, 1.75)):
            self.assertAlmostEqual(report.quantile(values, q), want, msg=(values, q))


class Budgets(unittest.TestCase):
    def read(self, text):
        with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as f:
            f.write(text)
        self.addCleanup(os.unlink, f.name)
        return f.name

    def test_a_row_per_target_and_compiler(self):
        path = self.read("# comment\nx86-64 g++ 5 22 36 41\n")
        self.assertEqual(report.budget_of(path, "x86-64", "g++"), {"special": 5, "normal": 22, "other": 36, "range": 41})
        with self.assertRaises(report.Failed):
            report.budget_of(path, "x86-64", "clang++")

    def test_a_short_row_fails(self):
        with self.assertRaises(report.Failed):
            report.budgets(self.read("x86-64 g++ 5 22 36\n"))


if __name__ == "__main__":
    unittest.main()
