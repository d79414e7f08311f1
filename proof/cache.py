"""Verdicts of machine.py kept by what they were computed from, so that a run asked again of
the same bytes (the build's proof of the file it linked, then the tree's tests of that file; two
fault rows whose patches give one file) answers from the first.

The directory is $LDEXP_PROOF_CACHE (the build tree's proof-cache, set by the build and its
tests); unset, nothing is kept. An entry's key is the SHA-256 of: the file's bytes, what was
asked of it (the check and the mode), the bytes of any tool the check runs (the evaluator, the
objdump), the emulator it runs them under, and the tool itself: every source of proof/ and
proof/lift/, the statement's constants read from src/ (constants.py), and the versions of
Python, z3, capstone and pyelftools. Any change to any of them
is another key, so an entry is never stale; an entry is written whole (a temporary file,
renamed) and read only if it parses and names its own key. Only verdicts that do not depend on
how long a query was given are kept: proved (0) and a counterexample (1). A refusal, a
solver's unknown and "the steps differ" (2, 3) are computed again each time. machine.py's
isolated() keeps a path query's unsat answer here too, keyed by the digest of its terms."""

import contextlib
import hashlib
import io
import json
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
KEPT = (0, 1)
_tool = None


def tool_version():
    """The hash of the tool: its sources and the modules it runs on."""
    global _tool
    if _tool is None:
        h = hashlib.sha256()
        for d in (HERE, os.path.join(HERE, "lift")):
            for name in sorted(os.listdir(d)):
                if name.endswith(".py"):
                    h.update(name.encode() + b"\0")
                    with open(os.path.join(d, name), "rb") as f:
                        h.update(f.read())
        # the statement's steps and bounds, which it reads from the code's headers
        import constants
        for variant in constants.VARIANTS:
            h.update(repr(sorted(constants.of_variant(variant).items())).encode())
        import capstone
        import elftools
        import z3
        h.update(f"{sys.version}|{z3.get_full_version()}|{capstone.__version__}|{elftools.__version__}".encode())
        _tool = h.hexdigest()
    return _tool


def file_hash(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def directory():
    d = os.environ.get("LDEXP_PROOF_CACHE", "")
    return d or None


def key(path, *asked, tools=()):
    """The entry's key: the file (None for a query of no file), what was asked, the tools'
    bytes, the emulator and the tool's version."""
    h = hashlib.sha256()
    h.update(tool_version().encode())
    h.update((file_hash(path) if path is not None else "no file").encode())
    for a in asked:
        h.update(b"\0" + str(a).encode())
    for t in tools:
        h.update(b"\0tool " + (file_hash(t) if t and os.path.isfile(t) else str(t)).encode())
    h.update(b"\0emulator " + os.environ.get("LDEXP_EMULATOR", "").encode())
    return h.hexdigest()


def load(k):
    d = directory()
    if d is None:
        return None
    try:
        with open(os.path.join(d, k + ".json"), encoding="utf-8") as f:
            entry = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(entry, dict) or entry.get("key") != k or entry.get("verdict") not in KEPT:
        return None
    return entry


def store(k, verdict, out, err):
    d = directory()
    if d is None or verdict not in KEPT:
        return
    os.makedirs(d, exist_ok=True)
    tmp = os.path.join(d, f".{k}.{os.getpid()}.tmp")
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"key": k, "verdict": verdict, "stdout": out, "stderr": err}, f)
    os.replace(tmp, os.path.join(d, k + ".json"))


class _Tee(io.TextIOBase):
    """Writes go to the stream and are kept."""

    def __init__(self, stream):
        self.stream, self.kept = stream, io.StringIO()

    def write(self, text):
        self.kept.write(text)
        return self.stream.write(text)

    def flush(self):
        self.stream.flush()


FILE = "\0file\0"  # where the output named the file: the entry holds the bytes, not a path


def cached(k, compute, path=None):
    """compute()'s verdict, its output printed as it goes; or, where an entry has the key,
    the entry's output and verdict (the file named by path), with a line saying so on
    stderr. An exception from compute passes through, nothing kept."""
    entry = load(k) if k is not None else None
    if entry is not None:
        sys.stdout.write(entry["stdout"].replace(FILE, path or "the file"))
        sys.stderr.write(entry["stderr"].replace(FILE, path or "the file"))
        print(f"(the verdict of an earlier run on the same bytes, kept in {directory()} as {k[:16]})", file=sys.stderr)
        return entry["verdict"]
    out, err = _Tee(sys.stdout), _Tee(sys.stderr)
    with contextlib.redirect_stdout(out), contextlib.redirect_stderr(err):
        verdict = compute()
    if k is not None:
        named = (lambda text: text.replace(path, FILE)) if path else (lambda text: text)
        store(k, verdict, named(out.kept.getvalue()), named(err.kept.getvalue()))
    return verdict


def check_cache(library):
    """The cache against stale answers, on a copy of library in a fresh folder: a second copy
    of the same bytes answers from the first's entry; the copy with one instruction patched
    (machine_faults.py's "immediate") is proved afresh and broken; another tool version is
    another key. True where all of that holds."""
    import shutil
    import subprocess
    import tempfile
    import machine_faults as mf
    machine = os.path.join(HERE, "machine.py")
    ok = True
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, LDEXP_PROOF_CACHE=os.path.join(tmp, "cache"))

        def prove(path, want, hit):
            nonlocal ok
            done = subprocess.run([sys.executable, machine, path, "--mode", "nearest"], capture_output=True,
                                  text=True, env=env)
            was = "the verdict of an earlier run" in done.stderr
            print(f"{os.path.basename(path)}: exit {done.returncode}, {'kept' if was else 'proved'}")
            if done.returncode != want or was != hit:
                print(done.stdout + done.stderr, end="")
                print(f"FAIL: wanted exit {want}, {'kept' if hit else 'proved'}")
                ok = False
            return done.stdout

        first, second, patched = (os.path.join(tmp, n) for n in ("first.so", "second.so", "patched.so"))
        for copy in (first, second, patched):
            shutil.copyfile(library, copy)
        prove(first, 0, False)
        prove(second, 0, True)
        with open(patched, "r+b") as f:
            for offset, data in mf.FAULTS["immediate"].patch(mf.Reached(library)):
                f.seek(offset)
                f.write(data)
        broken = prove(patched, 1, False)
        if prove(patched, 1, True) != broken:
            print("FAIL: the kept counterexample is not the one found")
            ok = False
        global _tool
        ours = key(first, "--mode", "nearest")
        mine, _tool = tool_version(), "another version"
        theirs = key(first, "--mode", "nearest")
        _tool = mine
        if ours == theirs or ours != key(second, "--mode", "nearest") or ours == key(patched, "--mode", "nearest"):
            print("FAIL: the key does not follow the bytes and the tool alone")
            ok = False
    return ok


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] != "check":
        print("usage: cache.py check LIBRARY   the cache against stale answers, on copies of LIBRARY", file=sys.stderr)
        sys.exit(2)
    sys.path.insert(0, HERE)
    try:
        sys.exit(0 if check_cache(sys.argv[2]) else 1)
    except (OSError, LookupError) as e:
        print(f"cache.py: {e}", file=sys.stderr)
        sys.exit(2)
