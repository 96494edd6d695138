"""Fourier sums at random nodes in 2-d: fast transform, exact sums, adjoint,
and a batch of coefficient arrays through one plan."""
import numpy as np

import vexa

rng = np.random.default_rng(1)
x = rng.uniform(-0.5, 0.5, (2000, 2))  # nodes in [-1/2, 1/2)^2
f_hat = rng.standard_normal((32, 48)) + 1j * rng.standard_normal((32, 48))

plan = vexa.Plan((32, 48), x, m=6, sigma=2.0)
f = plan.trafo(f_hat)  # f_j = sum_k f_hat[k] exp(-2 pi i k.x_j), k centred
exact = plan.trafo_direct(f_hat)
error = np.linalg.norm(f - exact) / np.linalg.norm(exact)
print(f"m = {plan.m}, n = {plan.n}, relative error {error:.2e}")

g = plan.adjoint(f)  # sum_j f_j exp(+2 pi i k.x_j), shape (32, 48)
batch = plan.trafo(np.stack([f_hat, 2 * f_hat, f_hat.conj()]))  # shape (3, 2000)
assert np.array_equal(batch[0], f) and g.shape == f_hat.shape
assert error < 1e-9
