#!/usr/bin/python3
"""The vector kernel levels against each other on the reference workloads.

Builds peer_workloads twice, in the tree of the installed library (the
`install` preset's flags, benchmarks on: portable, all kernel levels, the
best chosen at load) and in the native release tree, then runs every core
cell of it (1-d 2^20, 2-d 512^2, 3-d 64^3; 3e-7 and 4e-13; with and without
the window table; both directions) five ways: the installed build as it
loads, the native build, and the installed build forced to x86-64-v4,
x86-64-v3 and the baseline. Prints one table of the second run's ns per
node (median over the repeats) with the error reached, and /proc/loadavg
before and after.

Usage: bench/kernel_levels.py [--repeats R] [--only 1|2|3] [--quick]
"""
import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INSTALLED = os.path.join(ROOT, "build", "install-bench")
NATIVE = os.path.join(ROOT, "build", "release")
RUNS = [("installed", INSTALLED, None), ("native", NATIVE, None), ("v4 forced", INSTALLED, 4),
        ("v3 forced", INSTALLED, 3), ("baseline forced", INSTALLED, 0)]


def build():
    if not os.path.exists(os.path.join(INSTALLED, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "install", "-B", INSTALLED, "-DVEXA_BENCH=ON",
                        "--log-level=WARNING"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    if not os.path.exists(os.path.join(NATIVE, "CMakeCache.txt")):
        subprocess.run(["cmake", "--preset", "release", "--log-level=WARNING"], cwd=ROOT,
                       check=True, stdout=subprocess.DEVNULL)
    for tree in (INSTALLED, NATIVE):
        subprocess.run(["cmake", "--build", tree, "-j", "4", "--target", "peer_workloads"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)


def run(tree, level, args):
    command = [os.path.join(tree, "bench", "peer_workloads")] + args
    if level is not None:
        command += ["--level", str(level)]
    out = subprocess.run(command, check=True, capture_output=True, text=True).stdout
    rows, chosen = {}, None
    for line in out.splitlines():
        if line.startswith("#"):
            if "kernel level" in line:
                chosen = int(line.rsplit("kernel level", 1)[1])
            continue
        fields = line.split()
        if not fields or fields[0] == "case" or fields[0] == "sphere":
            continue
        # case eps variant dir m sigma n plan_ms setup_ms first_ns second_ns error peak_MB
        key = (fields[0], fields[1], fields[2], fields[3])
        rows[key] = (float(fields[10]), fields[11], fields[4])
    return rows, chosen


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--only", choices=["1", "2", "3"], action="append")
    parser.add_argument("--quick", action="store_true")
    o = parser.parse_args()
    build()
    with open("/proc/loadavg") as f:
        load_before = f.read().strip()
    results = {name: {} for name, _, _ in RUNS}
    levels = {}
    for d in o.only or ["1", "2", "3"]:
        args = ["--repeats", str(o.repeats), "--only", d] + (["--quick"] if o.quick else [])
        for name, tree, level in RUNS:
            rows, chosen = run(tree, level, args)
            results[name].update(rows)
            levels[name] = chosen
            print(f"# d={d} {name}: level {chosen}", file=sys.stderr, flush=True)
    with open("/proc/loadavg") as f:
        load_after = f.read().strip()
    names = [name for name, _, _ in RUNS]
    print(f"loadavg before: {load_before}; after: {load_after}")
    print("levels in use: " + ", ".join(f"{n} {levels[n]}" for n in names))
    print()
    print("| cell | " + " | ".join(names) + " | installed / native |")
    print("|---" * (len(names) + 2) + "|")
    for key in sorted(results["installed"]):
        cells = []
        for n in names:
            ns, err, m = results[n].get(key, (float("nan"), "-", "-"))
            cells.append(f"{ns:.1f} ({err}, m={m})")
        ratio = results["installed"][key][0] / results["native"][key][0]
        print(f"| {' '.join(key)} | " + " | ".join(cells) + f" | {ratio:.2f} |")


if __name__ == "__main__":
    main()
