"""The conventions other libraries' users bring (period, sign, mode order, odd
mode counts, no nodes, type 3 ranges), each against numpy direct sums."""
import warnings

import numpy as np
import pytest

import vexa
from conftest import complex_normal, fourier_matrix as fourier, relative


def test_radians_get_a_hint_that_works(rng):
    N, theta = 16, rng.uniform(-np.pi, np.pi, 40)
    with pytest.raises(ValueError, match=r"pass period=2\*np.pi") as refused:
        vexa.Plan(N, theta)
    assert "wrap=True folds coordinates given in periods of 1" in str(refused.value)
    f_hat = complex_normal(rng, N)
    exact = fourier((N,), theta, period=2 * np.pi) @ f_hat
    for nodes in (theta, np.mod(theta, 2 * np.pi)):  # [-pi, pi) and [0, 2 pi)
        p = vexa.Plan(N, nodes, period=2 * np.pi)
        assert relative(p.trafo(f_hat), exact) < 1e-10


# d, n_modes (odd counts among them), period, sign, FFT order.
CASES = [
    (1, (16,), 1.0, -1, False), (1, (15,), 1.0, -1, False), (1, (15,), 2 * np.pi, 1, True),
    (1, (1,), 1.0, 1, False), (1, (16,), 2 * np.pi, 1, False), (1, (16,), 1.0, -1, True),
    (2, (9, 8), 2 * np.pi, -1, True), (2, (8, 8), 1.0, 1, True), (2, (7, 5), 3.0, 1, False),
    (3, (5, 6, 7), 2 * np.pi, 1, True), (3, (6, 4, 4), 1.0, -1, True),
]


@pytest.mark.parametrize("d, n_modes, period, sign, fft_order", CASES)
def test_conventions_against_direct_sums(rng, d, n_modes, period, sign, fft_order):
    M = 30
    # Radians anywhere in [-3 pi, 3 pi) as FINUFFT accepts them, or periods.
    x = rng.uniform(-1.5, 1.5, (M, d)) * period if period != 1.0 else \
        rng.uniform(-0.5, 0.5, (M, d))
    A = fourier(n_modes, x, period, sign, fft_order)
    options = dict(period=period, sign=sign, modeord=int(fft_order))
    p = vexa.Plan(n_modes, x, m=8, **options)
    assert p.coefficient_shape == n_modes
    f_hat = complex_normal(rng, (2,) + n_modes)
    f = complex_normal(rng, (2, M))
    for row in range(2):
        exact = A @ f_hat[row].ravel()
        assert relative(p.trafo(f_hat)[row], exact) < 1e-10
        assert relative(p.trafo_direct(f_hat[row]), exact) < 1e-12
        back = A.conj().T @ f[row]
        assert relative(p.adjoint(f)[row].ravel(), back) < 1e-10
        assert relative(p.adjoint_direct(f[row]).ravel(), back) < 1e-12
    # The one-shot forms and the keyword fft_order take the same conventions.
    assert relative(vexa.trafo(x, f_hat[0], m=8, **options), A @ f_hat[0].ravel()) < 1e-10
    options["fft_order"] = bool(options.pop("modeord"))
    assert relative(vexa.adjoint(x, f[0], n_modes, m=8, **options).ravel(),
                    A.conj().T @ f[0]) < 1e-10


@pytest.mark.parametrize("n_modes", [(15,), (7, 9)])
def test_odd_counts_solve_and_reach_eps(rng, n_modes):
    d = len(n_modes)
    x = rng.uniform(-0.5, 0.5, (12 * int(np.prod(n_modes)), d))
    p = vexa.Plan(n_modes, x, 1e-9, modeord=1)
    A = fourier(n_modes, x, fft_order=True)
    f_hat = complex_normal(rng, n_modes)
    assert relative(p.trafo(f_hat), A @ f_hat.ravel()) <= 1e-9
    # The padding of the odd count stays out of the fit: the least-squares
    # solution over the plan's own frequencies, for samples outside its range.
    y = complex_normal(rng, len(x))
    fit, info = vexa.solve(p, y, maxiter=80, rtol=0.0)
    assert relative(fit.ravel(), np.linalg.lstsq(A, y, rcond=None)[0]) < 1e-7


def family_without_nodes(kind):
    empty = np.zeros((0, 2))
    return {
        "core": lambda: vexa.Plan((8, 7), empty, period=2 * np.pi),
        "core eps": lambda: vexa.Plan((8, 6), empty, 1e-8),
        "cosine": lambda: vexa.CosinePlan((16, 12), empty, 1e-8),
        "sine": lambda: vexa.SinePlan((8, 6), empty),
        "frequency": lambda: vexa.FrequencyPlan(empty, [[1.0, 2.0], [3.0, -4.0]], 1e-8),
        "sphere": lambda: vexa.SpherePlan(6, empty),
        "rotation": lambda: vexa.RotationPlan(2, np.zeros((0, 3))),
    }[kind]()


@pytest.mark.parametrize("kind", ["core", "core eps", "cosine", "sine", "frequency", "sphere",
                                  "rotation"])
def test_no_nodes_give_empty_sums(rng, kind):
    p = family_without_nodes(kind)
    assert p.shape[0] == 0
    ones = np.ones((3,) + p.coefficient_shape)
    for forward in (p.trafo, p.trafo_direct):
        assert forward(ones[0]).shape == (0,) and forward(ones).shape == (3, 0)
    for backward in (p.adjoint, p.adjoint_direct):
        result = backward(np.zeros((2, 0)))
        assert result.shape == (2,) + p.coefficient_shape and not result.any()
    if kind in ("core", "cosine"):
        # Nodes may arrive later, for the same parameters or eps.
        low = -np.pi if kind == "core" else 0.0
        x = rng.uniform(low, 0.5 if kind == "cosine" else np.pi, (20, 2))
        p.set_points(x)
        assert relative(p.trafo(ones[0]), p.trafo_direct(ones[0])) < 1e-7


# Nodes and frequencies of any range, with FINUFFT's type-3 exponent
# exp(+i s . x) (period 2 pi, sign +1) among them.
@pytest.mark.parametrize("d, x_range, v_range, period, sign, eps", [
    (1, (-50.0, 80.0), (-3.0, 10.0), 1.0, -1, None),
    (1, (3.0, 3.0), (-2.0, 2.0), 1.0, -1, None),
    (2, (-20.0, 5.0), (100.0, 120.0), 2 * np.pi, 1, None),
    (2, (0.0, 2 * np.pi), (-8.0, 8.0), 2 * np.pi, 1, 1e-9),
    (3, (-4.0, 9.0), (-2.0, 1.0), 1.0, 1, 1e-7),
])
def test_frequency_plan_takes_any_ranges(rng, d, x_range, v_range, period, sign, eps):
    x = rng.uniform(*x_range, (40, d))
    v = rng.uniform(*v_range, (25, d))
    A = np.exp(sign * 2j * np.pi * x @ v.T / period)
    if eps is None:
        p = vexa.FrequencyPlan(x, v, m=8, period=period, sign=sign)
        bound = 1e-9
    else:
        p = vexa.FrequencyPlan(x, v, eps, period=period, sign=sign)
        bound = eps
    assert np.array_equal(p.x, x) and np.array_equal(p.v, v)
    c = complex_normal(rng, (2, 25))
    f = complex_normal(rng, (2, 40))
    assert relative(p.trafo(c)[1], A @ c[1]) <= bound
    assert relative(p.adjoint(f)[1], A.conj().T @ f[1]) <= bound
    assert relative(p.trafo_direct(c[0]), A @ c[0]) < 1e-11
    assert relative(p.adjoint_direct(f[0]), A.conj().T @ f[0]) < 1e-11


@pytest.mark.parametrize("kind, n_modes, period", [("cosine", (9,), 2 * np.pi),
                                                   ("sine", (11, 8), 2 * np.pi),
                                                   ("cosine", (7, 10), 1.0)])
def test_real_plans_take_a_period_and_odd_counts(rng, kind, n_modes, period):
    d = len(n_modes)
    x = rng.uniform(0.0, 0.5, (30, d)) * period
    first, function = (0, np.cos) if kind == "cosine" else (1, np.sin)
    axes = [np.arange(first, N) for N in n_modes]
    k = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, d)
    A = np.prod(function(2 * np.pi * x[:, None, :] * k[None, :, :] / period), axis=2)
    cls = vexa.CosinePlan if kind == "cosine" else vexa.SinePlan
    p = cls(n_modes, x, m=3, period=period)
    f_hat = rng.standard_normal(p.coefficient_shape)
    assert f_hat.size == A.shape[1]
    assert relative(p.trafo(f_hat), A @ f_hat.ravel()) < 1e-5
    assert relative(p.trafo_direct(f_hat), A @ f_hat.ravel()) < 1e-12
    f = rng.standard_normal(30)
    assert relative(p.adjoint_direct(f).ravel(), A.T @ f) < 1e-12


@pytest.mark.parametrize("d", [1, 2, 3])
def test_best_eps_is_the_floor(rng, d):
    floor = vexa.best_eps(d)
    assert 0 < floor <= vexa.best_eps(d, 2.0) < vexa.best_eps(d, 1.25)
    x = rng.uniform(-0.5, 0.5, (50, d))
    with pytest.warns(RuntimeWarning, match="below the reachable accuracy"):
        vexa.Plan((8,) * d, x, floor / 4)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        vexa.Plan((8,) * d, x, 4 * floor)


@pytest.mark.parametrize("arguments, message", [((0,), "d: expected"), ((2, 1.0), "sigma:"),
                                                ((1, np.nan), "sigma:"), (("2",), "d: expected"),
                                                ((2.5,), "d: expected"), ((2, [2]), "sigma:")])
def test_best_eps_errors(arguments, message):
    with pytest.raises(ValueError, match=message):
        vexa.best_eps(*arguments)


def test_library_error_is_a_runtime_error():
    assert issubclass(vexa.LibraryError, RuntimeError)
    assert not issubclass(vexa.LibraryError, ValueError)
