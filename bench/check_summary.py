#!/usr/bin/env python3
"""The benchmark summary states times in plain units: runs the quick subset of
two programs through run.py and checks the table it ends with.

    check_summary.py <run.py> <bench dir> <scratch dir>

direct_bench reports seconds per node (a rate counter); the exact sum over
1024 or 32 x 32 frequencies costs at least one nanosecond per term, so its
line must read thousands of ns per node, not 2e-05 (seconds left unconverted)
or 2e+13. gyra_bench reports ns per rotation with an error next to it.
"""
import re
import subprocess
import sys

run_py, bench_dir, scratch = sys.argv[1:4]
out = subprocess.run([sys.executable, run_py, "--quick", "--programs", "direct_bench,gyra_bench",
                      "--bench-dir", bench_dir, "--out", scratch],
                     capture_output=True, text=True)
print(out.stdout)
problems = [] if out.returncode == 0 else [f"run.py exited with {out.returncode}: {out.stderr}"]

rows = [line.split("|")[1:-1] for line in out.stdout.splitlines()
        if line.startswith("| ") and not line.startswith("| program")]
rows = [[cell.strip() for cell in row] for row in rows]
time_form = re.compile(r"^(\d[\d ]*(\.\d+)?) ns per (node|rotation)$")


def ns(text):
    return float(time_form.match(text).group(1).replace(" ", ""))


for program, bench, time_text, error_text in rows:
    if not time_form.match(time_text):
        problems.append(f"{bench}: time {time_text!r} is not plain ns per node or rotation")
        continue
    if program == "direct_bench" and not 1024 <= ns(time_text) <= 1e7:
        problems.append(f"{bench}: {time_text} is not a plausible cost of 1024 terms per node")
    if program == "gyra_bench":
        if not 10 <= ns(time_text) <= 1e6:
            problems.append(f"{bench}: {time_text} is not a plausible time per rotation")
        if not re.match(r"^\d\.\de-\d\d$", error_text) or float(error_text) > 1e-8:
            problems.append(f"{bench}: error {error_text!r} missing or too large")
programs = {row[0] for row in rows}
if programs != {"direct_bench", "gyra_bench"}:
    problems.append(f"summary lists {sorted(programs)}, expected direct_bench and gyra_bench")
if not re.search(r"^run time \d+\.\d minutes", out.stdout, re.M):
    problems.append("no run time stated")
if problems:
    print("\n".join(problems))
    sys.exit(1)
print("summary in plain units, errors next to the times")
