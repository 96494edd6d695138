"""Plans on the sphere and on the rotation group."""
import numpy as np

from . import _vexa
from ._base import _Transform, as_float_array, check_size, integer, real, thread_count
from ._parameters import build_for_eps, check_eps

_TWO_PI = 2.0 * np.pi
# The stabilisation threshold of the rotation group's polynomial transforms
# when none is given (the library's own default).
_DEFAULT_THRESHOLD = 1000


def _bandwidth(N, least):
    return integer("N", N, least, what=f"an integer bandwidth >= {least}")


def _threshold(threshold):
    if threshold is None:
        return 0.0
    value = real("threshold", threshold, "a positive number")
    if not (np.isfinite(value) and value > 0.0):
        raise ValueError(f"threshold: expected a positive number, got {threshold!r}")
    return value


def sphere_threshold():
    """The stabilisation threshold of the spherical precomputation that the
    process's spherical plans share (see vexa.SpherePlan)."""
    return _vexa.sphere_threshold()


def _cutoff(eps, m):
    if eps is not None:
        check_eps(eps, m)
        return 0
    if m is None:
        return 6
    return integer("m", m, 1, 20, "an integer cut-off in 1..20")


class SpherePlan(_Transform):
    """Spherical harmonic expansions at arbitrary points of the sphere.

    points has shape (M, 2): colatitude theta in [0, pi] and longitude phi
    (radians, any real; it is used modulo 2 pi). For coefficients alm of
    shape (N+1, 2N+1) (bandwidth N >= 1), alm[k, n + N] the coefficient of
    degree k and order n:

        trafo:    f_j = sum_{k=0}^{N} sum_{n=-k}^{k} alm[k, n+N] Y_k^n(theta_j, phi_j)
        adjoint:  alm[k, n+N] = sum_j f_j conj(Y_k^n(theta_j, phi_j))

    Y_k^n are the orthonormal spherical harmonics with the Condon-Shortley
    phase, scipy.special.sph_harm(n, k, phi, theta). Entries with |n| > k are
    ignored by trafo and set to 0 by the adjoint. Batches: (K, N+1, 2N+1)
    <-> (K, M). eps asks for a relative l2 error and the library picks the
    cut-off m of the inner 2-d transform; or give m (default 6, about 1e-12).

    threshold: the stabilisation threshold of the polynomial transforms,
    shared by every spherical plan of the process (default 1000). The
    rounding floor of the fast transform grows with N and falls with the
    threshold (about 2e-12 to 3e-12 from N = 128 on at 1000, 3e-13 at
    N = 256 at 100); a lower threshold costs precomputation time and memory.
    The process keeps the lowest threshold any plan asked for, so no plan
    loses accuracy to a later one; vexa.sphere_threshold() tells the current
    one. An eps plan is chosen for the threshold present when it is made.

    Memory: coefficients pass through the library's own layout, so they are
    copied on the way in and out; the points are converted once.
    """

    def __init__(self, N, points, eps=None, *, m=None, threshold=None, nthreads=None):
        self._threads = thread_count(nthreads)
        # The library's adjoint sums of bandwidth 0 are not right yet.
        N = _bandwidth(N, 1)
        threshold = _threshold(threshold)
        points = as_float_array("points", points)
        if points.ndim != 2 or points.shape[1] != 2:
            raise ValueError(f"points: expected shape (M, 2) (theta, phi), got {points.shape}")
        theta, phi = points[:, 0], points[:, 1]
        if not np.isfinite(points).all():
            raise ValueError("points: coordinates must be finite")
        if not ((theta >= 0.0) & (theta <= np.pi)).all():
            raise ValueError("points: colatitude theta must lie in [0, pi]")
        check_size("N", (4 * N) ** 2)
        x = np.empty((points.shape[0], 2))
        x[:, 0] = np.mod(phi / _TWO_PI + 0.5, 1.0) - 0.5
        x[x[:, 0] >= 0.5, 0] = -0.5
        x[:, 1] = theta / _TWO_PI
        self._eps = None if eps is None else check_eps(eps)
        cut = _cutoff(eps, m)
        if eps is None:
            impl = _vexa.SpherePlan(N, x, cut, 0.0, threshold)
        else:
            impl = build_for_eps(lambda e: _vexa.SpherePlan(N, x, cut, e, threshold), eps)
        self._impl = self._threaded(impl)
        self._N = N
        self._points = points
        self._shape = (N + 1, 2 * N + 1)
        self._samples = points.shape[0]
        # Library entry (k, n) sits at (2N+2)(N+1-n) + N+1+k; its harmonics
        # lack the Condon-Shortley phase, which is (-1)^n for n > 0.
        k, n = np.meshgrid(np.arange(N + 1), np.arange(-N, N + 1), indexing="ij")
        valid = np.abs(n) <= k
        self._user_index = np.flatnonzero(valid.ravel())
        self._library_index = ((2 * N + 2) * (N + 1 - n) + N + 1 + k)[valid]
        self._phase = np.where((n > 0) & (n % 2 == 1), -1.0, 1.0)[valid]
        self._library_size = (2 * N + 2) ** 2

    def _to_library(self, coefficients):
        rows = coefficients.shape[0]
        buffer = np.zeros((rows, self._library_size), dtype=np.complex128)
        buffer[:, self._library_index] = \
            coefficients.reshape(rows, -1)[:, self._user_index] * self._phase
        return buffer

    def _library_out(self, out):
        return np.empty((out.shape[0], self._library_size), dtype=np.complex128)

    def _from_library(self, buffer, out):
        flat = out.reshape(out.shape[0], -1)
        flat[...] = 0.0
        flat[:, self._user_index] = buffer[:, self._library_index] * self._phase

    @property
    def N(self):
        return self._N

    @property
    def points(self):
        return self._points


class RotationPlan(_Transform):
    """Wigner D-function expansions at arbitrary rotations (SO(3) transform).

    euler has shape (M, 3): z-y-z Euler angles (alpha, beta, gamma) in
    radians of the rotation R_z(alpha) R_y(beta) R_z(gamma); alpha and gamma
    are used modulo 2 pi, beta must lie in [0, pi]. For coefficients c of
    shape (N+1, 2N+1, 2N+1), c[l, k+N, m+N] the coefficient of D^l_{m k}:

        trafo:    f_j = sum_l sum_{|k|,|m| <= l} c[l, k+N, m+N] D^l_{m k}(R_j)
        adjoint:  c[l, k+N, m+N] = sum_j f_j conj(D^l_{m k}(R_j))

        D^l_{m k}(alpha, beta, gamma) = exp(-i m alpha) d^l_{m k}(beta) exp(-i k gamma)

    with Wigner's small d-function d^l_{m k} (d^1_{1 0}(beta) = -sin(beta)/sqrt 2),
    not normalised. Entries with max(|k|, |m|) > l are ignored by trafo and
    0 after the adjoint. Batches (K, ...) <-> (K, M). eps asks for a
    relative l2 error and the library picks the cut-off and FFT length of
    the inner 3-d transform; or give its cut-off m (default 6) and the
    stabilisation threshold of its polynomial transforms (an integer,
    default 1000; p.threshold tells), which the tolerance init fixes itself.

    Memory: coefficients pass through the library's layout (copied in and
    out); the angles are converted once.
    """

    def __init__(self, N, euler, eps=None, *, m=None, threshold=None, nthreads=None):
        self._threads = thread_count(nthreads)
        N = _bandwidth(N, 0)
        if threshold is not None and eps is not None:
            raise ValueError("threshold: the tolerance init chooses its own; give m instead "
                             "of eps")
        if threshold is None:
            threshold = _DEFAULT_THRESHOLD
        else:
            threshold = integer("threshold", threshold, 1, what="a positive integer")
        euler = as_float_array("euler", euler)
        if euler.ndim != 2 or euler.shape[1] != 3:
            raise ValueError(f"euler: expected shape (M, 3) (alpha, beta, gamma), got "
                             f"{euler.shape}")
        if not np.isfinite(euler).all():
            raise ValueError("euler: angles must be finite")
        beta = euler[:, 1]
        if not ((beta >= 0.0) & (beta <= np.pi)).all():
            raise ValueError("euler: beta must lie in [0, pi]")
        check_size("N", (8 * max(N, 1)) ** 3)
        x = np.empty_like(euler)
        for column in (0, 2):
            x[:, column] = np.mod(euler[:, column] + np.pi, _TWO_PI) - np.pi
            x[x[:, column] >= np.pi, column] = -np.pi
        # beta = pi is the same rotation as beta = -pi, which is in range.
        x[:, 1] = np.where(beta >= np.pi, -np.pi, beta)
        self._eps = None if eps is None else check_eps(eps)
        cut = _cutoff(eps, m)
        if eps is None:
            impl = _vexa.RotationPlan(N, x, cut, False, 0.0, threshold)
        else:
            impl = build_for_eps(lambda e: _vexa.RotationPlan(N, x, cut, False, e, threshold), eps)
        self._impl = self._threaded(impl)
        self._threshold = threshold
        self._x = x
        self._exact_impl = None
        self._N = N
        self._euler = euler
        self._shape = (N + 1, 2 * N + 1, 2 * N + 1)
        self._samples = euler.shape[0]
        # Library order: k outer, m middle, l = max(|k|, |m|) .. N inner.
        index = []
        for k in range(-N, N + 1):
            for mm in range(-N, N + 1):
                for l in range(max(abs(k), abs(mm)), N + 1):
                    index.append((l * (2 * N + 1) + k + N) * (2 * N + 1) + mm + N)
        self._user_index = np.asarray(index, dtype=np.intp)
        self._library_size = len(index)

    def _direct(self):
        if self._exact_impl is None:
            self._exact_impl = _vexa.RotationPlan(self._N, self._x, 6, True, 0.0,
                                                  self._threshold)
        return self._exact_impl

    def _to_library(self, coefficients):
        rows = coefficients.shape[0]
        return np.ascontiguousarray(coefficients.reshape(rows, -1)[:, self._user_index])

    def _library_out(self, out):
        return np.empty((out.shape[0], self._library_size), dtype=np.complex128)

    def _from_library(self, buffer, out):
        flat = out.reshape(out.shape[0], -1)
        flat[...] = 0.0
        flat[:, self._user_index] = buffer

    @property
    def N(self):
        return self._N

    @property
    def euler(self):
        return self._euler

    @property
    def threshold(self):
        """Stabilisation threshold of the plan's polynomial transforms."""
        return self._impl.threshold
