#!/usr/bin/env python3
"""Runs the benchmark programs and ends with one summary table in plain units.

    run.py [--quick] [--programs A,B] [--bench-dir DIR] [--out DIR] [--docs]
    run.py --summary-only [--out DIR] [--docs]

Every program's own output goes to OUT/<program>.txt and its results to
OUT/<program>.json; the terminal shows one line per program (with its run
time) and, at the end, the summary: time per node (or point, sample,
rotation, query) in nanoseconds, or per call where a benchmark times whole
calls, with the measured error of the same run next to it. Where a benchmark
repeats, the figure is the median of its repetitions.

--quick runs a subset that takes about two minutes; --docs rewrites the
figures on docs/performance.md from the results (a full run only).
--summary-only prints the summary (and --docs) from the results of the last run.
"""
import argparse
import datetime
import json
import pathlib
import re
import subprocess
import sys
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
PAGE = ROOT / "docs" / "performance.md"
BEGIN = "<!-- figures: written by bench/run.py --docs -->"
END = "<!-- end of figures -->"

# Programs in the order they run, each with the filter of the quick subset
# (None: the program is left out of it).
PROGRAMS = [
    ("core_bench", r"^(trafo|adjoint)/d=[123]/PRE_PSI/"),
    ("realgrid_bench", r"^BM_(Trafo|Adjoint)<(Cosine|Sine)>/2/"),
    ("quib_bench", r"^BM_(QuibTrafo/[12]|QuibAdjoint/2|MriInh2d1dTrafo|MriInh3dTrafo)$"),
    ("hyle_bench", r"^BM_Hyle(Trafo|Adjoint)/(2/8|3/5)/"),
    ("fpt_bench", r"^BM_Fpt/(trafo|trafo_direct)/N:256/order:128$"),
    ("sfera_bench", r"^BM_Sfera(Trafo|Adjoint)/(64|256)/"),
    ("gyra_bench", r"^BM_Gyra(Trafo|Adjoint)/16/"),
    ("direct_bench", r"^BM_TrafoDirect/"),
    ("triangulation_bench", r"^BM_(Trmesh|Crlist|Nearnd)/100000(/|$)"),
    ("accuracy_bench", None),  # prints the table of docs/accuracy.md; not a Google Benchmark
]

# Counters that hold a time per item: name -> (item, factor to nanoseconds).
RATES = {
    "ns_per_node": ("node", 1.0),
    "ns_per_point": ("point", 1.0),
    "ns_per_sample": ("sample", 1.0),
    "ns_per_rotation": ("rotation", 1.0),
    "ns_per_query": ("query", 1.0),
    "time_per_node": ("node", 1e9),  # seconds
}
# Counters that hold the error of the same run, in order of preference, with
# how to print them.
ERRORS = [
    ("rel_error", "{:.1e}"),
    ("rel_l2_error", "{:.1e}"),
    ("error", "{:.1e}"),
    ("error_fast_vs_direct", "{:.1e}"),
    ("area_error", "{:.1e} (total area)"),
    ("wrong_of_256", "{:.0f} of 256 queries wrong"),
    ("non_delaunay_arcs", "{:.0f} non-Delaunay arcs"),
]
UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
SELECTED = []  # --programs


def run(args):
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    bench_dir = pathlib.Path(args.bench_dir)
    started = time.monotonic()
    times = {}
    for name, quick in PROGRAMS:
        if (args.quick and quick is None) or (args.programs and name not in args.programs):
            continue
        program = bench_dir / name
        if not program.exists():
            print(f"  {name:<20} not built (Google Benchmark missing?)")
            continue
        command = [str(program)]
        if name != "accuracy_bench":
            command += [f"--benchmark_out={out / (name + '.json')}",
                        "--benchmark_out_format=json"]
            if args.quick:
                command.append(f"--benchmark_filter={quick}")
        print(f"  {name:<20} ", end="", flush=True)
        t = time.monotonic()
        with open(out / (name + ".txt"), "w") as log:
            status = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT).returncode
        times[name] = time.monotonic() - t
        print(f"{times[name]:6.0f} s" + ("" if status == 0 else f"  (exit status {status})"),
              flush=True)
        if status != 0:
            return status
    total = time.monotonic() - started
    (out / "run.json").write_text(json.dumps({
        "quick": args.quick, "seconds": times, "total_seconds": total,
        "finished": datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M UTC")}))
    return 0


def clean_name(name):
    return re.sub(r"/(min_time:[0-9.]+|repeats:\d+|iterations:\d+|manual_time)", "", name)


def rows_of(result):
    """(benchmark, time text, error text) per benchmark: medians where repeated."""
    chosen = {}
    for b in result.get("benchmarks", []):
        key = b.get("run_name", b["name"])
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                chosen[key] = b
        elif key not in chosen or chosen[key].get("run_type") != "aggregate":
            chosen.setdefault(key, b)
    rows = []
    for key, b in chosen.items():
        time_text = None
        for counter, (item, factor) in RATES.items():
            if counter in b:
                time_text = f"{plain(b[counter] * factor)} ns per {item}"
                break
        if time_text is None:
            ns = b["real_time"] * UNIT_NS.get(b.get("time_unit", "ns"), 1.0)
            time_text = per_call(ns)
        error_text = next((form.format(b[e]) for e, form in ERRORS if e in b), "—")
        rows.append((clean_name(key), time_text, error_text))
    return rows


def plain(ns):
    """A time in ns with three significant digits and no unit prefix."""
    if ns >= 100:
        return f"{ns:,.0f}".replace(",", " ")
    if ns >= 10:
        return f"{ns:.1f}"
    return f"{ns:.2f}"


def per_call(ns):
    if ns >= 1e9:
        return f"{ns / 1e9:.2f} s per call"
    if ns >= 1e6:
        return f"{ns / 1e6:.3g} ms per call"
    if ns >= 1e3:
        return f"{ns / 1e3:.3g} µs per call"
    return f"{ns:.3g} ns per call"


def results(out):
    found = []
    for name, _ in PROGRAMS:
        path = out / (name + ".json")
        if SELECTED and name not in SELECTED:
            continue
        if path.exists():
            try:
                found.append((name, json.loads(path.read_text())))
            except json.JSONDecodeError:
                pass
    return found


def summary_table(out):
    lines = ["| program | benchmark | time | error |", "|---|---|---|---|"]
    for name, result in results(out):
        for bench, time_text, error_text in rows_of(result):
            lines.append(f"| {name} | `{bench}` | {time_text} | {error_text} |")
    return lines


def machine(out):
    found = results(out)
    if not found:
        return ""
    c = found[0][1].get("context", {})
    l3 = [x for x in c.get("caches", []) if x.get("level") == 3]
    cache = f", {l3[0]['size'] // 2**20} MB L3" if l3 else ""
    return f"{c.get('num_cpus', '?')} CPUs at {c.get('mhz_per_cpu', '?')} MHz{cache}, " \
           f"load average {c.get('load_avg', ['?'])[0]:.1f} at the start"


def write_docs(out, run_info):
    text = PAGE.read_text()
    if BEGIN not in text or END not in text:
        sys.exit(f"{PAGE}: no lines {BEGIN!r} ... {END!r} to write between")
    minutes = run_info.get("total_seconds", 0) / 60
    block = [BEGIN, "",
             f"Measured by `make bench-docs` on {run_info.get('finished', '?')} ({machine(out)}); "
             f"the run took {minutes:.0f} minutes. One thread; medians where a benchmark repeats.",
             ""] + summary_table(out) + ["", END]
    start, end = text.index(BEGIN), text.index(END) + len(END)
    PAGE.write_text(text[:start] + "\n".join(block) + text[end:])
    print(f"wrote the figures on {PAGE.relative_to(ROOT)}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--summary-only", action="store_true")
    parser.add_argument("--docs", action="store_true")
    parser.add_argument("--programs", type=lambda text: text.split(","), default=[],
                        help="comma-separated program names: run only these")
    parser.add_argument("--bench-dir", default=str(ROOT / "build" / "release" / "bench"))
    parser.add_argument("--out", default=str(ROOT / "build" / "release" / "bench-results"))
    args = parser.parse_args()
    SELECTED.extend(args.programs)
    out = pathlib.Path(args.out)
    if not args.summary_only:
        print(f"benchmarks ({'quick subset' if args.quick else 'full run'}); "
              f"output in {out}")
        status = run(args)
        if status != 0:
            return status
    run_info = json.loads((out / "run.json").read_text()) if (out / "run.json").exists() else {}
    print("\nsummary (ns per item or time per call; error of the same run)\n")
    print("\n".join(summary_table(out)))
    if run_info:
        print(f"\nrun time {run_info['total_seconds'] / 60:.1f} minutes "
              f"({'quick subset' if run_info.get('quick') else 'full run'})")
    if args.docs:
        if run_info.get("quick") or args.programs:
            sys.exit("--docs needs the results of a full run of every program")
        write_docs(out, run_info)
    return 0


if __name__ == "__main__":
    sys.exit(main())
