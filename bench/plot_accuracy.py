#!/usr/bin/python3
"""Plot the errors that vexa_init_eps reaches against the requested ones.

    build/release/bench/eps_sweep_bench /tmp/eps_sweep.csv
    /usr/bin/python3 bench/plot_accuracy.py /tmp/eps_sweep.csv docs/accuracy_eps.png

Needs Debian's python3-matplotlib; nothing in the build or the tests uses it.
"""
import csv
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402


def main(source, target):
    points = {}
    with open(source, newline="") as f:
        for row in csv.DictReader(f):
            points.setdefault(int(row["d"]), []).append(
                (float(row["requested"]), float(row["measured"])))
    fig, ax = plt.subplots(figsize=(6, 5), dpi=100)
    lo, hi = 1e-14, 1.0
    ax.loglog([lo, hi], [lo, hi], color="0.5", linestyle="--", label="y = x")
    for d, marker in zip(sorted(points), "os^"):
        requested, measured = zip(*points[d])
        ax.loglog(requested, measured, marker=marker, linestyle="-", label=f"d = {d}")
    ax.set_xlabel("requested relative l2 error")
    ax.set_ylabel("measured relative l2 error")
    ax.set_title("vexa_init_eps: measured against requested")
    ax.set_xlim(lo, hi)
    ax.set_ylim(lo, hi)
    ax.grid(True, which="major", linewidth=0.5)
    ax.legend()
    fig.tight_layout()
    fig.savefig(target)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
