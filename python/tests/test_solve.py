"""vexa.solve against its stopping rule and against scipy's lsqr."""
import numpy as np
import pytest
from scipy.sparse.linalg import LinearOperator, lsqr

import vexa
from conftest import complex_normal, fourier_matrix, relative


@pytest.fixture
def overdetermined(rng):
    """A well-posed 2-d fit: 200 samples of a 10 x 8 trigonometric polynomial."""
    x = rng.uniform(-0.5, 0.5, (200, 2))
    plan = vexa.Plan((10, 8), x, m=8)
    truth = complex_normal(rng, (10, 8))
    return plan, truth, plan.trafo_direct(truth)


@pytest.mark.parametrize("method, steps", [("cgnr", 60), ("cgne", 400),
                                           ("steepest_descent", 400), ("landweber", 800)])
def test_methods_reach_rtol_and_the_solution(overdetermined, method, steps):
    plan, truth, y = overdetermined
    seen = []
    solution, info = vexa.solve(plan, y, method=method, maxiter=steps, rtol=1e-8,
                                callback=lambda k, r: seen.append((k, r)))
    assert info.converged and info.residual <= 1e-8
    assert info.iterations == len(seen) == len(info.history) - 1
    assert seen[-1] == (info.iterations, info.residual)
    assert solution.shape == truth.shape
    assert relative(solution, truth) < 1e-6


def test_maxiter_and_x0(overdetermined):
    plan, truth, y = overdetermined
    _, info = vexa.solve(plan, y, maxiter=2, rtol=0.0)
    assert info.iterations == 2 and not info.converged
    solution, info = vexa.solve(plan, y, x0=truth, rtol=1e-9)
    assert info.iterations == 0 and np.array_equal(solution, truth)


def test_cgnr_agrees_with_lsqr_on_the_linear_operator(rng):
    # Noisy samples: the least-squares solution is not the truth.
    x = rng.uniform(-0.5, 0.5, (120, 1))
    plan = vexa.Plan((24,), x, m=8)
    y = plan.trafo(complex_normal(rng, 24)) + 0.1 * complex_normal(rng, 120)
    op = plan.as_linear_operator()
    assert isinstance(op, LinearOperator) and op.shape == (120, 24)
    A = fourier_matrix((24,), x)
    v = complex_normal(rng, 24)
    assert relative(op.matvec(v), A @ v) < 1e-12
    assert relative(op.rmatvec(y), A.conj().T @ y) < 1e-12
    reference = lsqr(op, y, atol=1e-14, btol=1e-14, iter_lim=500)[0]
    solution, info = vexa.solve(plan, y, maxiter=100, rtol=0.0)
    assert relative(solution, reference) < 1e-9
    assert relative(solution, np.linalg.lstsq(A, y, rcond=None)[0]) < 1e-9


def test_weights_and_damping_solve_the_weighted_damped_problem(rng):
    x = rng.uniform(-0.5, 0.5, (60, 1))
    plan = vexa.Plan((16,), x, m=8)
    y = complex_normal(rng, 60)
    w = rng.uniform(0.5, 2.0, 60)
    damping = np.linspace(1.0, 3.0, 16)
    solution, _ = vexa.solve(plan, y, weights=w, damping=damping, maxiter=200, rtol=0.0)
    # CGNR with W and D minimises ||y - A f||_W over f, then takes the
    # D-weighted iteration; for a full-rank problem that is the weighted
    # least-squares solution.
    A = fourier_matrix((16,), x)
    sqrt_w = np.sqrt(w)[:, None]
    reference = np.linalg.lstsq(sqrt_w * A, sqrt_w[:, 0] * y, rcond=None)[0]
    assert relative(solution, reference) < 1e-8


@pytest.mark.parametrize("kind", ["cosine", "sphere", "rotation"])
def test_solve_on_other_families(rng, kind):
    if kind == "cosine":
        plan = vexa.CosinePlan((10,), rng.uniform(0, 0.5, 80), m=6)
        truth = rng.standard_normal(10)
    elif kind == "sphere":
        theta = np.arccos(rng.uniform(-1, 1, 300))
        plan = vexa.SpherePlan(6, np.c_[theta, rng.uniform(0, 2 * np.pi, 300)])
        truth = complex_normal(rng, plan.coefficient_shape)
        k, n = np.meshgrid(np.arange(7), np.arange(-6, 7), indexing="ij")
        truth[np.abs(n) > k] = 0
    else:
        M = 300
        euler = np.c_[rng.uniform(-np.pi, np.pi, M), np.arccos(rng.uniform(-1, 1, M)),
                      rng.uniform(-np.pi, np.pi, M)]
        plan = vexa.RotationPlan(2, euler)
        truth = plan.adjoint_direct(plan.trafo_direct(complex_normal(rng, plan.coefficient_shape)))
        truth = np.where(truth == 0, 0, complex_normal(rng, truth.shape))
    y = plan.trafo_direct(truth)
    solution, info = vexa.solve(plan, y, maxiter=200, rtol=1e-10)
    assert info.converged
    assert relative(solution, truth) < 1e-7


@pytest.mark.parametrize("arguments, message", [
    (dict(method="gmres"), "method"),
    (dict(maxiter=-1), "maxiter"),
    (dict(rtol=float("nan")), "rtol"),
    (dict(maxiter=float("inf")), "maxiter: expected an integer"),
    (dict(maxiter=2.5), "maxiter: expected an integer"),
    (dict(rtol=None), "rtol: expected a number"),
    (dict(method="landweber", alpha="1"), "alpha: expected"),
    (dict(weights=np.ones(3)), "weights: expected shape"),
    (dict(weights=-np.ones(200)), "weights: must be non-negative"),
    (dict(damping=np.ones(3)), "damping: expected shape"),
    (dict(x0=np.ones((2, 10, 8))), "x0"),
])
def test_solve_errors(overdetermined, arguments, message):
    plan, _, y = overdetermined
    with pytest.raises(ValueError, match=message):
        vexa.solve(plan, y, **arguments)
    with pytest.raises(ValueError, match="y: expected shape"):
        vexa.solve(plan, y[:5])
