"""The sphere and rotation-group plans against sums written out with scipy's
spherical harmonics and Wigner's formula."""
import numpy as np
import pytest
from scipy.special import sph_harm

import vexa
from conftest import complex_normal, relative, wigner_d


def sphere_matrix(N, theta, phi):
    """A[j, (k, n)] = Y_k^n(theta_j, phi_j), columns in the (N+1, 2N+1) order."""
    A = np.zeros((len(theta), N + 1, 2 * N + 1), dtype=complex)
    for k in range(N + 1):
        for n in range(-k, k + 1):
            A[:, k, n + N] = sph_harm(n, k, phi, theta)
    return A.reshape(len(theta), -1)


# Bandwidths on the direct path (N <= 4) and on the fast path, with points
# at both poles and longitudes outside [-pi, pi).
@pytest.mark.parametrize("N", [1, 3, 9])
def test_sphere_against_scipy_harmonics(rng, N):
    theta = np.r_[0.0, np.pi, rng.uniform(0, np.pi, 30)]
    phi = np.r_[1.0, -2.0, rng.uniform(-3 * np.pi, 3 * np.pi, 30)]
    p = vexa.SpherePlan(N, np.c_[theta, phi])
    A = sphere_matrix(N, theta, phi)
    alm = complex_normal(rng, (N + 1, 2 * N + 1))
    k, n = np.meshgrid(np.arange(N + 1), np.arange(-N, N + 1), indexing="ij")
    alm[np.abs(n) > k] = 0.0
    exact = A @ alm.ravel()
    assert relative(p.trafo_direct(alm), exact) < 1e-12
    assert relative(p.trafo(alm), exact) < 1e-10
    f = complex_normal(rng, len(theta))
    back = A.conj().T @ f
    for result in (p.adjoint(f), p.adjoint_direct(f)):
        assert relative(result.ravel(), back) < 1e-10
        assert np.all(result[np.abs(n) > k] == 0)


def test_sphere_ignores_entries_without_a_harmonic(rng):
    p = vexa.SpherePlan(5, np.c_[rng.uniform(0, np.pi, 10), rng.uniform(0, 6, 10)])
    alm = complex_normal(rng, (6, 11))
    padded = alm.copy()
    padded[0, 0] = padded[2, 10] = 1e3
    clean = alm.copy()
    k, n = np.meshgrid(np.arange(6), np.arange(-5, 6), indexing="ij")
    clean[np.abs(n) > k] = 0
    assert np.array_equal(p.trafo(padded), p.trafo(clean))


def rotation_matrix(N, euler):
    A = np.zeros((len(euler), N + 1, 2 * N + 1, 2 * N + 1), dtype=complex)
    alpha, beta, gamma = euler.T
    for l in range(N + 1):
        for k in range(-l, l + 1):
            for m in range(-l, l + 1):
                d = np.array([wigner_d(l, m, k, b) for b in beta])
                A[:, l, k + N, m + N] = np.exp(-1j * m * alpha) * d * np.exp(-1j * k * gamma)
    return A.reshape(len(euler), -1)


@pytest.mark.parametrize("N, threshold", [(0, None), (1, None), (4, None), (6, 10), (6, 10**5)])
def test_rotations_against_wigner_formula(rng, N, threshold):
    M = 25
    euler = np.c_[rng.uniform(-4, 4, M), rng.uniform(0, np.pi, M), rng.uniform(-4, 4, M)]
    euler[0] = (0.3, np.pi, -0.2)  # beta = pi is in range
    p = vexa.RotationPlan(N, euler, threshold=threshold)
    assert p.threshold == (1000 if threshold is None else threshold)
    A = rotation_matrix(N, euler)
    c = complex_normal(rng, p.coefficient_shape)
    exact = A @ c.ravel()
    mask = A.any(axis=0)  # entries with max(|k|, |m|) > l multiply nothing
    assert relative(p.trafo_direct(c), exact) < 1e-12
    assert relative(p.trafo(c), exact) < 1e-9
    f = complex_normal(rng, M)
    back = A.conj().T @ f
    assert relative(p.adjoint(f).ravel(), back) < 1e-9
    assert np.all(p.adjoint_direct(f).ravel()[~mask] == 0)


def test_rotation_convention_of_one_coefficient():
    # c(1, k=0, m=1) = 1 alone gives exp(-i alpha) d^1_{1 0}(beta) = -exp(-i alpha) sin(beta)/sqrt 2.
    euler = np.array([[0.4, 1.1, -2.0], [-1.0, 0.2, 3.0]])
    p = vexa.RotationPlan(1, euler)
    c = np.zeros(p.coefficient_shape, dtype=complex)
    c[1, 0 + 1, 1 + 1] = 1.0
    expected = -np.exp(-1j * euler[:, 0]) * np.sin(euler[:, 1]) / np.sqrt(2)
    assert np.allclose(p.trafo_direct(c), expected, atol=1e-14)
    assert np.allclose(p.trafo(c), expected, atol=1e-10)


def test_a_lower_threshold_reaches_a_lower_floor(rng):
    # At N = 256 the default threshold's floor is a few 1e-12; 100 reaches
    # below 5e-13. The process keeps the lowest threshold asked for.
    N, M = 256, 60
    points = np.c_[np.arccos(rng.uniform(-1, 1, M)), rng.uniform(-np.pi, np.pi, M)]
    # A plan made before the precomputation is rebuilt at a lower threshold
    # keeps working on the new one.
    before = vexa.SpherePlan(9, points)
    small = complex_normal(rng, before.coefficient_shape)
    threshold = min(100.0, vexa.sphere_threshold() / 2)
    p = vexa.SpherePlan(N, points, 5e-13, threshold=threshold)
    assert vexa.sphere_threshold() == threshold
    alm = complex_normal(rng, p.coefficient_shape)
    assert relative(p.trafo(alm), p.trafo_direct(alm)) <= 5e-13
    f = complex_normal(rng, M)
    assert relative(p.adjoint(f), p.adjoint_direct(f)) <= 5e-13
    assert relative(before.trafo(small), before.trafo_direct(small)) < 1e-10
    vexa.SpherePlan(8, points, threshold=1000)
    assert vexa.sphere_threshold() == threshold
    assert relative(p.trafo(alm), p.trafo_direct(alm)) <= 5e-13


def test_plans_for_an_accuracy_make_the_shared_tables_at_their_first_exact_sum():
    # In a fresh interpreter: no plan made the shared precomputation before.
    import subprocess
    import sys
    script = """
import numpy as np, vexa
rng = np.random.default_rng(4)
pts = np.c_[rng.uniform(0, np.pi, 300), rng.uniform(0, 2 * np.pi, 300)]
for N, eps in ((64, 1e-10), (3, 1e-8)):
    p = vexa.SpherePlan(N, pts, eps)
    c = rng.standard_normal(p.coefficient_shape) + 1j * rng.standard_normal(p.coefficient_shape)
    f, exact = p.trafo(c), p.trafo_direct(c)
    assert np.linalg.norm(f - exact) <= eps * np.linalg.norm(exact), N
    g = rng.standard_normal(300) + 0j
    a, exact = p.adjoint(g), p.adjoint_direct(g)
    assert np.linalg.norm(a - exact) <= eps * np.linalg.norm(exact), N
"""
    subprocess.run([sys.executable, "-c", script], check=True)
