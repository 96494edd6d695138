"""Wigner D-function expansions at random rotations."""
import numpy as np

import vexa

rng = np.random.default_rng(5)
M = 500
euler = np.c_[rng.uniform(-np.pi, np.pi, M),           # alpha
              np.arccos(rng.uniform(-1, 1, M)),        # beta in [0, pi]
              rng.uniform(-np.pi, np.pi, M)]           # gamma
plan = vexa.RotationPlan(1, euler)

# c[l, k + N, m + N] multiplies D^l_{m k}; c(1, 0, 1) = 1 alone gives
# exp(-i alpha) d^1_{1 0}(beta) = -exp(-i alpha) sin(beta) / sqrt(2).
c = np.zeros(plan.coefficient_shape, dtype=complex)
c[1, 0 + 1, 1 + 1] = 1.0
f = plan.trafo(c)
expected = -np.exp(-1j * euler[:, 0]) * np.sin(euler[:, 1]) / np.sqrt(2)
print(f"largest deviation from the formula {np.abs(f - expected).max():.2e}")
assert np.abs(f - expected).max() < 1e-10
