"""Sums with arbitrary real frequencies as well as arbitrary nodes."""
import numpy as np

import vexa

rng = np.random.default_rng(3)
x = rng.uniform(-0.5, 0.5, (800, 2))   # nodes
v = rng.uniform(-20.0, 20.0, (600, 2))  # frequencies, any real values
c = rng.standard_normal(600) + 1j * rng.standard_normal(600)

plan = vexa.FrequencyPlan(x, v, m=8)
f = plan.trafo(c)  # f_j = sum_k c_k exp(-2 pi i v_k . x_j)
exact = np.exp(-2j * np.pi * x @ v.T) @ c
error = np.linalg.norm(f - exact) / np.linalg.norm(exact)
print(f"bandwidth {plan.bandwidth}, relative error {error:.2e}")
assert error < 1e-10
