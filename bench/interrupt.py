#!/usr/bin/env python3
"""Times how long the program takes to end after SIGINT, SIGTERM or SIGHUP.

A signal goes at a random moment of a run over a generated tree of empty
directories (nothing but directory reads between two checks) and, with
--forms, of a changing run over a generated tree of forms (reads, temporary
files and grouped flushes). The reference, measured in the same run the same
way, is `sleep` ended by SIGTERM: what sending, ending and reaping a process
cost here. Medians; the goal is under 100 ms from signal to exit on the walk.

    bench/interrupt.py [--dirs 90000] [--rounds 21] [--forms 2000] [--work DIR]
"""
import argparse, os, random, shutil, signal, statistics, subprocess, sys, time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIGNALS = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def sh(cmd):
    subprocess.run(cmd, shell=True, check=True, stdout=subprocess.DEVNULL)


def stop_after(cmd, cwd, delay, sig):
    """Starts cmd, sends sig after delay seconds; the seconds from the signal
    to the reaped exit, and the exit code."""
    p = subprocess.Popen(cmd, cwd=cwd, stdout=subprocess.DEVNULL)
    time.sleep(delay)
    t = time.perf_counter()
    p.send_signal(sig)
    code = p.wait()
    return time.perf_counter() - t, code


def walk_time(cmd, cwd):
    t = time.perf_counter()
    subprocess.run(cmd, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t


def make_empty_tree(path, count):
    marker = os.path.join(path, f".made-{count}")
    if os.path.exists(marker):
        return
    shutil.rmtree(path, ignore_errors=True)
    side = max(1, int(count ** 0.5))
    made = 0
    for i in range(side + 1):
        for j in range(side):
            if made == count:
                break
            os.makedirs(os.path.join(path, f"d{i}", f"e{j}"))
            made += 1
    open(marker, "w").close()


def measure(label, cmd, cwd, rounds, rng, prepare=None):
    """Signals at random moments within the first 80% of a full run."""
    fulls = []
    for _ in range(3):
        if prepare:
            prepare()
        fulls.append(walk_time(cmd, cwd))
    full = statistics.median(fulls)
    lat, ref, wrong = [], [], []
    for r in range(rounds):
        sig = SIGNALS[r % len(SIGNALS)]
        if prepare:
            prepare()
        secs, code = stop_after(cmd, cwd, rng.uniform(0.05, 0.8) * full, sig)
        lat.append(secs)
        if code not in (128 + sig, 0):  # 0: it was done before the signal
            wrong.append((sig, code))
        ref.append(stop_after(["sleep", "60"], cwd, 0.02, signal.SIGTERM)[0])
    m, mr = statistics.median(lat), statistics.median(ref)
    print(f"  {label}: full run {full * 1000:.0f} ms; signal to exit median {m * 1000:.1f} ms, "
          f"max {max(lat) * 1000:.1f} ms; reference median {mr * 1000:.2f} ms; ratio {m / mr:.1f}x")
    if wrong:
        sys.exit(f"{label}: wrong exit codes {wrong}")
    return m


def main():
    a = argparse.ArgumentParser()
    a.add_argument("--dirs", type=int, default=90000)
    a.add_argument("--rounds", type=int, default=21)
    a.add_argument("--forms", type=int, default=2000, help="0 to leave out the tree of forms")
    a.add_argument("--work", default=os.path.join(ROOT, "build-bench", "interrupt"))
    o = a.parse_args()

    build = os.path.join(ROOT, "build-bench")
    sh(f"cmake -S {ROOT} -B {build} -DCMAKE_BUILD_TYPE=Release -DQUOVANE_TESTS=OFF -DQUOVANE_BENCH=ON >/dev/null")
    sh(f"cmake --build {build} -j --target quovane GenTree >/dev/null")
    q, gen = (os.path.join(build, n) for n in ("quovane", "GenTree"))
    rng = random.Random(1)
    cmd = [q, "/filemask", "*.dfm", "/r", "/verbose", "0"]

    empty = os.path.join(o.work, "empty")
    make_empty_tree(empty, o.dirs)
    print(f"tree of {o.dirs} empty directories")
    walk = measure("empty directories", cmd, empty, o.rounds, rng)
    print("goal, on the walk: under 100 ms from signal to exit:", "met" if walk < 0.1 else "NOT met")

    if o.forms:
        src, tree = os.path.join(o.work, "src"), os.path.join(o.work, "t")
        shutil.rmtree(src, ignore_errors=True)
        sh(f"{gen} {src} {o.forms}")

        def fresh():
            shutil.rmtree(tree, ignore_errors=True)
            sh(f"cp -a {src} {tree}")

        fresh()
        print(f"tree of {o.forms} forms, a changing run")
        # Here one flush, or dropping the files still pending, takes what the
        # file system takes; the program waits for nothing else.
        measure("forms", cmd, tree, o.rounds, rng, fresh)


if __name__ == "__main__":
    main()
