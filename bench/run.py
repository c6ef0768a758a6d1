#!/usr/bin/env python3
"""Times the converter against the machine's limits and the usual one-liners.

One run, on fresh copies of one generated tree with the page cache warm;
contenders alternate within each round; medians of the rounds; every
contender's resulting forms must equal the program's.

    bench/run.py [--forms 2000] [--rounds 5] [--work DIR] [--huge-mb 128] [--line-mb 50] [--against PROGRAM]
    bench/run.py --scaling [--sizes 2000,8000,32000] [--large] [--rounds 5] [--against PROGRAM]

--scaling times only the rows that must hold at every size, each size on
fresh copies of its own generated tree, and prints the growth per form.

--against times another build of the program (an older one, say) beside this
one, its changing and no-change runs (default /jobs), in the same rounds; with
--scaling at every size.

Installs nothing: the rg -l row needs Debian's ripgrep, and says so when it is missing.
"""
import argparse, hashlib, json, os, shutil, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# Forms with a CR get CR LF; forms with LF and no CR keep LF, as the program does on Linux.
SED = r"s/\r$//; /^[[:space:]]*explicit(left|top|width|height) = .*[^[:space:]]/Id; s/$/\r/"
SED_LF = r"/^[[:space:]]*explicit(left|top|width|height) = .*[^[:space:]]/Id"
PERL = r"s/\r?\n\z//; $_ = qq{} if /^[\x00-\x20]*explicit(left|top|width|height) = .*[^\x00-\x20]/i; $_ .= qq{\r\n} if length"
PERL_LF = r"s/\n\z//; $_ = qq{} if /^[\x00-\x20]*explicit(left|top|width|height) = .*[^\x00-\x20]/i; $_ .= qq{\n} if length"
GREP = r"^[[:space:]]*explicit(left|top|width|height) = "
RG = r"^[\x00-\x09\x0b-\x20]*explicit(left|top|width|height) = .*[^\x00-\x20]"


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


def backed_up(tree):
    """The forms that got a backup, relative to the tree."""
    return sorted(os.path.relpath(os.path.join(d, f[: -len(".preconvert")]), tree)
                  for d, _, fs in os.walk(tree) for f in fs if f.endswith(".preconvert"))


def one_liner(tool, crlf, lf):
    """The tool over find and grep: the forms with a CR, then those without."""
    found = f"find . -name '*.dfm' -print0 | xargs -0 grep -liEZ '{GREP}'"
    return (f"{found} | xargs -0 -r grep -lZP '\\r' | xargs -0 -r {tool} '{crlf}'; "
            f"{found} | xargs -0 -r grep -LZP '\\r' | xargs -0 -r {tool} '{lf}'")


def filter_bench(build):
    """Medians of FilterBench's speeds in GB/s, by benchmark name."""
    out = subprocess.run([os.path.join(build, "FilterBench"), "--benchmark_format=json", "--benchmark_repetitions=5",
                          "--benchmark_report_aggregates_only=true"], check=True, capture_output=True, text=True).stdout
    return {b["run_name"]: b["bytes_per_second"] / 1e9 for b in json.loads(out)["benchmarks"]
            if b.get("aggregate_name") == "median"}


def scaling(o, q, ref, gen):
    """The targets at every size: no-change and changing runs, /jobs 1 and the
    default, beside the read limits, the grouped syncfs limit and rg -l, on
    fresh copies of each size's tree; contenders alternate within each round."""
    sizes = [int(n) for n in o.sizes.split(",")] + ([128000] if o.large else [])
    rg = shutil.which("rg")
    if not rg:
        print("rg (Debian's ripgrep) is not installed: no rg -l rows")
    walk = f"{q} /filemask '*.dfm' /r /verbose 0"
    changing = {"quovane": walk, "quovane-jobs1": walk + " /jobs 1", "syncfs-limit": f"{ref} syncfs .",
                "lastsync-limit": f"{ref} lastsync ."}
    nochange = {"quovane": walk, "quovane-jobs1": walk + " /jobs 1", "read-limit": f"{ref} read .",
                "pread-limit": f"{ref} pread ."}
    if rg:
        nochange["rg"] = f"rg -l -i --no-ignore --iglob '*.dfm' -e '{RG}' . >/dev/null; test $? -le 1"
    if o.against:
        other = os.path.abspath(o.against) + walk[len(q):]
        changing["against"] = nochange["against"] = other
        nochange["against-jobs1"] = other + " /jobs 1"
    results = []
    for forms in sizes:
        src = os.path.join(o.work, f"src{forms}")
        shutil.rmtree(src, ignore_errors=True)
        sh(f"{gen} {src} {forms}")
        largest = max(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs if f.endswith(".dfm"))
        dirs = sum(1 for _ in os.walk(src))
        ch = {n: [] for n in changing}
        nc = {n: [] for n in nochange}
        rss = {n: 0 for n in ("quovane", "quovane-jobs1", "quovane-nochange", "against")}
        for r in range(o.rounds):
            names = list(changing)
            expected = None
            for name in names[r % len(names):] + names[:r % len(names)]:
                tree = os.path.join(o.work, "t-" + name)
                shutil.rmtree(tree, ignore_errors=True)
                sh(f"cp -a {src} {tree} && sync")
                secs, peak = timed(changing[name], tree)
                ch[name].append(secs)
                if name in rss:
                    rss[name] = max(rss[name], peak)
                if r == 0:  # every contender must give the program's forms
                    d = digest(tree, ".dfm")
                    expected = expected or d
                    if d != expected:
                        sys.exit(f"{name} at {forms} forms: its forms differ from the program's")
            # The no-change runs, on the tree the program converted.
            tree = os.path.join(o.work, "t-quovane")
            if r == 0 and rg:
                listed = subprocess.run(["sh", "-c", nochange["rg"].replace(">/dev/null", "")], cwd=src,
                                        check=True, capture_output=True, text=True).stdout
                if sorted(os.path.normpath(l) for l in listed.splitlines()) != backed_up(tree):
                    sys.exit(f"rg -l names other forms than the program changes at {forms} forms")
            names = list(nochange)
            for rep in range(3):
                k = r * 3 + rep
                for name in names[k % len(names):] + names[:k % len(names)]:
                    secs, peak = timed(nochange[name], tree)
                    nc[name].append(secs)
                    if name == "quovane":
                        rss["quovane-nochange"] = max(rss["quovane-nochange"], peak)
            print(f"{forms} forms: round {r + 1} of {o.rounds} done", file=sys.stderr)
        # rm is much faster than rmtree on trees this large.
        sh("rm -rf " + " ".join([src] + [os.path.join(o.work, "t-" + n) for n in changing]))
        ch = {n: statistics.median(v) for n, v in ch.items()}
        nc = {n: statistics.median(v) for n, v in nc.items()}
        results.append((forms, dirs, largest, ch, nc, rss))

    cores = os.cpu_count()
    rows = [
        ("no-change / rg -l (all cores)", "<= 1.0", lambda ch, nc: nc["quovane"] / nc["rg"] if rg else None),
        (f"no-change / parallel read limit ({cores} readers)", "<= 1.2", lambda ch, nc: nc["quovane"] / nc["pread-limit"]),
        ("changing / grouped syncfs limit", "<= 1.2", lambda ch, nc: ch["quovane"] / ch["syncfs-limit"]),
        ("changing / the same, last renames durable too", "", lambda ch, nc: ch["quovane"] / ch["lastsync-limit"]),
        ("no-change /jobs 1 / read limit (one core)", "<= 1.15", lambda ch, nc: nc["quovane-jobs1"] / nc["read-limit"]),
        ("changing /jobs 1 / grouped syncfs limit", "", lambda ch, nc: ch["quovane-jobs1"] / ch["syncfs-limit"]),
        ("no-change, default /jobs / /jobs 1", "", lambda ch, nc: nc["quovane"] / nc["quovane-jobs1"]),
    ]
    if o.against:
        rows += [("no-change / the same of --against", "", lambda ch, nc: nc["quovane"] / nc["against"]),
                 ("no-change /jobs 1 / the same of --against", "", lambda ch, nc: nc["quovane-jobs1"] / nc["against-jobs1"]),
                 ("changing / the same of --against", "", lambda ch, nc: ch["quovane"] / ch["against"])]
    print(f"scaling: medians of {o.rounds} rounds (no-change runs: of {3 * o.rounds})")
    print("  " + f"{'forms (directories)':50}" + "".join(f"{f'{f} ({d})':>16}" for f, d, *_ in results) + "  target")
    for label, target, f in rows:
        vals = [f(ch, nc) for _, _, _, ch, nc, _ in results]
        print("  " + f"{label:50}" + "".join(f"{'-' if v is None else f'{v:.2f}':>16}" for v in vals) + f"  {target}")
    for label, key in (("peak RSS changing, default /jobs (MiB)", "quovane"),
                       ("peak RSS changing, /jobs 1 (MiB)", "quovane-jobs1"),
                       ("peak RSS no-change, default /jobs (MiB)", "quovane-nochange"),
                       ("peak RSS changing, --against (MiB)", "against")):
        if key == "against" and not o.against:
            continue
        print("  " + f"{label:50}" + "".join(f"{rss[key] / 1024:16.1f}" for *_, rss in results) + "  <= largest + 8")
    print("  " + f"{'largest form (MiB)':50}" + "".join(f"{l / 2**20:16.2f}" for _, _, l, *_ in results))
    # Growth: time per form at each size, and what each form more costs from
    # one size to the next, beside the reference's.
    print("  time per form (us), and from one size to the next:")
    for kind, key, table in (("no-change", "quovane", 4), ("no-change /jobs 1", "quovane-jobs1", 4),
                             ("no-change read limit", "read-limit", 4), ("no-change parallel read limit", "pread-limit", 4),
                             ("no-change rg -l", "rg", 4), ("changing", "quovane", 3),
                             ("changing /jobs 1", "quovane-jobs1", 3), ("changing syncfs limit", "syncfs-limit", 3),
                             ("changing syncfs limit, last renames durable", "lastsync-limit", 3),
                             ("no-change --against", "against", 4), ("no-change /jobs 1 --against", "against-jobs1", 4),
                             ("changing --against", "against", 3)):
        if key not in results[0][table]:
            continue
        per = [r[table][key] / r[0] * 1e6 for r in results]
        growth = [(b[table][key] - a[table][key]) / (b[0] - a[0]) * 1e6 for a, b in zip(results, results[1:])]
        print("    " + f"{kind:48}" + "".join(f"{v:16.2f}" for v in per) +
              "   next: " + " ".join(f"{g:.2f}" for g in growth))


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--forms", type=int, default=2000)
    a.add_argument("--rounds", type=int, default=5)
    a.add_argument("--work", default=os.path.join(ROOT, "build-bench", "work"))
    a.add_argument("--huge-mb", type=int, default=128)
    a.add_argument("--line-mb", type=int, default=50)
    a.add_argument("--scaling", action="store_true", help="only the rows at every size")
    a.add_argument("--sizes", default="2000,8000,32000")
    a.add_argument("--large", action="store_true", help="also 128000 forms")
    a.add_argument("--against", help="another build of the program, timed beside this one")
    o = a.parse_args()

    build = os.path.join(ROOT, "build-bench")
    sh(f"cmake -S {ROOT} -B {build} -DCMAKE_BUILD_TYPE=Release -DQUOVANE_TESTS=OFF -DQUOVANE_BENCH=ON >/dev/null")
    sh(f"cmake --build {build} -j6 >/dev/null")
    q, ref, gen = (os.path.join(build, n) for n in ("quovane", "RefLimits", "GenTree"))
    shutil.rmtree(o.work, ignore_errors=True)
    if o.scaling:
        os.makedirs(o.work)
        scaling(o, q, ref, gen)
        return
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
        "write-syncfs": (f"{ref} syncfs .", None),
        "sed": (one_liner("sed -i -E", SED, SED_LF), None),
        "perl": (one_liner("perl -i -pe", PERL, PERL_LF), None),
    }
    if o.against:
        other = os.path.abspath(o.against)
        contenders["against"] = (f"{other} /filemask '*.dfm' /r /verbose 0", f"{other} /filemask '*.dfm' /r /verbose 0")
    times = {n: [] for n in contenders}
    # Beside the program's no-change run, on the same converted tree.
    after = {"read-limit-after": f"{ref} read .", "pread-limit-after": f"{ref} pread .",
             "quovane-second-jobs1": f"{q} /filemask '*.dfm' /r /verbose 0 /jobs 1"}
    rg = shutil.which("rg")
    rg_cmd = f"rg -l -i --no-ignore --iglob '*.dfm' -e '{RG}' . ; test $? -le 1"
    if rg:
        after["rg-after"] = rg_cmd
        # rg must name the forms that the program changes.
        listed = subprocess.run(["sh", "-c", rg_cmd], cwd=src, check=True, capture_output=True, text=True).stdout
        rg_forms = sorted(os.path.normpath(l) for l in listed.splitlines())
    else:
        print("rg (Debian's ripgrep) is not installed: no rg -l row")
    times["quovane-second"] = []
    for n in after:
        times[n] = []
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
            if second and name != "quovane":
                times.setdefault(name + "-second", []).append(timed(second, tree)[0])
            elif second:
                if rg and r == 0 and backed_up(tree) != rg_forms:
                    sys.exit("rg -l names other forms than the program changes")
                times["quovane-second"].append(timed(second, tree)[0])
                for n, cmd in after.items():
                    times[n].append(timed(cmd, tree)[0])
            if name == "read-limit":
                continue
            d = digest(tree, ".dfm")
            if expected is None and name.startswith("quovane"):
                expected = d
            if expected is not None and d != expected:
                sys.exit(f"{name}: its forms differ from the program's")
            if name in ("quovane", "write-each", "write-group", "against"):
                backups.setdefault(name, set()).add(digest(tree, ".preconvert"))
        print(f"round {r + 1} of {o.rounds} done", file=sys.stderr)
    if len(set().union(*backups.values())) != 1:
        sys.exit("the backups differ")

    med = {n: statistics.median(v) for n, v in times.items()}
    for n, v in sorted(med.items()):
        print(f"  {n:22} {v * 1000:8.1f} ms  (median of {len(times[n])})")
    largest = max(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk(src) for f in fs if f.endswith(".dfm"))
    fb = filter_bench(build)
    k16, m16 = "/16384", "/16777216"
    rows = [
        ("no-change run with /jobs 1 / read limit (one thread)",
         "%.2f" % (med["quovane-second-jobs1"] / med["read-limit-after"])),
        ("no-change run, default /jobs (%d) / the same with /jobs 1" % min(os.cpu_count(), 8),
         "%.2f" % (med["quovane-second"] / med["quovane-second-jobs1"])),
        ("durable changing run / one fsync per file", "%.2f" % (med["quovane"] / med["write-each"])),
        ("durable changing run / grouped syncfs write limit", "%.2f" % (med["quovane"] / med["write-syncfs"])),
        ("durable changing run / grouped fsync write limit", "%.2f" % (med["quovane"] / med["write-group"])),
        ("durable changing run / sed -i over find", "%.2f" % (med["quovane"] / med["sed"])),
        ("durable changing run / perl -i over find", "%.2f" % (med["quovane"] / med["perl"])),
        ("/nobackup run / grouped fsync write limit without backups",
         "%.2f" % (med["quovane-nobackup"] / med["write-group-nobackup"])),
        ("line scan of an unchanged form, 16 KB / 16 MB (GB/s)",
         "%.1f / %.1f" % (fb["ScanUnchanged" + k16], fb["ScanUnchanged" + m16])),
        ("  the same / memchr over the same bytes",
         "%.2f / %.2f" % (fb["ScanUnchanged" + k16] / fb["ReadReference" + k16],
                          fb["ScanUnchanged" + m16] / fb["ReadReference" + m16])),
        ("  the same with /d7 (GB/s)", "%.1f / %.1f" % (fb["ScanUnchangedD7" + k16], fb["ScanUnchangedD7" + m16])),
        ("filter of a changed form, output included, 16 KB / 16 MB (GB/s)",
         "%.1f / %.1f" % (fb["FilterChanged" + k16], fb["FilterChanged" + m16])),
        ("  the same / memcpy of the same bytes",
         "%.2f / %.2f" % (fb["FilterChanged" + k16] / fb["CopyReference" + k16],
                          fb["FilterChanged" + m16] / fb["CopyReference" + m16])),
        ("peak RSS on the tree", f"{peak_tree / 1024:.1f} MB (largest form {largest / 2**20:.2f} MB)"),
        ("no-change run / rg -l (all cores)",
         "%.2f" % (med["quovane-second"] / med["rg-after"]) if rg else "rg not installed"),
        ("no-change run / parallel read limit (%d readers)" % os.cpu_count(),
         "%.2f" % (med["quovane-second"] / med["pread-limit-after"])),
    ]
    if o.against:
        rows += [("changing run / the same of --against", "%.2f" % (med["quovane"] / med["against"])),
                 ("no-change run / the same of --against", "%.2f" % (med["quovane-second"] / med["against-second"]))]
    print("summary:")
    for label, value in rows:
        print(f"  {label:82} {value}")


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
