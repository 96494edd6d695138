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
    return mode_frequencies(n_modes, fft_order=False)


def mode_frequencies(n_modes, fft_order):
    """(N_total, d) frequencies of a coefficient array, row-major: along each
    axis -(N//2) ... (N-1)//2 centred, or 0 ... (N-1)//2, -(N//2) ... -1 in
    FFT order."""
    axes = [np.arange(-(N // 2), (N - 1) // 2 + 1) for N in n_modes]
    if fft_order:
        axes = [np.fft.ifftshift(k) for k in axes]
    return np.stack(np.meshgrid(*axes, indexing="ij"), axis=-1).reshape(-1, len(n_modes))


def fourier_matrix(n_modes, x, period=1.0, sign=-1, fft_order=False):
    """A[j, k] = exp(sign 2 pi i k . x_j / period), k over the coefficient array
    (centred, or in FFT order)."""
    k = mode_frequencies(n_modes, fft_order)
    return np.exp(sign * 2j * np.pi * (x.reshape(len(x), -1) @ k.T) / period)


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
