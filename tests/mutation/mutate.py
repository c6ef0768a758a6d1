#!/usr/bin/env python3
"""Mutation check: plants small faults, one at a time, in the units that guard
users' files, rebuilds a scratch copy of the tree incrementally, runs the fast
tests on each and reports the faults that no test noticed.

    python3 tests/mutation/mutate.py --sample 20     # a seeded sample, as CI runs it
    python3 tests/mutation/mutate.py --all --workers 3
    python3 tests/mutation/mutate.py --list          # the faults, without running

Each survivor must be pinned by a test or written in equivalent.txt beside this
script with its id and one line of why. Exit code 1 when the share of planted
faults caught is below --min-ratio, 2 when the tree does not build or its tests
fail unmutated.
"""

import argparse
import concurrent.futures
import hashlib
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import threading
import time
from dataclasses import dataclass
from pathlib import Path

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
EQUIVALENT_LIST = HERE / "equivalent.txt"

# The text filter, the durable replace, the iterators, the switches, the mask
# matcher and the line scan.
UNITS = [
    "forms/PropertySet.cpp",
    "forms/TextForm.cpp",
    "app/FormRead.cpp",
    "app/FormConvert.cpp",
    "durable/ConversionGroup.cpp",
    "lib/ZRKDirIterator_U.cpp",
    "lib/ZRKFileIterator_U.cpp",
    "lib/ZRKGeneral.cpp",
    "rtl/Masks.cpp",
    "rtl/LineScan.cpp",
]

# The crash and signal tests take minutes; the mutants meet everything else.
TEST_FILTER = "-Signals/Stopped.*"


@dataclass
class Mutant:
    file: str
    line: int  # 1-based
    operator: str
    original: str
    mutated: str
    id: str = ""

    def describe(self):
        return f"{self.file}:{self.line} [{self.operator}]"

    def diff(self):
        return f"  - {self.original.strip()}\n  + {self.mutated.strip()}"


# --- Finding the places to plant faults ------------------------------------

def mask_code(line):
    """The line with string and character literals' contents and any line
    comment blanked, so that operators are only found in code."""
    out = []
    i, n = 0, len(line)
    while i < n:
        c = line[i]
        if c == "/" and line.startswith("//", i):
            break
        if c in "\"'":
            quote = c
            out.append(c)
            i += 1
            while i < n and line[i] != quote:
                if line[i] == "\\" and i + 1 < n:
                    out.append("  ")
                    i += 2
                    continue
                out.append(" ")
                i += 1
            if i < n:
                out.append(quote)
                i += 1
            continue
        out.append(c)
        i += 1
    return "".join(out).ljust(n)


def matching_paren(code, open_at):
    depth = 0
    for i in range(open_at, len(code)):
        if code[i] == "(":
            depth += 1
        elif code[i] == ")":
            depth -= 1
            if depth == 0:
                return i
    return -1


SWAPS = [
    ("rel", " < ", " <= "), ("rel", " <= ", " < "), ("rel", " > ", " >= "), ("rel", " >= ", " > "),
    ("rel", " == ", " != "), ("rel", " != ", " == "),
    ("logic", " && ", " || "), ("logic", " || ", " && "),
    ("arith", " + ", " - "), ("arith", " - ", " + "),
    ("arith", "++", "--"), ("arith", "--", "++"),
]
INT_LITERAL = re.compile(r"(?<![\w.'])(0[xX][0-9a-fA-F]+|\d+)([uU]?)(?![\w.'])")
BOOL_LITERAL = re.compile(r"\b(true|false)\b")
CONTROL = re.compile(r"\b(if|while) \(")
NOT = re.compile(r"!(?!=)")
LVALUE = r"\*?[A-Za-z_][\w.:\->\[\]]*"
STATEMENT = re.compile(  # a call, an increment or an assignment: never a declaration
    rf"^{LVALUE}\(.*\);$|^(\+\+|--){LVALUE};$|^{LVALUE}(\+\+|--);$|^{LVALUE} [-+|&^]?= .*;$|^(break|continue|throw);$")
FUNCTION_HEAD = re.compile(r"^(static )?(?P<type>[\w:<>*]+(?: [\w:<>*]+)*? )?(?P<name>[\w:~]+)\(.*\)( const)?$")
DEFAULT_RETURNS = {
    "void": ["return;"],
    "bool": ["return false;", "return true;"],
    "int": ["return 0;"],
    "std::size_t": ["return 0;"],
    "const char*": ["return nullptr;"],
}


def replace_at(text, at, old, new):
    return text[:at] + new + text[at + len(old):]


def mutants_of_line(file, number, line, code, prev_code):
    """The faults that can be planted in one line: (operator, new line)."""
    found = []
    stripped = code.strip()
    if not stripped or stripped.startswith("#"):
        return found
    for op, old, new in SWAPS:
        start = 0
        while (at := code.find(old, start)) >= 0:
            start = at + 1
            if old in ("++", "--") and (code[at - 1:at] in ("+", "-") or code[at + 2:at + 3] in ("+", "-", "=")):
                continue
            found.append((op, replace_at(line, at, old, new)))
    for m in INT_LITERAL.finditer(code):
        digits, suffix = m.group(1), m.group(2)
        value = int(digits, 0)
        text = (lambda v: hex(v) if digits.lower().startswith("0x") else str(v))
        v = value + 1 if value == 0 else value - 1
        found.append(("const", line[:m.start()] + text(v) + suffix + line[m.end():]))
    for m in BOOL_LITERAL.finditer(code):
        found.append(("bool", line[:m.start()] + ("false" if m.group(1) == "true" else "true") + line[m.end():]))
    for m in CONTROL.finditer(code):
        open_at = m.end() - 1
        close_at = matching_paren(code, open_at)
        if close_at > 0:
            found.append(("negate", line[:open_at + 1] + "!(" + line[open_at + 1:close_at] + ")" + line[close_at:]))
    for m in NOT.finditer(code):
        found.append(("not", line[:m.start()] + line[m.end():]))
    # A whole statement, when it stands alone on its line.
    starts_statement = prev_code.endswith((";", "{", "}", ":")) or re.match(r"^(\} )?(if|for|while|else)\b", prev_code)
    if starts_statement and STATEMENT.match(stripped) and not re.match(r"^(return|const|auto|static)\b", stripped):
        indent = line[:len(line) - len(line.lstrip())]
        found.append(("delete", indent + "{}"))
    return found


def function_returns(lines, code_lines):
    """Early returns at the start of each function body: (index of its "{" line, new line)."""
    found = []
    for i in range(len(lines) - 2):
        if lines[i + 1].rstrip() != "{" or lines[i + 2].rstrip() == "}":  # an empty body has nothing to skip
            continue
        # The head may go on over a few lines.
        first = i
        while first > 0 and i - first < 3 and code_lines[first].startswith(" ") and code_lines[first].strip():
            first -= 1
        head = " ".join(c.strip() for c in code_lines[first:i + 1])
        if code_lines[first].startswith((" ", "\t", "namespace", "struct", "class", "template")):
            continue
        m = FUNCTION_HEAD.match(head)
        if not m:
            continue
        kind = (m.group("type") or "").strip()
        kind = re.sub(r"^static ", "", kind)
        name = m.group("name")
        if not kind and "::" in name:  # a constructor or destructor
            kind = "void"
        returns = DEFAULT_RETURNS.get(kind)
        if returns is None and re.match(r"^std::(string|vector<.*>)$", kind):
            returns = ["return {};"]
        for statement in returns or []:
            found.append((i + 1, "{ " + statement))
    return found


def plant_sites(root, units):
    """Every mutant of the units, in file and line order, each with a stable id."""
    mutants = []
    for file in units:
        lines = (root / file).read_text().split("\n")
        code_lines = []
        in_block_comment = False
        for line in lines:
            code = mask_code(line)
            if in_block_comment or code.lstrip().startswith("/*"):
                in_block_comment = "*/" not in code
                code = " " * len(line)
            code_lines.append(code)
        prev = ""
        for index, line in enumerate(lines):
            code = code_lines[index]
            for op, new in mutants_of_line(file, index + 1, line, code, prev):
                mutants.append(Mutant(file, index + 1, op, line, new))
            if code.strip():
                prev = code.strip()
        for index, new in function_returns(lines, code_lines):
            mutants.append(Mutant(file, index + 1, "return", lines[index], new))
    mutants.sort(key=lambda m: (UNITS.index(m.file) if m.file in UNITS else 99, m.line))
    # The id names the change and its neighbourhood, not the line number,
    # so that edits elsewhere in the file keep it.
    seen = {}
    for m in mutants:
        lines = (root / m.file).read_text().split("\n")
        before = next((l.strip() for l in reversed(lines[:m.line - 1]) if l.strip()), "")
        key = "\0".join([m.file, before, m.original.strip(), m.mutated.strip()])
        digest = hashlib.sha1(key.encode()).hexdigest()[:10]
        seen[digest] = seen.get(digest, 0) + 1
        m.id = digest if seen[digest] == 1 else f"{digest}-{seen[digest]}"
    return mutants


def read_equivalents():
    """Ids listed as equivalent, with their reasons."""
    result = {}
    if not EQUIVALENT_LIST.exists():
        return result
    for raw in EQUIVALENT_LIST.read_text().splitlines():
        line = raw.strip()
        if not line or line.startswith("#"):
            continue
        ident, _, rest = line.partition(" ")
        reason = rest.rpartition(" -- ")[2].strip()
        if not reason or " -- " not in rest:
            sys.exit(f"{EQUIVALENT_LIST.name}: {ident} gives no reason (\"... -- why\")")
        result[ident] = reason
    return result


# --- The scratch tree and the runs -----------------------------------------

def run(cmd, cwd=None, timeout=None, env=None):
    """Runs cmd in its own process group; returns (exit code or None on
    timeout, output)."""
    proc = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            stdin=subprocess.DEVNULL, start_new_session=True, env=env)
    try:
        out, _ = proc.communicate(timeout=timeout)
        return proc.returncode, out.decode(errors="replace")
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return None, out.decode(errors="replace")


def tracked_files(root):
    code, out = run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=root)
    if code == 0:
        return [Path(p) for p in out.split("\0") if p and (root / p).is_file()]
    skip = lambda p: p.parts[0].startswith("build") or p.parts[0] == ".git"
    return [p.relative_to(root) for p in root.rglob("*") if p.is_file() and not skip(p.relative_to(root))]


def sync_copy(root, dest):
    """dest holds root's sources; files with the same bytes keep their time
    stamps, so that a second check rebuilds only what changed."""
    wanted = set()
    for rel in tracked_files(root):
        wanted.add(rel)
        src, dst = root / rel, dest / rel
        data = src.read_bytes()
        if dst.exists() and dst.read_bytes() == data:
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        dst.write_bytes(data)
        shutil.copymode(src, dst)
    for path in sorted(dest.rglob("*"), reverse=True):
        if path.is_file() and path.relative_to(dest) not in wanted:
            path.unlink()


class Worker:
    """One scratch copy with its build directory."""

    def __init__(self, base, jobs):
        self.src = base / "src"
        # Ninja, where there is one: its no-op check costs far less than make's.
        self.ninja = shutil.which("ninja") is not None
        self.build = base / ("build-ninja" if self.ninja else "build")
        self.tmp = base / "tmp"  # what a killed or broken test leaves stays here
        self.jobs = jobs
        self.planted = None  # (file, original text) while a mutant is in place

    def prepare(self, root):
        self.src.mkdir(parents=True, exist_ok=True)
        sync_copy(root, self.src)
        generator = ["-G", "Ninja"] if self.ninja else []
        # Checked arrays, strings and views: a fault that reads one past the
        # end stops the tests, as it would under the sanitizers. Warnings are
        # errors as in CI, so a fault the compiler warns of does not count.
        code, out = run(["cmake", *generator, "-S", str(self.src), "-B", str(self.build), "-DCMAKE_BUILD_TYPE=Release",
                         "-DCMAKE_CXX_FLAGS=-D_GLIBCXX_ASSERTIONS", "-DCMAKE_COMPILE_WARNING_AS_ERROR=ON"])
        if code != 0:
            raise RuntimeError("cmake failed:\n" + out)

    def compile(self):
        return run(["cmake", "--build", str(self.build), "-j", str(self.jobs), "--target", "quovane_tests"])

    def test(self, timeout):
        exe = self.build / "tests" / "quovane_tests"
        shutil.rmtree(self.tmp, ignore_errors=True)
        self.tmp.mkdir(parents=True)
        env = dict(os.environ, TMPDIR=str(self.tmp), GTEST_COLOR="no")
        return run([str(exe), f"--gtest_filter={TEST_FILTER}", "--gtest_brief=1", "--gtest_fail_fast"], cwd=self.build,
                   timeout=timeout, env=env)

    def plant(self, mutant):
        self.restore()
        path = self.src / mutant.file
        text = path.read_text()
        lines = text.split("\n")
        assert lines[mutant.line - 1] == mutant.original, mutant.describe()
        lines[mutant.line - 1] = mutant.mutated
        self.planted = (mutant.file, text)
        path.write_text("\n".join(lines))

    def restore(self):
        if self.planted:
            file, text = self.planted
            (self.src / file).write_text(text)
            self.planted = None


def check_mutant(worker, mutant, timeout):
    """'caught', 'survived', 'timeout' (caught: the tests hung) or 'stillborn'
    (it does not compile), with the test output."""
    worker.plant(mutant)
    code, out = worker.compile()
    if code != 0:
        return "stillborn", out
    code, out = worker.test(timeout)
    if code is None:
        return "timeout", out
    return ("survived" if code == 0 else "caught"), out


def main():
    # A shell starts a background job with Ctrl+C ignored, and programs inherit
    # that; the interrupt tests need it as a terminal gives it. A handler of
    # our own is reset for the programs started.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    scope = parser.add_mutually_exclusive_group()
    scope.add_argument("--all", action="store_true", help="every mutant (the default)")
    scope.add_argument("--sample", type=int, metavar="N", help="N mutants drawn with --seed")
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--list", action="store_true", help="print the mutants and stop")
    parser.add_argument("--workers", type=int, default=1, help="scratch copies run side by side")
    parser.add_argument("--jobs", type=int, default=2, help="build jobs of each worker")
    parser.add_argument("--timeout", type=float, help="seconds for one mutant's tests (default: 5 x unmutated)")
    parser.add_argument("--min-ratio", type=float, default=0.9, help="fail below this share caught")
    parser.add_argument("--scratch", type=Path, default=REPO / "build-mutation")
    parser.add_argument("--file", action="append", help="only mutants of this unit (may be repeated)")
    parser.add_argument("--id", action="append", help="only this mutant (may be repeated)")
    args = parser.parse_args()

    units = args.file or UNITS
    mutants = plant_sites(REPO, units)
    equivalents = read_equivalents()
    known = {m.id for m in plant_sites(REPO, UNITS)} if args.file else {m.id for m in mutants}
    stale = sorted(set(equivalents) - known)
    if args.id:
        mutants = [m for m in mutants if m.id in args.id]
    if args.sample is not None:
        mutants = random.Random(args.seed).sample(mutants, min(args.sample, len(mutants)))
        mutants.sort(key=lambda m: (units.index(m.file), m.line))
    if args.list:
        for m in mutants:
            mark = " (equivalent)" if m.id in equivalents else ""
            print(f"{m.id}  {m.describe()}{mark}\n{m.diff()}")
        print(f"{len(mutants)} mutants")
        return 0

    to_run = [m for m in mutants if m.id not in equivalents]
    skipped = len(mutants) - len(to_run)
    workers = [Worker(args.scratch / f"w{i}", args.jobs) for i in range(max(1, args.workers))]
    started = time.monotonic()
    print(f"preparing {len(workers)} scratch tree(s) in {args.scratch}", flush=True)
    for w in workers:
        w.prepare(REPO)
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        builds = list(pool.map(lambda w: w.compile(), workers))
    for code, out in builds:
        if code != 0:
            print(out[-4000:])
            print("the unmutated tree does not build")
            return 2
    t0 = time.monotonic()
    code, out = workers[0].test(timeout=600)
    baseline = time.monotonic() - t0
    if code != 0:
        print(out[-4000:])
        print("the unmutated tree fails its tests")
        return 2
    timeout = args.timeout or max(10.0, 5 * baseline)
    print(f"unmutated tests: {baseline:.1f} s; per mutant timeout {timeout:.0f} s; "
          f"{len(to_run)} to plant, {skipped} listed as equivalent", flush=True)

    results = {}
    lock = threading.Lock()
    queue = list(to_run)

    def work(worker):
        try:
            while True:
                with lock:
                    if not queue:
                        return
                    m = queue.pop(0)
                verdict, out = check_mutant(worker, m, timeout)
                with lock:
                    results[m.id] = (m, verdict, out)
                    print(f"[{len(results)}/{len(to_run)}] {verdict:9} {m.id}  {m.describe()}", flush=True)
        finally:
            worker.restore()

    try:
        with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
            for f in [pool.submit(work, w) for w in workers]:
                f.result()
    finally:
        for w in workers:
            w.restore()

    verdicts = [v for _, v, _ in results.values()]
    survivors = [m for m, v, _ in results.values() if v == "survived"]
    survivors.sort(key=lambda m: (units.index(m.file), m.line))
    stillborn = verdicts.count("stillborn")
    planted = len(verdicts) - stillborn
    caught = planted - len(survivors)
    if survivors:
        print("\nSurvivors: pin each with a test, or list it in equivalent.txt as\n"
              "  <id>  <file>: <mutated line> -- <why it cannot change behaviour>\n")
        for m in survivors:
            print(f"{m.id}  {m.describe()}\n{m.diff()}\n")
    for ident in stale:
        print(f"note: {ident} in {EQUIVALENT_LIST.name} names no mutant any more")
    ratio = caught / planted if planted else 1.0
    print(f"caught {caught} / {planted} planted ({ratio:.1%}); {skipped} listed as equivalent, "
          f"{stillborn} did not compile, {verdicts.count('timeout')} caught by the timeout; "
          f"{time.monotonic() - started:.0f} s")
    return 0 if ratio >= args.min_ratio else 1


if __name__ == "__main__":
    sys.exit(main())
