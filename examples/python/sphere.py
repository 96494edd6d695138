"""Spherical harmonics at scattered points, checked against scipy."""
import numpy as np
from scipy.special import sph_harm

import vexa

rng = np.random.default_rng(4)
N, M = 16, 1000
theta = np.arccos(rng.uniform(-1, 1, M))  # colatitude
phi = rng.uniform(-np.pi, np.pi, M)      # longitude
alm = np.zeros((N + 1, 2 * N + 1), dtype=complex)  # alm[k, n + N]
for k in range(N + 1):
    alm[k, N - k:N + k + 1] = rng.standard_normal(2 * k + 1) / (k + 1)

plan = vexa.SpherePlan(N, np.c_[theta, phi])
f = plan.trafo(alm)  # f_j = sum_{k, n} alm[k, n + N] Y_k^n(theta_j, phi_j)
exact = sum(alm[k, n + N] * sph_harm(n, k, phi, theta)
            for k in range(N + 1) for n in range(-k, k + 1))
error = np.linalg.norm(f - exact) / np.linalg.norm(exact)
print(f"N = {N}, relative error against scipy {error:.2e}")
assert error < 1e-10
