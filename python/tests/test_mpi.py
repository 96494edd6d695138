"""vexa.mpi.GridPlan against the exact sums on this process's one rank, its
owners, and the example on several ranks. Skipped without mpi4py or the
companion library (VEXA_MPI_LIBRARY)."""
import os
import shutil
import subprocess
import sys

import numpy as np
import pytest

from conftest import centred_frequencies, complex_normal

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
# The release build of this tree, when no other library is named.
BUILT = os.path.join(ROOT, "build", "release", "mpi", "libvexa_mpi.so")
if "VEXA_MPI_LIBRARY" not in os.environ and os.path.exists(BUILT):
    os.environ["VEXA_MPI_LIBRARY"] = BUILT

MPI = pytest.importorskip("mpi4py.MPI")
import vexa.mpi  # noqa: E402

try:
    vexa.mpi.library()
except OSError as missing:
    pytest.skip(str(missing), allow_module_level=True)


@pytest.mark.parametrize("N, options, bound", [
    ((16, 12), dict(eps=1e-9), 1e-8),
    ((8, 8, 6), dict(eps=1e-6), 1e-5),
    ((16, 14), dict(n=(32, 28), m=6), 1e-9),
])
def test_grid_plan_gives_the_exact_sums(rng, N, options, bound):
    M = 40
    x = rng.uniform(-0.5, 0.5, (M, len(N)))
    with vexa.mpi.GridPlan(N, M, **options) as plan:
        assert plan.coefficient_rows_of().tolist() == list(range(N[0]))
        plan.x[:] = x
        assert plan.check() is None
        plan.precompute()
        f_hat = complex_normal(rng, N)
        k = centred_frequencies(N)
        kernel = np.exp(-2j * np.pi * (x @ k.T))
        f = plan.trafo(f_hat[plan.coefficient_rows_of()])
        exact = kernel @ f_hat.reshape(-1)
        assert np.linalg.norm(f - exact) < bound * np.linalg.norm(exact)
        samples = complex_normal(rng, M)
        adjoint = plan.adjoint(samples)
        exact_adjoint = (kernel.conj().T @ samples).reshape(N)
        assert (np.linalg.norm(adjoint - exact_adjoint[plan.coefficient_rows_of()])
                < bound * np.linalg.norm(exact_adjoint))


def test_owner_on_one_rank_is_this_rank_and_any_coordinate_is_reduced(rng):
    with vexa.mpi.GridPlan((16, 16), 0) as plan:
        x = np.vstack([rng.uniform(-0.5, 0.5, (20, 2)), [[3.25, -7.5], [np.nan, 0.0]]])
        assert plan.owner(x).tolist() == [0] * len(x)
        assert plan.slab == (0, plan.n[0])


@pytest.mark.skipif(shutil.which("mpirun") is None, reason="no mpirun")
def test_example_on_three_ranks():
    environment = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1",
                       OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
                       OMPI_MCA_btl_vader_single_copy_mechanism="none",
                       OMPI_MCA_rmaps_base_oversubscribe="1")
    run = subprocess.run(["mpirun", "-np", "3", sys.executable,
                          os.path.join(ROOT, "examples", "mpi", "grid.py")],
                         env=environment, capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "3 ranks" in run.stdout
