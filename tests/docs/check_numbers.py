#!/usr/bin/env python3
"""The numbers the documents state of _scalbn's steps and bounds, against the code's own
constants (src/exponents.h, src/registers/<variant>/steps.h, read by proof/constants.py): each
phrase below, its numbers computed from the constants, must stand in its document, and every
place the document has the phrase with other numbers is reported. A change of a step or a
bound then fails here, naming each line to update, rather than leaving the docs stale.

usage: check_numbers.py [--fix] SOURCE-DIR
--fix     rewrites each stale number in place (the phrase's other text and its line breaks
          kept) and reports what it changed; a phrase not found still fails.
Exit status 1 on a document that does not hold (with --fix: on a phrase not found), 2 on bad
usage.
"""
import os
import re
import signal
import sys
import types

# (document, phrase): in a phrase each {expression} is computed from the constants, the
# format's by name, each variant's as x64.NAME (64-bit registers) or words.NAME (word-sized).
PHRASES = [
    ("docs/design.md", "For `exp` in −{-min_normal_exp}…{max_normal_exp} it is one multiply"),
    ("docs/design.md", "by 2^{x64.step_up} going up"),
    ("docs/design.md", "by 2^−{-x64.first_step_down} (2^−{-min_normal_exp} times "
                       "2^{x64.first_step_down - min_normal_exp}) going down"),
    ("docs/design.md", "going up the field is `exp` itself, at most {x64.far_up_clamp}"),
    ("docs/design.md", "only way to a finite result past `exp` {words.highest_in_two_steps_up}"),
    ("docs/proof.md", "`near` (one multiply by `power_of_two_bits`, {min_normal_exp}..{max_normal_exp})"),
    ("docs/proof.md", "by 2^{x64.step_up}, then the power of field `min(exp, {x64.far_up_clamp})`"),
    ("docs/proof.md", "(exp > {x64.subnormal_up_bound}: `overflow`)"),
    ("docs/proof.md", "at its thresholds {words.highest_in_two_steps_up} and {words.highest_in_three_steps_up}"),
    ("docs/proof.md", "(`scale_down` at {min_normal_exp} plus one step and plus two)"),
]
FIELD = re.compile(r"\{([^{}]+)\}")


def main(argv):
    fix = argv[:1] == ["--fix"]
    argv = argv[1:] if fix else argv
    if len(argv) != 1 or not os.path.isdir(argv[0]):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    root = argv[0]
    sys.path.insert(0, os.path.join(root, "proof"))
    import constants as c
    names = dict(c.constants("exponents.h"))
    names["x64"] = types.SimpleNamespace(**c.of_variant("64-bit"))
    names["words"] = types.SimpleNamespace(**c.of_variant("word-sized"))
    bad = 0
    texts = {}
    for doc, phrase in PHRASES:
        if doc not in texts:
            with open(os.path.join(root, doc), encoding="utf-8") as f:
                texts[doc] = f.read()
        text = texts[doc]
        parts = FIELD.split(phrase)  # literal, expression, literal, ...
        values = [str(eval(p, {"__builtins__": {}}, names)) for p in parts[1::2]]  # noqa: S307
        expected = "".join(p if k % 2 == 0 else values[k // 2] for k, p in enumerate(parts))
        # The phrase with any numbers, across line breaks as Markdown wraps it.
        pattern = "".join(r"\s+".join(map(re.escape, re.split(r"\s+", p))) if k % 2 == 0 else r"(-?\d+)"
                          for k, p in enumerate(parts))
        found = list(re.finditer(pattern, text))
        if not found:
            bad += 1
            print(f"{doc}: no '{expected}' (the phrase, from the constants in src/)")
        for m in reversed(found):
            if " ".join(m.group(0).split()) != expected:
                line = text.count("\n", 0, m.start()) + 1
                if fix:
                    for k in reversed(range(len(values))):
                        text = text[:m.start(k + 1)] + values[k] + text[m.end(k + 1):]
                    print(f"{doc}:{line}: now '{expected}'")
                    continue
                bad += 1
                print(f"{doc}:{line}: '{' '.join(m.group(0).split())}' should read '{expected}' "
                      "(the constants in src/exponents.h, src/registers/*/steps.h; check_numbers.py --fix rewrites it)")
        texts[doc] = text
    if fix:
        for doc, text in texts.items():
            with open(os.path.join(root, doc), "w", encoding="utf-8") as f:
                f.write(text)
    return 1 if bad else 0


if __name__ == "__main__":
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)  # a reader that stops (| head) ends it quietly
    sys.exit(main(sys.argv[1:]))
