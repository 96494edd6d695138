"""The plans on integer and arbitrary frequencies: exact sums, accuracy,
adjointness, batches, memory and argument errors."""
import numpy as np
import pytest

import vexa
from conftest import (centred_frequencies, complex_normal, fourier_matrix, real_matrix,
                      relative)


def make_plan(kind, rng, d=2, M=40):
    """A small plan of each family with matching random coefficients and samples."""
    if kind == "core":
        n_modes = (12, 10, 6)[:d]
        p = vexa.Plan(n_modes, rng.uniform(-0.5, 0.5, (M, d)), m=6, sigma=2.0)
        return p, complex_normal(rng, n_modes), complex_normal(rng, M)
    if kind in ("cosine", "sine"):
        n_modes = (12, 10, 8)[:d]
        cls = vexa.CosinePlan if kind == "cosine" else vexa.SinePlan
        p = cls(n_modes, rng.uniform(0.0, 0.5, (M, d)), m=5)
        return p, rng.standard_normal(p.coefficient_shape), rng.standard_normal(M)
    if kind == "frequency":
        v = rng.uniform(-6.0, 6.0, (30, d))
        p = vexa.FrequencyPlan(rng.uniform(-0.5, 0.5, (M, d)), v, m=8)
        return p, complex_normal(rng, 30), complex_normal(rng, M)
    if kind == "sphere":
        points = np.c_[rng.uniform(0, np.pi, M), rng.uniform(-np.pi, np.pi, M)]
        p = vexa.SpherePlan(8, points)
        return p, complex_normal(rng, p.coefficient_shape), complex_normal(rng, M)
    if kind == "rotation":
        euler = np.c_[rng.uniform(-np.pi, np.pi, M), rng.uniform(0, np.pi, M),
                      rng.uniform(-np.pi, np.pi, M)]
        p = vexa.RotationPlan(4, euler)
        return p, complex_normal(rng, p.coefficient_shape), complex_normal(rng, M)
    raise AssertionError(kind)


FAMILIES = ["core", "cosine", "sine", "frequency", "sphere", "rotation"]
# Every family in each of its dimensions (the sphere and the rotation group have one).
GEOMETRIES = [(kind, d) for kind in FAMILIES[:4] for d in (1, 2, 3)] + \
    [("sphere", 2), ("rotation", 3)]


@pytest.mark.parametrize("d", [1, 2, 3])
def test_core_direct_sums_are_the_fourier_sums(rng, d):
    n_modes = (8, 6, 4)[:d]
    x = rng.uniform(-0.5, 0.5, (25, d))
    f_hat = complex_normal(rng, n_modes)
    p = vexa.Plan(n_modes, x)
    A = fourier_matrix(n_modes, x)
    assert relative(p.trafo_direct(f_hat), A @ f_hat.ravel()) < 1e-13
    f = complex_normal(rng, 25)
    assert relative(p.adjoint_direct(f).ravel(), A.conj().T @ f) < 1e-13


@pytest.mark.parametrize("kind, first, function", [("cosine", 0, np.cos), ("sine", 1, np.sin)])
@pytest.mark.parametrize("d", [1, 2, 3])
def test_real_direct_sums(rng, kind, first, function, d):
    n_modes = (8, 6, 6)[:d]
    x = rng.uniform(0.0, 0.5, (20, d))
    cls = vexa.CosinePlan if kind == "cosine" else vexa.SinePlan
    p = cls(n_modes, x, m=3)
    A = real_matrix(first, n_modes, x, function)
    f_hat = rng.standard_normal(p.coefficient_shape)
    assert relative(p.trafo_direct(f_hat), A @ f_hat.ravel()) < 1e-13
    f = rng.standard_normal(20)
    assert relative(p.adjoint_direct(f).ravel(), A.T @ f) < 1e-13


def test_frequency_direct_sums(rng):
    x = rng.uniform(-0.5, 0.5, (20, 2))
    v = rng.uniform(-9.0, 9.0, (15, 2))
    p = vexa.FrequencyPlan(x, v)
    A = np.exp(-2j * np.pi * x @ v.T)
    c = complex_normal(rng, 15)
    assert relative(p.trafo_direct(c), A @ c) < 1e-13
    f = complex_normal(rng, 20)
    assert relative(p.adjoint_direct(f), A.conj().T @ f) < 1e-13


@pytest.mark.parametrize("kind, d", GEOMETRIES)
def test_fast_matches_direct_and_adjoint_is_adjoint(rng, kind, d):
    p, f_hat, f = make_plan(kind, rng, d)
    fast, exact = p.trafo(f_hat), p.trafo_direct(f_hat)
    bound = {"core": 1e-9, "cosine": 1e-6, "sine": 1e-6, "frequency": 1e-10,
             "sphere": 1e-9, "rotation": 1e-9}[kind]
    assert relative(fast, exact) < bound
    assert relative(p.adjoint(f), p.adjoint_direct(f)) < bound
    # <A f_hat, f> = <f_hat, A^H f> for the fast pair itself.
    left = np.vdot(f, p.trafo(f_hat))
    right = np.vdot(p.adjoint(f), f_hat)
    scale = np.linalg.norm(p.trafo(f_hat)) * np.linalg.norm(f)
    assert abs(left - right) <= 1e-12 * scale


@pytest.mark.parametrize("kind", FAMILIES)
def test_batch_equals_loop_bit_for_bit(rng, kind):
    p, f_hat, f = make_plan(kind, rng)
    K = 3
    batch_hat = np.stack([f_hat * (i + 1) - i for i in range(K)])
    batch_f = np.stack([f * (i + 2) + i for i in range(K)])
    forward = p.trafo(batch_hat)
    backward = p.adjoint(batch_f)
    assert forward.shape == (K, p.shape[0])
    assert backward.shape == (K,) + p.coefficient_shape
    for i in range(K):
        assert np.array_equal(forward[i], p.trafo(batch_hat[i]))
        assert np.array_equal(backward[i], p.adjoint(batch_f[i]))
        assert np.array_equal(p.trafo_direct(batch_hat)[i], p.trafo_direct(batch_hat[i]))


@pytest.mark.parametrize("kind", FAMILIES)
def test_inputs_are_left_unchanged(rng, kind):
    p, f_hat, f = make_plan(kind, rng)
    kept_hat, kept_f = f_hat.copy(), f.copy()
    for operation, argument in [(p.trafo, f_hat), (p.adjoint, f), (p.trafo_direct, f_hat),
                                (p.adjoint_direct, f)]:
        operation(argument)
    assert np.array_equal(f_hat, kept_hat) and np.array_equal(f, kept_f)


def test_zero_copy_and_out(rng):
    x = rng.uniform(-0.5, 0.5, (30, 2))
    p = vexa.Plan((8, 8), x, m=6)
    assert np.shares_memory(p.x, x)
    f_hat = complex_normal(rng, (8, 8))
    out = np.empty(30, dtype=np.complex128)
    result = p.trafo(f_hat, out=out)
    assert result is out
    assert np.array_equal(out, p.trafo(f_hat))
    back = np.empty((2, 8, 8), dtype=np.complex128)
    assert p.adjoint(np.stack([out, out]), out=back) is back
    assert np.array_equal(back[1], p.adjoint(out))
    # Other node layouts are converted once, into an array the plan keeps.
    fortran = np.asfortranarray(x)
    q = vexa.Plan((8, 8), fortran, m=6)
    assert not np.shares_memory(q.x, fortran)
    assert np.array_equal(q.trafo(f_hat), p.trafo(f_hat))
    # Real and float32 coefficients are accepted and converted.
    assert np.allclose(p.trafo(f_hat.real.astype(np.float32)), p.trafo(f_hat.real), atol=1e-5)


def test_the_plan_reads_the_callers_nodes_until_set_points(rng):
    x = rng.uniform(-0.5, 0.5, (30, 1))
    p = vexa.Plan((16,), x, m=8)
    f_hat = complex_normal(rng, 16)
    x[:] = rng.uniform(-0.5, 0.5, (30, 1))
    p.set_points(x)
    assert relative(p.trafo(f_hat), fourier_matrix((16,), x) @ f_hat) < 1e-10
    more = rng.uniform(-0.5, 0.5, (45, 1))
    p.set_points(more)
    assert p.trafo(f_hat).shape == (45,)
    assert relative(p.trafo(f_hat), fourier_matrix((16,), more) @ f_hat) < 1e-10


def test_wrap_folds_nodes_periodically(rng):
    x = rng.uniform(-0.5, 0.5, (20, 2))
    shifted = x + rng.integers(-3, 4, x.shape)
    f_hat = complex_normal(rng, (6, 8))
    folded = vexa.Plan((6, 8), shifted, m=6, wrap=True)
    assert not np.shares_memory(folded.x, shifted)
    assert relative(folded.trafo(f_hat), vexa.Plan((6, 8), x, m=6).trafo(f_hat)) < 1e-12


def test_one_shot_forms(rng):
    x = rng.uniform(-0.5, 0.5, (20, 2))
    f_hat = complex_normal(rng, (2, 6, 4))
    A = fourier_matrix((6, 4), x)
    assert relative(vexa.trafo(x, f_hat, m=7)[1], A @ f_hat[1].ravel()) < 1e-10
    f = complex_normal(rng, 20)
    assert relative(vexa.adjoint(x, f, (6, 4), m=7).ravel(), A.conj().T @ f) < 1e-10


def test_parameters_are_reported(rng):
    x = rng.uniform(-0.5, 0.5, (10, 2))
    p = vexa.Plan((16, 12), x, m=5, n=(40, 30))
    assert (p.m, p.n, p.sigma) == (5, (40, 30), (2.5, 2.5))
    q = vexa.Plan((16, 12), x, sigma=1.5)
    assert all(n % 2 == 0 and n >= 1.5 * N for n, N in zip(q.n, (16, 12)))
    assert q.m == 8 and q.eps is None
    c = vexa.CosinePlan((16,), np.abs(x[:, :1]) / 2, m=4, sigma=2.0)
    assert c.n == (33,) and c.sigma == (2.0,)


def test_frequency_plan_bandwidth_and_copies(rng):
    x = rng.uniform(-0.5, 0.5, (20, 1))
    v = np.array([[-3.5], [0.25], [2.0]])
    p = vexa.FrequencyPlan(x, v)
    assert p.bandwidth == (8,)
    assert not np.shares_memory(p.x, x)
    c = complex_normal(rng, 3)
    assert relative(p.trafo(c), np.exp(-2j * np.pi * x @ v.T) @ c) < 1e-10
    with pytest.raises(ValueError, match="bandwidth"):
        vexa.FrequencyPlan(x, v, bandwidth=6)


@pytest.mark.parametrize("build, message", [
    (lambda x: vexa.Plan((0, 8), x), "n_modes"),
    (lambda x: vexa.Plan((8, 8, 8, 8), x), "n_modes"),
    (lambda x: vexa.Plan((8,), x), r"x: expected shape \(M, 1\)"),
    (lambda x: vexa.Plan((8, 8), x + 0.6), r"x: coordinates must lie in \[-0.5, 0.5\)"),
    (lambda x: vexa.Plan((8, 8), np.where(x > 0.3, np.nan, x)), "x: coordinates must be finite"),
    (lambda x: vexa.Plan((8, 8), x.astype(complex)), "x: expected real"),
    (lambda x: vexa.Plan((8, 8), x, m=0), "m:"),
    (lambda x: vexa.Plan((2**16, 2**16), x), "n_modes: 17179869184 entries exceed"),
    (lambda x: vexa.SpherePlan(2**14, np.c_[x[:, 0] + 1, x[:, 1]]), "N: .* exceed"),
    (lambda x: vexa.FrequencyPlan(x, [[2.0**15, 2.0**15]]), "bandwidth: .* exceed"),
    (lambda x: vexa.Plan((8, 8), x, sigma=1.0), "sigma"),
    (lambda x: vexa.Plan((8, 8), x, sigma=2, n=16), "n, sigma"),
    (lambda x: vexa.Plan((8, 8), x, n=(16, 7)), "n:"),
    (lambda x: vexa.CosinePlan((8, 8), x), r"x: coordinates must lie in \[0, 0.5\)"),
    (lambda x: vexa.CosinePlan((8, 8), np.abs(x), m=7), "n_modes, m: Polynomial degree N"),
    (lambda x: vexa.SinePlan((2,), np.abs(x[:, :1])), "n_modes, m: Polynomial degree N"),
    (lambda x: vexa.SpherePlan(4, np.c_[x[:, 0] + 4, x[:, 1]]), "theta"),
    (lambda x: vexa.RotationPlan(2, np.c_[x, -x[:, :1]]), "beta"),
    (lambda x: vexa.SpherePlan(0, np.c_[x[:, 0] + 1, x[:, 1]]), "N: expected an integer"),
    (lambda x: vexa.RotationPlan(1.5, np.c_[x + 1, x[:, :1]]), "N: expected an integer"),
    (lambda x: vexa.Plan((8, 8), x, m=1.5), "m: expected an integer cut-off"),
    (lambda x: vexa.Plan((8, 8), x, m=np.inf), "m: expected an integer cut-off"),
    (lambda x: vexa.Plan((8, 8), x, m=None, sigma="2"), "sigma: expected an oversampling"),
    (lambda x: vexa.Plan((8, 8), x, sigma=1e300), "sigma: FFT lengths"),
    (lambda x: vexa.Plan((8, 8.5), x), "n_modes: expected a tuple"),
    (lambda x: vexa.Plan((8, np.inf), x), "n_modes: expected a tuple"),
    (lambda x: vexa.CosinePlan((8, 8), np.abs(x), n=(-1, 16)), "n: expected positive"),
    (lambda x: vexa.CosinePlan((8, 8), np.abs(x), n=(16.5, 16)), "n: expected positive"),
    (lambda x: vexa.FrequencyPlan(x, [[1.0, 2.0]], sigma=None, m=[3]), "m: expected an integer"),
    (lambda x: vexa.SpherePlan(np.inf, np.c_[x[:, 0] + 1, x[:, 1]]), "N: expected an integer"),
    (lambda x: vexa.RotationPlan(2, np.c_[x + 1, x[:, :1] + 1], threshold="10"),
     "threshold: expected a positive integer"),
    (lambda x: vexa.Plan((8, 8), x, flags=-1), "flags: expected an integer in"),
    (lambda x: vexa.Plan((8, 8), x, fftw_flags=2**40), "fftw_flags: expected an integer in"),
    (lambda x: vexa.CosinePlan((8, 8), np.abs(x), flags=2**32), "flags: expected an integer"),
    (lambda x: vexa.SinePlan((8, 8), np.abs(x), fftw_flags=-3), "fftw_flags: expected"),
    (lambda x: vexa.Plan((2**31,), x[:, :1], 1e-6), "n_modes: every entry must be at most"),
    (lambda x: vexa.Plan((2**31,), x[:, :1]), "n_modes: every entry must be at most"),
    (lambda x: vexa.CosinePlan((2**31,), np.abs(x[:, :1]), 1e-6), "n_modes: every entry"),
    (lambda x: vexa.Plan((8, 8), x, period=0.0), "period: expected a positive"),
    (lambda x: vexa.Plan((8, 8), x, period=np.nan), "period: expected a positive"),
    (lambda x: vexa.Plan((8, 8), x, sign=0), "sign: expected -1 or"),
    (lambda x: vexa.Plan((8, 8), x, modeord=2), "modeord: expected 0"),
    (lambda x: vexa.Plan((8, 8), x, modeord=1, fft_order=True), "modeord, fft_order"),
    (lambda x: vexa.Plan((8, 8), np.where(x > 0.3, np.inf, x), period=2 * np.pi),
     "x: coordinates must be finite"),
    (lambda x: vexa.FrequencyPlan(10 * x, [[1.0, 2.0]], bandwidth=8), "bandwidth: only for"),
    (lambda x: vexa.FrequencyPlan(x, [[1.0, 2.0]], sign=2), "sign: expected"),
    (lambda x: vexa.SpherePlan(4, np.c_[x[:, 0] + 1, x[:, 1]], threshold=np.nan),
     "threshold: expected a positive"),
    (lambda x: vexa.SpherePlan(4, np.c_[x[:, 0] + 1, x[:, 1]], threshold=-1.0),
     "threshold: expected a positive"),
    (lambda x: vexa.RotationPlan(2, np.c_[x + 1, x[:, :1] + 1], threshold=0.5),
     "threshold: expected a positive integer"),
    (lambda x: vexa.RotationPlan(2, np.c_[x + 1, x[:, :1] + 1], 1e-6, threshold=10),
     "threshold: the tolerance init chooses its own"),
])
def test_construction_errors(rng, build, message):
    x = rng.uniform(-0.5, 0.5, (10, 2))
    with pytest.raises(ValueError, match=message):
        build(x)


@pytest.mark.parametrize("call, message", [
    (lambda p: p.trafo(np.zeros((8, 6))), r"f_hat: expected shape \(8, 8\) or \(K, 8, 8\)"),
    (lambda p: p.trafo(np.zeros(64)), "f_hat: expected shape"),
    (lambda p: p.trafo(np.array([["a"] * 8] * 8)), "f_hat: expected complex"),
    (lambda p: p.adjoint(np.zeros(9)), r"f: expected shape \(10,\)"),
    (lambda p: p.trafo(np.zeros((8, 8)), out=np.zeros(10)), "out: expected dtype complex128"),
    (lambda p: p.trafo(np.zeros((8, 8)), out=np.zeros(11, complex)), r"out: expected shape \(10,\)"),
    (lambda p: p.trafo(np.zeros((2, 8, 8)), out=np.zeros(10, complex)), r"out: expected shape \(2, 10\)"),
    (lambda p: p.trafo(np.zeros((8, 8)), out=np.zeros(20, complex)[::2]), "out: must be C-contiguous"),
    (lambda p: p.trafo(np.zeros((8, 8)), out=[0] * 10), "out: expected a numpy array"),
    (lambda p: p.set_points(np.zeros((10, 3))), "x: expected shape"),
    (lambda p: p.trafo(np.zeros((0, 8, 8))), r"f_hat: the batch is empty \(K = 0"),
    (lambda p: p.adjoint(np.zeros((0, 10))), r"f: the batch is empty \(K = 0"),
    (lambda p: p.trafo_direct(np.zeros((0, 8, 8))), "f_hat: the batch is empty"),
    (lambda p: p.adjoint_direct(np.zeros((0, 10))), "f: the batch is empty"),
])
def test_call_errors(rng, call, message):
    p = vexa.Plan((8, 8), rng.uniform(-0.5, 0.5, (10, 2)), m=4)
    with pytest.raises(ValueError, match=message):
        call(p)


def test_allocation_failure_raises_memory_error(rng):
    from vexa import _vexa

    x = rng.uniform(-0.5, 0.5, (10, 2))
    for count in (0, 3):
        _vexa._fail_allocation_after(count)
        try:
            with pytest.raises(MemoryError, match="out of memory"):
                vexa.Plan((8, 8), x, m=4)
        finally:
            _vexa._clear_allocation_failure()
    # The process carries on and plans work again.
    assert relative(vexa.Plan((8, 8), x, m=6).trafo(np.ones((8, 8))),
                    fourier_matrix((8, 8), x) @ np.ones(64)) < 1e-9


# Each plan's whole life (init, transforms, set_points that rebuild, the end
# of the Python object) returns every block the library took.
@pytest.mark.parametrize("life", [
    lambda rng: vexa.Plan((16, 12), rng.uniform(-0.5, 0.5, (40, 2)), 1e-9),
    lambda rng: vexa.Plan((15, 9), rng.uniform(-4, 4, (40, 2)), m=6, period=2 * np.pi,
                          sign=1, modeord=1),
    lambda rng: vexa.Plan((8,), np.zeros((0, 1)), 1e-6),
    lambda rng: vexa.CosinePlan((16, 11), rng.uniform(0, 0.5, (40, 2)), 1e-8),
    lambda rng: vexa.SinePlan((9,), rng.uniform(0, 0.5, 40), m=3),
    lambda rng: vexa.FrequencyPlan(rng.uniform(-9, 9, (40, 2)), rng.uniform(3, 9, (20, 2)), 1e-8),
    lambda rng: vexa.RotationPlan(3, np.c_[rng.uniform(0, 1, (30, 3))], 1e-8),
])
def test_every_block_is_returned(rng, life):
    import gc

    from vexa import _vexa

    gc.collect()  # earlier tests' plans return their blocks before the count starts
    _vexa._track_blocks(True)
    try:
        p = life(rng)
        d = len(p.coefficient_shape) if not isinstance(p, vexa.FrequencyPlan) else 1
        p.adjoint(p.trafo(np.ones(p.coefficient_shape)))
        p.adjoint_direct(p.trafo_direct(np.ones(p.coefficient_shape)))
        if hasattr(p, "set_points"):
            low = 0.0 if isinstance(p, vexa.CosinePlan) else -0.5
            for M in (40, 25):
                p.set_points(rng.uniform(low, 0.5, (M, d)))
                p.adjoint(p.trafo_direct(np.ones(p.coefficient_shape)))
        assert _vexa._live_blocks() > 0  # the live plan holds its blocks
        # Without reference cycles the last reference frees them, no collection.
        del p
    finally:
        live = _vexa._track_blocks(False)
    assert live == 0


@pytest.mark.parametrize("d, n_modes", [(1, (64,)), (2, (32, 24)), (3, (12, 10, 8))])
@pytest.mark.parametrize("eps", [1e-3, 1e-6, 1e-9, 1e-12])
def test_eps_is_reached(rng, d, n_modes, eps):
    x = rng.uniform(-0.5, 0.5, (300, d))
    p = vexa.Plan(n_modes, x, eps)
    assert p.eps == eps
    f_hat = complex_normal(rng, n_modes)
    f = complex_normal(rng, 300)
    assert relative(p.trafo(f_hat), p.trafo_direct(f_hat)) <= eps
    assert relative(p.adjoint(f), p.adjoint_direct(f)) <= eps
    # The one-shot forms take the same eps.
    assert relative(vexa.trafo(x, f_hat, eps=eps), p.trafo_direct(f_hat)) <= eps


# A new number of nodes on a tolerance plan is a new plan for the same eps
# (the parameters of the old one, on the Kaiser-Bessel window, lose digits).
@pytest.mark.parametrize("kind, d, eps", [("core", 1, 1e-10), ("core", 1, 1e-6),
                                          ("core", 3, 1e-8), ("cosine", 1, 1e-10),
                                          ("cosine", 2, 1e-8), ("sine", 1, 1e-10),
                                          ("sine", 2, 1e-8)])
def test_set_points_with_a_new_count_keeps_eps(rng, kind, d, eps):
    if kind == "core":
        n_modes, low, make, data = (64, 16, 12)[:d], -0.5, vexa.Plan, complex_normal
    else:
        n_modes, low, data = (32, 16)[:d], 0.0, lambda rng, shape: rng.standard_normal(shape)
        make = vexa.CosinePlan if kind == "cosine" else vexa.SinePlan
    p = make(n_modes, rng.uniform(low, 0.5, (300, d)), eps)
    for M in (300, 451, 120):
        p.set_points(rng.uniform(low, 0.5, (M, d)))
        assert p.eps == eps and p.shape[0] == M
        f_hat, f = data(rng, p.coefficient_shape), data(rng, M)
        assert relative(p.trafo(f_hat), p.trafo_direct(f_hat)) <= eps
        assert relative(p.adjoint(f), p.adjoint_direct(f)) <= eps


# A tolerance plan asks the library for its grid, which the library picks
# (between 1.25 and 3 times the bandwidth) and refuses when none fits an int;
# refused before it is only what even the smallest grid cannot hold. The
# library's first allocation is made to fail, so nothing large is allocated.
@pytest.mark.parametrize("make, outcome", [
    # 3-d frequencies beyond 100 (the largest grid would not fit).
    (lambda x: vexa.FrequencyPlan(x - 0.5, [[105.0, -104.0, 103.0], [-100.0, 101.0, -10.0]],
                                  1e-6), MemoryError),
    (lambda x: vexa.FrequencyPlan(x - 0.5, [[1e5, 0.0, 0.0], [0.0, 1e5, 1e5]], 1e-6),
     "bandwidth: .* exceed"),
    (lambda x: vexa.CosinePlan((800,) * 3, x / 2, 1e-6), MemoryError),
    (lambda x: vexa.SinePlan((800,) * 3, x / 2, 1e-6), MemoryError),
    (lambda x: vexa.CosinePlan((900,) * 3, x / 2, 1e-6), "eps: refused by the library"),
    (lambda x: vexa.SinePlan((1400,) * 3, x / 2, 1e-6), "n_modes: .* exceed"),
    (lambda x: vexa.Plan((512,) * 3, x - 0.5, 1e-6), MemoryError),
    (lambda x: vexa.Plan((1024,) * 3, x - 0.5, 1e-6), "eps: no parameters for n_modes"),
])
def test_tolerance_plans_ask_the_library_for_the_grid(rng, make, outcome):
    from vexa import _vexa

    x = rng.uniform(0.0, 1.0, (10, 3))
    expected = (MemoryError, {}) if outcome is MemoryError else (ValueError, {"match": outcome})
    _vexa._fail_allocation_after(0)
    try:
        with pytest.raises(expected[0], **expected[1]):
            make(x)
    finally:
        _vexa._clear_allocation_failure()


def test_eps_chooses_cheaper_plans_for_looser_accuracy(rng):
    x = rng.uniform(-0.5, 0.5, (200, 2))
    loose, tight = vexa.Plan((32, 32), x, 1e-4), vexa.Plan((32, 32), x, 1e-12)
    assert loose.m < tight.m


def test_eps_below_the_floor_warns_and_takes_the_most_accurate_plan(rng):
    x = rng.uniform(-0.5, 0.5, (100, 1))
    with pytest.warns(RuntimeWarning, match="below the reachable accuracy"):
        p = vexa.Plan((32,), x, 1e-18)
    f_hat = complex_normal(rng, 32)
    assert relative(p.trafo(f_hat), p.trafo_direct(f_hat)) < 1e-13


@pytest.mark.parametrize("arguments, message", [
    (dict(eps=0.0), "eps: expected a positive"),
    (dict(eps=float("inf")), "eps: expected a positive"),
    (dict(eps=1e-6, m=4), "eps: give eps"),
    (dict(eps=1e-6, sigma=2.0), "eps: give eps"),
    (dict(eps=(1e-6,)), "eps: expected a positive accuracy"),
    (dict(eps="1e-6"), "eps: expected a positive accuracy"),
])
def test_eps_errors(rng, arguments, message):
    with pytest.raises(ValueError, match=message):
        vexa.Plan((8, 8), rng.uniform(-0.5, 0.5, (10, 2)), **arguments)


def family_plan(kind, rng, d, eps):
    """A plan of `kind` for accuracy eps with matching random data."""
    M = 200
    if kind in ("cosine", "sine"):
        n_modes = (32, 16, 12)[:d]
        cls = vexa.CosinePlan if kind == "cosine" else vexa.SinePlan
        p = cls(n_modes, rng.uniform(0.0, 0.5, (M, d)), eps)
        return p, rng.standard_normal(p.coefficient_shape), rng.standard_normal(M)
    if kind == "frequency":
        v = rng.uniform(-10.0, 10.0, (150, d))
        p = vexa.FrequencyPlan(rng.uniform(-0.5, 0.5, (M, d)), v, eps)
        return p, complex_normal(rng, 150), complex_normal(rng, M)
    if kind == "sphere":
        points = np.c_[np.arccos(rng.uniform(-1, 1, M)), rng.uniform(-np.pi, np.pi, M)]
        p = vexa.SpherePlan(12, points, eps)
    else:
        euler = np.c_[rng.uniform(-np.pi, np.pi, M), np.arccos(rng.uniform(-1, 1, M)),
                      rng.uniform(-np.pi, np.pi, M)]
        p = vexa.RotationPlan(5, euler, eps)
    return p, complex_normal(rng, p.coefficient_shape), complex_normal(rng, M)


@pytest.mark.parametrize("kind, d", [("cosine", 1), ("cosine", 2), ("cosine", 3), ("sine", 1),
                                     ("sine", 2), ("sine", 3), ("frequency", 1), ("frequency", 2),
                                     ("sphere", 2), ("rotation", 3)])
@pytest.mark.parametrize("eps", [1e-4, 1e-8, 1e-12])
def test_eps_is_reached_by_every_family(rng, kind, d, eps):
    p, f_hat, f = family_plan(kind, rng, d, eps)
    assert p.eps == eps
    assert relative(p.trafo(f_hat), p.trafo_direct(f_hat)) <= eps
    assert relative(p.adjoint(f), p.adjoint_direct(f)) <= eps


def test_families_take_a_smaller_cut_off_for_a_looser_eps(rng):
    loose, tight = family_plan("sphere", rng, 2, 1e-3)[0], family_plan("sphere", rng, 2, 1e-13)[0]
    assert loose.m < tight.m
    loose, tight = family_plan("cosine", rng, 1, 1e-3)[0], family_plan("cosine", rng, 1, 1e-13)[0]
    assert loose.m < tight.m
    loose, tight = family_plan("frequency", rng, 2, 1e-3)[0], family_plan("frequency", rng, 2,
                                                                         1e-13)[0]
    assert loose.m < tight.m


@pytest.mark.parametrize("kind, d", [("cosine", 2), ("frequency", 1), ("sphere", 2),
                                     ("rotation", 3)])
def test_families_below_the_floor_warn_and_take_the_most_accurate_plan(rng, kind, d):
    with pytest.warns(RuntimeWarning, match="below the reachable accuracy"):
        p, f_hat, _ = family_plan(kind, rng, d, 1e-19)
    assert relative(p.trafo(f_hat), p.trafo_direct(f_hat)) < 1e-12
