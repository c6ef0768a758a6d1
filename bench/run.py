#!/usr/bin/env python3
"""Times the converter against the machine's limits and the usual one-liners.

One run, on fresh copies of one generated tree with the page cache warm;
contenders alternate within each round; medians of the rounds; every
contender's resulting forms must equal the program's.

    bench/run.py [--forms 2000] [--rounds 5] [--work DIR] [--huge-mb 128] [--line-mb 50]
"""
import argparse, hashlib, os, shutil, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SED = r"s/\r$//; /^[[:space:]]*explicit(left|top|width|height) = .*[^[:space:]]/Id; s/$/\r/"
PERL = r"s/\r?\n\z//; $_ = qq{} if /^[\x00-\x20]*explicit(left|top|width|height) = .*[^\x00-\x20]/i; $_ .= qq{\r\n} if length"
GREP = r"^[[:space:]]*explicit(left|top|width|height) = "


def sh(cmd, cwd=None):
    subprocess.run(cmd, shell=True, check=True, cwd=cwd, stdout=subprocess.DEVNULL)


GNU_TIME = "/usr/bin/time" if os.access("/usr/bin/time", os.X_OK) else None


def timed(cmd, cwd=None):
    """Seconds of one command, a shell line or an argument list, and its peak
    resident set in KB (0 without GNU time). A child forked from this process
    would report this process's high-water mark, so every contender alike is
    started by GNU time, a small process."""
    args = cmd if isinstance(cmd, list) else ["sh", "-c", cmd]
    out = os.path.join(ROOT, "build-bench", "rss.txt")
    if GNU_TIME:
        args = [GNU_TIME, "-f", "%M", "-o", out] + args
    t = time.perf_counter()
    subprocess.run(args, check=True, cwd=cwd, stdout=subprocess.DEVNULL)
    secs = time.perf_counter() - t
    rss = 0
    if GNU_TIME:
        with open(out) as f:
            rss = int(f.read().split()[-1])
    return secs, rss


def digest(tree, suffix):
    h = hashlib.sha256()
    for dirpath, dirs, files in sorted(os.walk(tree)):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(suffix):
                p = os.path.join(dirpath, name)
                h.update(os.path.relpath(p, tree).encode())
                with open(p, "rb") as f:
                    h.update(f.read())
    return h.hexdigest()


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--forms", type=int, default=2000)
    a.add_argument("--rounds", type=int, default=5)
    a.add_argument("--work", default=os.path.join(ROOT, "build-bench", "work"))
    a.add_argument("--huge-mb", type=int, default=128)
    a.add_argument("--line-mb", type=int, default=50)
    o = a.parse_args()

    build = os.path.join(ROOT, "build-bench")
    sh(f"cmake -S {ROOT} -B {build} -DCMAKE_BUILD_TYPE=Release -DQUOVANE_TESTS=OFF -DQUOVANE_BENCH=ON >/dev/null")
    sh(f"cmake --build {build} -j >/dev/null")
    q, ref, gen = (os.path.join(build, n) for n in ("quovane", "RefLimits", "GenTree"))
    shutil.rmtree(o.work, ignore_errors=True)
    src = os.path.join(o.work, "src")
    sh(f"{gen} {src} {o.forms}")
    forms = sum(f.endswith(".dfm") for _, _, fs in os.walk(src) for f in fs)
    size = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs if f.endswith(".dfm"))
    print(f"tree: {forms} forms, {size / 2**20:.1f} MB of forms")

    contenders = {
        # name: (command in the tree, then the no-change command or None)
        "quovane": (f"{q} /filemask '*.dfm' /r /verbose 0", f"{q} /filemask '*.dfm' /r /verbose 0"),
        "quovane-nobackup": (f"{q} /filemask '*.dfm' /r /verbose 0 /nobackup", None),
        "read-limit": (f"{ref} read .", None),
        "write-each": (f"{ref} each .", None),
        "write-group": (f"{ref} group .", None),
        "write-group-nobackup": (f"{ref} group . nobackup", None),
        "sed": (f"find . -name '*.dfm' -print0 | xargs -0 grep -liEZ '{GREP}' | xargs -0 -r sed -i -E '{SED}'", None),
        "perl": (f"find . -name '*.dfm' -print0 | xargs -0 grep -liEZ '{GREP}' | xargs -0 -r perl -i -pe '{PERL}'", None),
    }
    times = {n: [] for n in contenders}
    times["quovane-second"] = []
    times["read-limit-after"] = []
    expected = None
    backups = {}  # contender: digests of its backups, one a round
    peak_tree = 0
    names = list(contenders)
    for r in range(o.rounds):
        order = names[r % len(names):] + names[:r % len(names)]
        for name in order:
            tree = os.path.join(o.work, "t")
            shutil.rmtree(tree, ignore_errors=True)
            sh(f"cp -a {src} {tree} && sync")
            first, second = contenders[name]
            secs, rss = timed(first, tree)
            times[name].append(secs)
            if name == "quovane":
                peak_tree = max(peak_tree, rss)
            if second:
                times["quovane-second"].append(timed(second, tree)[0])
                times["read-limit-after"].append(timed(f"{ref} read .", tree)[0])
            if name == "read-limit":
                continue
            d = digest(tree, ".dfm")
            if expected is None and name.startswith("quovane"):
                expected = d
            if expected is not None and d != expected:
                sys.exit(f"{name}: its forms differ from the program's")
            if name in ("quovane", "write-each", "write-group"):
                backups.setdefault(name, set()).add(digest(tree, ".preconvert"))
        print(f"round {r + 1} of {o.rounds} done", file=sys.stderr)
    if len(set().union(*backups.values())) != 1:
        sys.exit("the backups differ")

    med = {n: statistics.median(v) for n, v in times.items()}
    for n, v in sorted(med.items()):
        print(f"  {n:22} {v * 1000:8.1f} ms  (median of {len(times[n])})")
    print("summary: changing run = %.2fx sed, %.2fx perl, %.2fx write-group, %.2fx write-each; "
          "nobackup = %.2fx write-group-nobackup; no-change run = %.2fx read limit"
          % (med["quovane"] / med["sed"], med["quovane"] / med["perl"], med["quovane"] / med["write-group"],
             med["quovane"] / med["write-each"], med["quovane-nobackup"] / med["write-group-nobackup"],
             med["quovane-second"] / med["read-limit-after"]))

    largest = max(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs if f.endswith(".dfm"))
    print(f"  peak RSS on the tree: {peak_tree / 1024:.1f} MB (largest form {largest / 2**20:.2f} MB)")

    # Linear in the bytes: one huge form, most lines matching, and one long line.
    big = os.path.join(o.work, "big")
    os.makedirs(big, exist_ok=True)
    per_byte_tree = med["quovane-nobackup"] / size
    for label, flag, mb in (("huge", "--huge", o.huge_mb), ("line", "--line", o.line_mb)):
        path = os.path.join(big, label + ".dfm")
        runs = []
        for _ in range(3):
            sh(f"{gen} {flag} {path} {mb} && sync")
            runs.append(timed([q, "/filemask", path, "/nobackup", "/verbose", "0"]))
        secs = statistics.median(t for t, _ in runs)
        rss = max(m for _, m in runs)
        nbytes = mb << 20
        print(f"  {label}: {mb} MB in {secs * 1000:.0f} ms, {secs / nbytes / per_byte_tree:.2f}x the tree's time per byte, "
              f"peak RSS {rss / 1024:.0f} MB ({rss * 1024 / nbytes:.2f}x the file)")


if __name__ == "__main__":
    main()
