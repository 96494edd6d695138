"""Single-precision core plans from Python: the dtype chosen or inferred,
complex64 in and out without copies, the casting rule, the accuracy against
numpy's direct sums, and what single plans refuse."""
import numpy as np
import pytest

import vexa
from conftest import complex_normal, fourier_matrix as fourier, relative

# d, n_modes, M, eps: one case per dimension, errors from 1e-2 to near the floor.
ACCURACY = [
    (1, (64,), 300, 1e-2), (1, (64,), 300, 1e-5), (2, (16, 12), 300, 1e-3),
    (2, (16, 12), 300, 1e-5), (3, (8, 6, 10), 200, 1e-4), (3, (8, 6, 10), 200, 1e-5),
]


@pytest.mark.parametrize("d, shape, M, eps", ACCURACY)
def test_single_plans_reach_eps_in_both_directions(rng, d, shape, M, eps):
    x = rng.uniform(-0.5, 0.5, (M, d))
    p = vexa.Plan(shape, x, eps, dtype=np.complex64)
    assert p.dtype == np.complex64
    A = fourier(shape, x)
    f_hat = complex_normal(rng, shape).astype(np.complex64)
    f = complex_normal(rng, M).astype(np.complex64)
    forward = p.trafo(f_hat)
    backward = p.adjoint(f)
    assert forward.dtype == np.complex64 and backward.dtype == np.complex64
    assert relative(forward, A @ f_hat.ravel().astype(np.complex128)) <= eps
    exact = (A.conj().T @ f.astype(np.complex128)).reshape(shape)
    assert relative(backward, exact) <= eps


@pytest.mark.parametrize("nodes, dtype, expected", [
    (np.float32, None, np.complex64), (np.float64, None, np.complex128),
    (np.float32, np.complex128, np.complex128), (np.float64, np.complex64, np.complex64),
])
def test_the_dtype_is_given_or_follows_the_nodes(rng, nodes, dtype, expected):
    x = rng.uniform(-0.5, 0.5, (50, 2)).astype(nodes)
    p = vexa.Plan((8, 8), x, 1e-3, dtype=dtype)
    assert p.dtype == expected
    assert p.trafo(np.ones((8, 8), dtype=expected)).dtype == expected


def test_complex64_round_trips_in_place(rng):
    M, shape = 200, (16, 16)
    p = vexa.Plan(shape, rng.uniform(-0.5, 0.5, (M, 2)), 1e-4, dtype=np.complex64)
    f_hat = complex_normal(rng, shape).astype(np.complex64)
    samples = np.empty(M, dtype=np.complex64)
    result = p.trafo(f_hat, out=samples)
    assert result is samples or np.shares_memory(result, samples)
    coefficients = np.zeros(shape, dtype=np.complex64)
    back = p.adjoint(samples, out=coefficients)
    assert np.shares_memory(back, coefficients)
    assert np.any(coefficients != 0)
    # A batch of two rows gives each row's result.
    batch = np.stack([f_hat, 2 * f_hat])
    rows = p.trafo(batch)
    assert rows.dtype == np.complex64
    assert np.array_equal(rows[0], samples)


def test_double_inputs_to_a_single_plan_need_casting(rng):
    shape, M = (16,), 40
    x = rng.uniform(-0.5, 0.5, M)
    strict = vexa.Plan(shape, x, 1e-3, dtype=np.complex64)
    wide = complex_normal(rng, shape)
    with pytest.raises(TypeError, match="casting"):
        strict.trafo(wide)
    with pytest.raises(TypeError, match="casting"):
        strict.adjoint(complex_normal(rng, M))
    with pytest.raises(ValueError, match="out"):
        strict.trafo(wide.astype(np.complex64), out=np.empty(M, dtype=np.complex128))
    loose = vexa.Plan(shape, x, 1e-3, dtype=np.complex64, casting="same_kind")
    assert np.array_equal(loose.trafo(wide), strict.trafo(wide.astype(np.complex64)))
    # A double plan takes complex64 and answers in complex128.
    double = vexa.Plan(shape, x, 1e-10)
    result = double.trafo(wide.astype(np.complex64))
    assert result.dtype == np.complex128
    exact = fourier(shape, x) @ wide.astype(np.complex64).astype(np.complex128)
    assert relative(result, exact) < 1e-9
    with pytest.raises(ValueError, match="casting"):
        vexa.Plan(shape, x, 1e-3, dtype=np.complex64, casting="sometimes")
    with pytest.raises(ValueError, match="dtype"):
        vexa.Plan(shape, x, 1e-3, dtype=np.float32)


def test_single_plans_refuse_what_they_cannot_do(rng):
    x = rng.uniform(-0.5, 0.5, (30, 2))
    floor = vexa.best_eps(2, dtype=np.complex64)
    assert floor > vexa.best_eps(2)
    with pytest.raises(Exception, match="eps"):
        vexa.Plan((8, 8), x, floor / 2, dtype=np.complex64)
    p = vexa.Plan((8, 8), x, 1e-3, dtype=np.complex64)
    with pytest.raises(ValueError, match="double-precision"):
        vexa.solve(p, np.ones(30, dtype=np.complex64))


def test_new_points_keep_the_precision(rng):
    shape = (12, 10)
    p = vexa.Plan(shape, rng.uniform(-0.5, 0.5, (80, 2)), 1e-4, dtype=np.complex64)
    for M in (80, 120):  # the same count keeps the compiled plan, another rebuilds it
        x = rng.uniform(-0.5, 0.5, (M, 2))
        p.set_points(x)
        f_hat = complex_normal(rng, shape).astype(np.complex64)
        result = p.trafo(f_hat)
        assert result.dtype == np.complex64
        assert relative(result, fourier(shape, x) @ f_hat.ravel().astype(np.complex128)) <= 1e-4
