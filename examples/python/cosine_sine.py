"""Real cosine and sine sums at nodes in [0, 1/2)."""
import numpy as np

import vexa

rng = np.random.default_rng(2)
x = rng.uniform(0.0, 0.5, 500)

cosine = vexa.CosinePlan((64,), x, m=6)  # frequencies 0 .. 63
a = rng.standard_normal(64)
f = cosine.trafo(a)  # f_j = sum_k a_k cos(2 pi k x_j)
exact = np.cos(2 * np.pi * np.outer(x, np.arange(64))) @ a
print(f"cosine: relative error {np.linalg.norm(f - exact) / np.linalg.norm(exact):.2e}")

sine = vexa.SinePlan((64,), x, m=6)  # frequencies 1 .. 63, so 63 coefficients
b = rng.standard_normal(63)
g = sine.trafo(b)  # g_j = sum_k b[k-1] sin(2 pi k x_j)
exact_g = np.sin(2 * np.pi * np.outer(x, np.arange(1, 64))) @ b
print(f"sine:   relative error {np.linalg.norm(g - exact_g) / np.linalg.norm(exact_g):.2e}")
assert np.allclose(f, exact, atol=1e-6 * np.abs(exact).max())
assert np.allclose(g, exact_g, atol=1e-6 * np.abs(exact_g).max())
