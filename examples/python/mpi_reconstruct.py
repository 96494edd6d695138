"""Radial MRI reconstruction with the nodes split over MPI ranks.

Every rank holds a vexa.Plan over its own share of the radial nodes and the
whole coefficient grid. The operator A stacks the ranks' transforms and A^H
sums their adjoints (Allreduce), so CGNR on the density-weighted problem
runs with every sample-side inner product reduced over the ranks; all ranks
hold the same iterate. The result does not depend on the number of ranks.
Run it with the interpreter that has vexa first on PATH (the venv active).

    mpirun -np 2 python mpi_reconstruct.py [--size 64] [--spokes 101]
                                           [--samples 128] [--iterations 20]
"""
import argparse
import sys

import numpy as np
from mpi4py import MPI

import vexa
from reconstruct import radial_trajectory, shepp_logan


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=64)
    parser.add_argument("--spokes", type=int, default=101)
    parser.add_argument("--samples", type=int, default=128)
    parser.add_argument("--iterations", type=int, default=20)
    parser.add_argument("--noise", type=float, default=0.01)
    options = parser.parse_args(argv)
    comm = MPI.COMM_WORLD
    N = options.size

    phantom = shepp_logan(N)
    x, weights = radial_trajectory(options.spokes, options.samples)
    mine = np.array_split(np.arange(len(x)), comm.size)[comm.rank]
    plan = vexa.Plan((N, N), x[mine], m=8, sigma=2.0)
    w = weights[mine]

    def dot(a, b):
        """Real part of the sample-side inner product, over all ranks."""
        return comm.allreduce(np.vdot(a, b).real, op=MPI.SUM)

    def adjoint(r):
        """A^H r: the sum of the ranks' adjoints, on every rank."""
        image = plan.adjoint(r)
        comm.Allreduce(MPI.IN_PLACE, image, op=MPI.SUM)
        return image

    # Each rank samples its own nodes; the noise comes from one seed for all
    # nodes, so the data do not depend on the split.
    y = plan.trafo(phantom)
    rng = np.random.default_rng(20261220)
    noise = rng.standard_normal(len(x)) + 1j * rng.standard_normal(len(x))
    y = y + options.noise * np.sqrt(dot(y, y) / len(x) / 2) * noise[mine]

    # CGNR: minimise ||y - A f||_W with W the density weights.
    f = np.zeros((N, N), complex)
    r = y.copy()
    z = adjoint(w * r)
    p = z.copy()
    for _ in range(options.iterations):
        v = plan.trafo(p)
        alpha = np.vdot(z, z).real / dot(v, w * v)
        f += alpha * p
        r -= alpha * v
        z_next = adjoint(w * r)
        p = z_next + np.vdot(z_next, z_next).real / np.vdot(z, z).real * p
        z = z_next

    error = np.linalg.norm(f.real - phantom) / np.linalg.norm(phantom)
    residual = np.sqrt(dot(r, w * r) / dot(y, w * y))
    if comm.rank == 0:
        print(f"{comm.size} ranks, {len(x)} nodes, {N} x {N} phantom")
        print(f"CGNR, {options.iterations} steps: relative error {error:.15e}, "
              f"relative residual {residual:.3e}")
    return 0 if error < 0.5 else 1


if __name__ == "__main__":
    sys.exit(main())
