"""Fit coefficients to samples with vexa.solve, and the same with scipy."""
import numpy as np
from scipy.sparse.linalg import lsqr

import vexa

rng = np.random.default_rng(6)
x = rng.uniform(-0.5, 0.5, (400, 2))
plan = vexa.Plan((12, 12), x, m=8)
truth = rng.standard_normal((12, 12)) + 1j * rng.standard_normal((12, 12))
y = plan.trafo(truth)

solution, info = vexa.solve(plan, y, method="cgnr", maxiter=50, rtol=1e-10)
print(f"CGNR: {info.iterations} steps, relative residual {info.residual:.1e}, "
      f"error {np.linalg.norm(solution - truth) / np.linalg.norm(truth):.1e}")

reference = lsqr(plan.as_linear_operator(), y, atol=1e-12, btol=1e-12)[0]
print(f"lsqr agrees to {np.linalg.norm(solution.ravel() - reference) / np.linalg.norm(reference):.1e}")
assert info.converged
