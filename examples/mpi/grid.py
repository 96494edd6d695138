"""The distributed grid from Python: nodes of every rank sent to the ranks
that own them, the transform of one frequency k on the split grid, and its
largest error against exp(-2 pi i k.x).

    mpirun -np 3 python3 examples/mpi/grid.py
(VEXA_MPI_LIBRARY: the path of libvexa_mpi.so of a CMake build.)"""
import sys

import numpy as np
from mpi4py import MPI

import vexa.mpi

comm = MPI.COMM_WORLD
N, k, eps, own = (64, 48), (5, -7), 1e-9, 5000
total = comm.allreduce(own)
rng = np.random.default_rng(100 + comm.rank)
x = rng.uniform(-0.5, 0.5, (own, 2))

# The layout depends on the sizes and the total node count only.
with vexa.mpi.GridPlan(N, total if comm.rank == 0 else 0, eps=eps) as layout:
    owners = layout.owner(x)
mine = np.concatenate(comm.alltoall([x[owners == q] for q in range(comm.size)]))

with vexa.mpi.GridPlan(N, len(mine), eps=eps, threads=2) as plan:
    plan.x[:] = mine
    assert plan.check() is None, plan.check()
    plan.precompute()
    f_hat = np.zeros(plan.f_hat.shape, complex)
    f_hat[plan.coefficient_rows_of() == k[0] + N[0] // 2, k[1] + N[1] // 2] = 1.0
    f = plan.trafo(f_hat)
    error = comm.allreduce(np.abs(f - np.exp(-2j * np.pi * (mine @ k))).max(initial=0.0),
                           op=MPI.MAX)
    adjoint = plan.adjoint()
    at_k = adjoint[plan.coefficient_rows_of() == k[0] + N[0] // 2, k[1] + N[1] // 2]
    adjoint_error = abs(comm.allreduce(at_k.sum().real) - total) / total

if comm.rank == 0:
    print("%d ranks, %d nodes: largest sample error %.1e, adjoint at k %.1e"
          % (comm.size, total, error, adjoint_error))
sys.exit(0 if error < 100 * eps and adjoint_error < 100 * eps else 1)
