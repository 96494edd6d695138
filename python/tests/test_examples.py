"""The Python examples (shown verbatim in docs/python.md) run and pass their
own checks."""
import importlib.util
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vexa

EXAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                        "python")
# reconstruct.py at a small size: it fails unless CGNR beats gridding.
ARGUMENTS = {"reconstruct.py": ["--size", "32", "--spokes", "50", "--samples", "64",
                                "--iterations", "8"]}


# Examples run under mpirun by test_mpi_example_agrees_across_rank_counts.
MPI_EXAMPLES = {"mpi_reconstruct.py"}
MPI_ARGUMENTS = ["--size", "24", "--spokes", "30", "--samples", "48", "--iterations", "8"]


def examples():
    return sorted(f for f in os.listdir(EXAMPLES) if f.endswith(".py"))


def test_every_example_is_shown_in_the_documentation():
    with open(os.path.join(EXAMPLES, "..", "..", "docs", "python.md"), encoding="utf-8") as page:
        text = page.read()
    for name in examples():
        shown = re.search(rf"<!-- example: examples/python/{re.escape(name)} -->\n```python\n"
                          r"(.*?)```", text, flags=re.S)
        assert shown, name
        with open(os.path.join(EXAMPLES, name), encoding="utf-8") as source:
            assert shown.group(1) == source.read(), f"{name} differs from its copy in the docs"


@pytest.mark.parametrize("name", [name for name in examples() if name not in MPI_EXAMPLES])
def test_example_runs(name, tmp_path):
    command = [sys.executable, os.path.join(EXAMPLES, name)] + ARGUMENTS.get(name, [])
    if name in ARGUMENTS:
        command += ["--output", str(tmp_path)]
    run = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert run.stdout.strip()


def mpi_error(ranks, tmp_path):
    """The relative error that mpi_reconstruct.py prints on `ranks` ranks."""
    command = ["mpirun", "--allow-run-as-root", "--oversubscribe", "-np", str(ranks),
               sys.executable, os.path.join(EXAMPLES, "mpi_reconstruct.py")] + MPI_ARGUMENTS
    env = dict(os.environ, OMPI_MCA_btl_vader_single_copy_mechanism="none")
    run = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    found = re.findall(r"relative error (\S+),", run.stdout)
    assert len(found) == 1, run.stdout
    return float(found[0])


NEEDS_MPI = pytest.mark.skipif(
    shutil.which("mpirun") is None or importlib.util.find_spec("mpi4py") is None,
    reason="needs mpirun and mpi4py")


@NEEDS_MPI
@pytest.mark.skipif(not os.path.exists(os.path.join(os.path.dirname(sys.executable), "python")),
                    reason="the interpreter's directory has no python (not a venv)")
def test_mpi_example_runs_as_documented(tmp_path):
    # `mpirun -np 2 python examples/python/mpi_reconstruct.py` with the venv
    # active: mpirun finds the venv's python on PATH, and it finds vexa.
    env = dict(os.environ, OMPI_MCA_btl_vader_single_copy_mechanism="none",
               PATH=os.path.dirname(sys.executable) + os.pathsep + os.environ["PATH"])
    command = ["mpirun", "--allow-run-as-root", "--oversubscribe", "-np", "2", "python",
               os.path.join(EXAMPLES, "mpi_reconstruct.py")] + MPI_ARGUMENTS
    run = subprocess.run(command, cwd=tmp_path, capture_output=True, text=True, timeout=120,
                         env=env)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "2 ranks" in run.stdout


@NEEDS_MPI
def test_mpi_example_agrees_across_rank_counts(tmp_path):
    one, two = mpi_error(1, tmp_path), mpi_error(2, tmp_path)
    assert abs(one - two) <= 1e-12 * one
    # The CGNR written out over the ranks is the library's weighted CGNR.
    sys.path.insert(0, EXAMPLES)
    try:
        from reconstruct import radial_trajectory, shepp_logan
    finally:
        sys.path.remove(EXAMPLES)
    size, spokes, samples, iterations = (int(a) for a in MPI_ARGUMENTS[1::2])
    phantom = shepp_logan(size)
    x, weights = radial_trajectory(spokes, samples)
    plan = vexa.Plan((size, size), x, m=8, sigma=2.0)
    y = plan.trafo(phantom)
    rng = np.random.default_rng(20261220)
    y = y + 0.01 * np.sqrt(np.vdot(y, y).real / len(x) / 2) * (
        rng.standard_normal(len(x)) + 1j * rng.standard_normal(len(x)))
    image, _ = vexa.solve(plan, y, method="cgnr", weights=weights, maxiter=iterations,
                          rtol=0.0)
    reference = np.linalg.norm(image.real - phantom) / np.linalg.norm(phantom)
    assert abs(one - reference) <= 1e-10 * reference
