"""Plans on boxes of integer frequencies and on arbitrary frequencies."""
import numpy as np

from . import _vexa
from ._base import (_Transform, as_float_array, as_nodes, check_range, check_size,
                    even_lengths, fft_friendly, modes_tuple)
from ._parameters import build_for_eps, check_eps, choose_parameters

_DEFAULT_FLAGS = _vexa.PRE_PHI_HUT | _vexa.PRE_PSI | _vexa.OUT_OF_PLACE_FFT | \
    _vexa.CREATE_FFT_PLAN
_FFTW_FLAGS = _vexa.FFTW_ESTIMATE | _vexa.FFTW_DESTROY_INPUT


def _next_power_of_2(N):
    return 1 << max(0, int(N - 1).bit_length())


def _check_m(m):
    if isinstance(m, bool) or int(m) != m or not 1 <= int(m) <= 20:
        raise ValueError(f"m: expected an integer cut-off in 1..20, got {m!r}")
    return int(m)


class Plan(_Transform):
    """Non-uniform discrete Fourier transform in d = 1, 2 or 3 dimensions.

    For coefficients f_hat of shape n_modes = (N_0, ..., N_{d-1}) (even) and M
    nodes x_j in [-1/2, 1/2)^d (x has shape (M, d), or (M,) for d = 1):

        trafo:    f_j     = sum_k f_hat[k] exp(-2 pi i k . x_j)
        adjoint:  f_hat_k = sum_j f_j      exp(+2 pi i k . x_j)

    with k_t = -N_t/2 ... N_t/2 - 1; f_hat is centred: index 0 along axis t
    holds k_t = -N_t/2. The adjoint is the conjugate transpose, not the
    inverse (see vexa.solve). Inputs may carry a leading batch axis K:
    f_hat (K, *n_modes) -> f (K, M), and back; one plan serves the batch.

    Accuracy: eps asks for a relative l2 error (of random data); the plan
    then takes the cut-off and FFT lengths predicted to reach it fastest.
    Or give the window cut-off m (default 8) and the oversampling sigma (or
    the FFT lengths n, default 2 * next_power_of_2(N_t)). The chosen values
    are p.m, p.sigma, p.n. A plan for a reachable eps is vexa_init_eps's
    (its own window; see the C header); below the reachable floor it takes
    the most accurate Kaiser-Bessel parameters with a RuntimeWarning.

    Memory: a float64 C-contiguous x is used in place (not copied) and kept
    alive by the plan, so changing it afterwards requires set_points(x).
    complex128 C-contiguous inputs are read in place and out= arrays are
    written in place; other inputs are converted once per call.
    Nodes outside [-1/2, 1/2) raise ValueError unless wrap=True, which folds
    them periodically into a private copy.
    """

    def __init__(self, n_modes, x, eps=None, *, m=None, sigma=None, n=None, flags=None,
                 fftw_flags=None, wrap=False):
        self._shape = modes_tuple(n_modes)
        d = len(self._shape)
        self._wrap = bool(wrap)
        nodes = self._nodes(x, d)
        if n is not None and sigma is not None:
            raise ValueError("n, sigma: give one of them, not both")
        self._eps = None if eps is None else float(eps)
        if flags is None:
            flags = _DEFAULT_FLAGS | (_vexa.SORT_NODES if d > 1 else 0)
            # A tolerance plan evaluates its window at every run, faster and
            # lighter than the table.
            if eps is not None:
                flags &= ~_vexa.PRE_PSI
        m, n = self._parameters(eps, m, sigma, n, nodes.shape[0], flags)
        check_size("n_modes", int(np.prod(n, dtype=object)))
        # A reachable eps goes to the library's tolerance init (its own
        # window, chosen m and n); below the floor the most accurate
        # Kaiser-Bessel parameters stand, with the warning already given.
        tolerance = 0.0
        if eps is not None:
            code = _vexa.choose_parameters(list(self._shape), int(nodes.shape[0]), self._eps,
                                           int(flags))[0]
            tolerance = self._eps if code == _vexa.EPS_REACHED else 0.0
        self._impl = _vexa.CorePlan(list(self._shape), nodes, list(n), m, int(flags),
                                    _FFTW_FLAGS if fftw_flags is None else int(fftw_flags),
                                    tolerance)
        self._x = nodes
        self._samples = nodes.shape[0]
        self._flags = flags
        self._fftw_flags = fftw_flags

    def _nodes(self, x, d):
        nodes = as_nodes("x", x, d)
        folded = check_range("x", nodes, -0.5, 0.5, self._wrap)
        return np.ascontiguousarray(folded)

    def _parameters(self, eps, m, sigma, n, M, flags):
        shape = self._shape
        if eps is not None:
            if m is not None or sigma is not None or n is not None:
                raise ValueError("eps: give eps, or m with sigma/n, not both")
            return choose_parameters(shape, eps, M, flags)
        m = 8 if m is None else _check_m(m)
        if n is not None:
            n = even_lengths("n", n, len(shape))
            for N, length in zip(shape, n):
                if length <= N or length % 2:
                    raise ValueError(f"n: FFT lengths must be even and exceed n_modes, got {n}")
        elif sigma is not None:
            sigma = float(sigma)
            if not sigma > 1.0:
                raise ValueError(f"sigma: oversampling must exceed 1, got {sigma}")
            n = tuple(fft_friendly(sigma * N) for N in shape)
        else:
            n = tuple(2 * _next_power_of_2(N) for N in shape)
        return m, n

    @property
    def x(self):
        """The nodes the plan reads, (M, d)."""
        return self._x

    @property
    def n(self):
        """Oversampled FFT lengths."""
        return tuple(self._impl.n)

    @property
    def sigma(self):
        """Oversampling factors n_t / N_t."""
        return tuple(self._impl.sigma)

    @property
    def n_modes(self):
        return self._shape

    def set_points(self, x):
        """New nodes for the same plan; the window tables are computed again."""
        nodes = self._nodes(x, len(self._shape))
        if nodes.shape[0] == self._samples:
            self._impl.set_points(nodes)
        else:
            self._impl = type(self._impl)(list(self._shape), nodes, list(self.n), self.m,
                                          int(self._flags),
                                          _FFTW_FLAGS if self._fftw_flags is None
                                          else int(self._fftw_flags), 0.0)
            self._samples = nodes.shape[0]
        self._x = nodes


class CosinePlan(Plan):
    """Non-uniform cosine transform: real coefficients and samples.

    For n_modes = (N_0, ..., N_{d-1}) (even, N_t > m + 1) and nodes x_j in
    [0, 1/2)^d, x of shape (M, d):

        trafo:    f_j     = sum_k f_hat[k] prod_t cos(2 pi k_t x_{j,t}),  0 <= k_t < N_t
        adjoint:  f_hat_k = sum_j f_j      prod_t cos(2 pi k_t x_{j,t})

    f_hat has shape n_modes, index k_t = frequency k_t. Arrays are float64;
    batches, memory and parameters as for vexa.Plan (sigma_t = (n_t - 1)/N_t).
    """

    _dtype = np.float64
    _odd = False
    _lib = "CosinePlan"

    def __init__(self, n_modes, x, eps=None, *, m=None, sigma=None, n=None, flags=None,
                 fftw_flags=None):
        self._modes = modes_tuple(n_modes)
        self._shape = self._coefficient_shape(self._modes)
        d = len(self._modes)
        nodes = self._nodes(x, d)
        if n is not None and sigma is not None:
            raise ValueError("n, sigma: give one of them, not both")
        self._eps = None if eps is None else check_eps(eps, m, sigma, n)
        if eps is not None:
            m, n = 1, (0,) * d
        else:
            m = max(1, min(8, min(self._modes) - 2)) if m is None else _check_m(m)
            if n is not None:
                n = even_lengths("n", n, d)
            elif sigma is not None:
                if not float(sigma) > 1.0:
                    raise ValueError(f"sigma: oversampling must exceed 1, got {sigma}")
                n = tuple(self._length_for(float(sigma), N) for N in self._modes)
            else:
                n = tuple(self._default_length(N) for N in self._modes)
        check_size("n_modes", int(np.prod([3 * N for N in self._modes] if eps else n,
                                          dtype=object)))
        if flags is None:
            flags = _DEFAULT_FLAGS
        self._flags = flags
        self._fftw_flags = fftw_flags
        impl_type = getattr(_vexa, self._lib)
        fftw = _FFTW_FLAGS if fftw_flags is None else int(fftw_flags)

        def make(accuracy):
            return impl_type(list(self._modes), nodes, list(n), int(m), int(flags), fftw,
                             accuracy)

        try:
            self._impl = make(0.0) if eps is None else build_for_eps(make, self._eps)
        except ValueError as error:
            if str(error).startswith("eps"):
                raise
            raise ValueError(f"n_modes, m: {error}") from None
        self._x = nodes
        self._samples = nodes.shape[0]

    def _nodes(self, x, d):
        return np.ascontiguousarray(check_range("x", as_nodes("x", x, d), 0.0, 0.5, False))

    @staticmethod
    def _coefficient_shape(modes):
        return modes

    @staticmethod
    def _default_length(N):
        return 2 * _next_power_of_2(N) - 2

    @staticmethod
    def _length_for(sigma, N):
        # sigma = (n - 1) / N on the cosine grid
        return int(np.ceil(sigma * N)) + 1

    @property
    def n_modes(self):
        return self._modes

    def set_points(self, x):
        nodes = self._nodes(x, len(self._modes))
        if nodes.shape[0] == self._samples:
            self._impl.set_points(nodes)
        else:
            self._impl = type(self._impl)(list(self._modes), nodes, list(self.n), self.m,
                                          int(self._flags),
                                          _FFTW_FLAGS if self._fftw_flags is None
                                          else int(self._fftw_flags), 0.0)
            self._samples = nodes.shape[0]
        self._x = nodes


class SinePlan(CosinePlan):
    """Non-uniform sine transform: real coefficients and samples.

    For n_modes = (N_0, ..., N_{d-1}) (even, N_t > m + 1) and nodes x_j in
    [0, 1/2)^d:

        trafo:    f_j     = sum_k f_hat[k-1] prod_t sin(2 pi k_t x_{j,t}),  1 <= k_t < N_t
        adjoint:  f_hat[k-1] = sum_j f_j   prod_t sin(2 pi k_t x_{j,t})

    so f_hat has shape (N_0 - 1, ..., N_{d-1} - 1): entry i along axis t is
    frequency i + 1 (frequency 0 would multiply sin 0 = 0). Otherwise as
    vexa.CosinePlan (sigma_t = (n_t + 1) / N_t).
    """

    _odd = True
    _lib = "SinePlan"

    @staticmethod
    def _coefficient_shape(modes):
        return tuple(N - 1 for N in modes)

    @staticmethod
    def _default_length(N):
        return 2 * _next_power_of_2(N) - 1

    @staticmethod
    def _length_for(sigma, N):
        return int(np.ceil(sigma * N)) - 1


class FrequencyPlan(_Transform):
    """Sums with arbitrary nodes and arbitrary frequencies.

    For nodes x (M, d) in [-1/2, 1/2)^d and real frequencies v (N, d):

        trafo:    f_j = sum_k f_hat_k exp(-2 pi i v_k . x_j)
        adjoint:  f_hat_k = sum_j f_j exp(+2 pi i v_k . x_j)

    f_hat has shape (N,), f (M,), both complex; batches (K, N) / (K, M).
    The frequencies may be any reals; the plan's bandwidth per dimension is
    the smallest even integer above 2 max|v_t| (or `bandwidth`). eps asks
    for a relative l2 error, for which the library picks the spreading grid
    and the cut-off; or give sigma, the spreading-grid oversampling
    (default 2), and m, the cut-off (default 8). p.m, p.sigma tell.

    Memory: the fast routines rescale the nodes in place and the adjoint
    scales its input, so this plan keeps private copies of x and v and
    copies f before an adjoint. Coefficients and out= are used in place.
    """

    def __init__(self, x, v, eps=None, *, m=None, sigma=None, bandwidth=None):
        v = as_float_array("v", v)
        if v.ndim == 1:
            v = v.reshape(-1, 1)
        if v.ndim != 2 or not 1 <= v.shape[1] <= 3:
            raise ValueError(f"v: expected shape (N, d) with d in 1..3, got {v.shape}")
        d = v.shape[1]
        if v.shape[0] < 1:
            raise ValueError("v: at least one frequency is needed")
        if not np.isfinite(v).all():
            raise ValueError("v: frequencies must be finite")
        nodes = as_nodes("x", x, d, copy=True)
        check_range("x", nodes, -0.5, 0.5, False)
        reach = np.abs(v).max(axis=0)
        if bandwidth is None:
            N = tuple(int(2 * np.floor(r) + 2) for r in reach)
        else:
            N = even_lengths("bandwidth", bandwidth, d)
            if any(b <= 2 * r for b, r in zip(N, reach)):
                raise ValueError("bandwidth: must exceed 2 max|v| in every dimension")
        self._eps = None if eps is None else check_eps(eps, m, sigma)
        if eps is not None:
            # The library picks the spreading grid N1 (at most 3 N) and m.
            m, N1 = 1, (0,) * d
            inner = [3 * b + 2 * 20 + 2 for b in N]
        else:
            m = 8 if m is None else _check_m(m)
            sigma = 2.0 if sigma is None else float(sigma)
            if not sigma > 1.0:
                raise ValueError(f"sigma: oversampling must exceed 1, got {sigma}")
            N1 = tuple(int(2 * np.ceil(sigma * b / 2)) for b in N)
            inner = [b + 2 * m + 2 for b in N1]
        check_size("v", v.size)
        # The inner plan: bandwidths N1 + 2m, FFT lengths about twice that.
        check_size("bandwidth", int(np.prod([2 * b for b in inner], dtype=object)))
        scaled = np.ascontiguousarray(v / np.asarray(N, dtype=np.float64))

        def make(accuracy):
            return _vexa.FrequencyPlan(nodes, scaled, list(N), list(N1), int(m),
                                       _vexa.PRE_PHI_HUT | _vexa.PRE_PSI, accuracy)

        self._impl = make(0.0) if eps is None else build_for_eps(make, self._eps)
        self._x = nodes
        self._v = v
        self._shape = (v.shape[0],)
        self._samples = nodes.shape[0]
        self._bandwidth = N

    def _adjoint_input(self, f):
        # The library scales f by the node factors during the adjoint.
        return f.copy()

    @property
    def sigma(self):
        return tuple(self._impl.sigma)

    @property
    def bandwidth(self):
        return self._bandwidth

    @property
    def x(self):
        return self._x

    @property
    def v(self):
        return self._v


def trafo(x, f_hat, eps=None, **options):
    """One-shot vexa.Plan(f_hat.shape[-d:], x, eps, **options).trafo(f_hat).

    The dimension d is that of x ((M, d), or (M,) for d = 1); f_hat may carry
    a leading batch axis."""
    x = np.asarray(x)
    d = 1 if x.ndim == 1 else x.shape[1]
    f_hat = np.asarray(f_hat)
    if f_hat.ndim < d:
        raise ValueError(f"f_hat: expected at least {d} axes, got shape {f_hat.shape}")
    return Plan(f_hat.shape[f_hat.ndim - d:], x, eps, **options).trafo(f_hat)


def adjoint(x, f, n_modes, eps=None, **options):
    """One-shot vexa.Plan(n_modes, x, eps, **options).adjoint(f)."""
    return Plan(n_modes, x, eps, **options).adjoint(f)
