"""Reference sums written out term by term with numpy, independent of the
library, and random data for the tests."""
import math

import numpy as np
import pytest


@pytest.fixture
def rng():
    return np.random.default_rng(20)


def complex_normal(rng, shape):
    return rng.standard_normal(shape) + 1j * rng.standard_normal(shape)


def centred_frequencies(n_modes):
    """(N_total, d) frequencies of a centred coefficient array, row-major."""
    axes = [np.arange(-N // 2, N // 2) for N in n_modes]
    return np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, len(n_modes))


def fourier_matrix(n_modes, x):
    """A[j, k] = exp(-2 pi i k . x_j), k over the centred box."""
    return np.exp(-2j * np.pi * x.reshape(len(x), -1) @ centred_frequencies(n_modes).T)


def real_matrix(first, n_modes, x, kind):
    """A[j, k] = prod_t cos or sin (2 pi k_t x_jt), k_t = first .. N_t - 1."""
    x = x.reshape(len(x), -1)
    axes = [np.arange(first, N) for N in n_modes]
    k = np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, len(n_modes))
    return np.prod(kind(2 * np.pi * x[:, None, :] * k[None, :, :]), axis=2)


def wigner_d(l, mp, m, beta):
    """Wigner's small d-function d^l_{mp m}(beta) from its explicit sum."""
    total = 0.0
    f = math.factorial
    for s in range(max(0, m - mp), min(l + m, l - mp) + 1):
        total += ((-1) ** (mp - m + s) * np.cos(beta / 2) ** (2 * l + m - mp - 2 * s)
                  * np.sin(beta / 2) ** (mp - m + 2 * s)
                  / (f(l + m - s) * f(s) * f(mp - m + s) * f(l - mp - s)))
    return math.sqrt(f(l + mp) * f(l - mp) * f(l + m) * f(l - m)) * total


def relative(a, b):
    return np.linalg.norm(np.ravel(a - b)) / np.linalg.norm(np.ravel(b))


def unit_vectors(rng, count):
    p = rng.standard_normal((count, 3))
    return p / np.linalg.norm(p, axis=1)[:, None]
