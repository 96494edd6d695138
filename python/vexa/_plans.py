"""Plans on boxes of integer frequencies and on arbitrary frequencies."""
import numpy as np

from . import _vexa
from ._base import (INT_MAX, _Transform, as_float_array, as_nodes, check_flags,
                    check_period, check_range, check_sign, check_size, even_lengths,
                    fft_friendly, integer, library_nodes, modes_tuple, real, thread_count)
from ._parameters import build_for_eps, check_eps, choose_parameters

_DEFAULT_FLAGS = _vexa.PRE_PHI_HUT | _vexa.PRE_PSI | _vexa.OUT_OF_PLACE_FFT | \
    _vexa.CREATE_FFT_PLAN
_FFTW_FLAGS = _vexa.FFTW_ESTIMATE | _vexa.FFTW_DESTROY_INPUT


def _next_power_of_2(N):
    return 1 << max(0, int(N - 1).bit_length())


def _check_m(m):
    return integer("m", m, 1, 20, "an integer cut-off in 1..20")


def _check_sigma(sigma):
    sigma = real("sigma", sigma, "an oversampling factor > 1")
    if not sigma > 1.0:
        raise ValueError(f"sigma: oversampling must exceed 1, got {sigma}")
    return sigma


def _plan_dtype(dtype, x):
    """complex128 or complex64: as given, else complex64 for float32 nodes."""
    if dtype is None:
        return np.complex64 if getattr(x, "dtype", None) == np.float32 else np.complex128
    kind = np.dtype(dtype)
    if kind not in (np.complex64, np.complex128):
        raise ValueError(f"dtype: expected np.complex64 or np.complex128, got {kind}")
    return kind.type


def _mode_order(modeord, fft_order):
    """True for modes in FFT order (0 ... N/2-1, -N/2 ... -1), False for centred."""
    if fft_order is not None:
        if modeord is not None:
            raise ValueError("modeord, fft_order: give one of them, not both")
        return bool(fft_order)
    if modeord is None:
        return False
    if isinstance(modeord, bool) or modeord not in (0, 1):
        raise ValueError(f"modeord: expected 0 (centred) or 1 (FFT order), got {modeord!r}")
    return modeord == 1


class _NodePlan(_Transform):
    """A plan whose nodes can change: subclasses set _make(nodes), which
    builds the compiled plan for new nodes with the parameters (or the
    accuracy) the plan was made with, and _nodes(x), which validates them."""

    def _start(self, nodes):
        self._impl = self._threaded(self._make(nodes))
        self._samples = nodes.shape[0]
        self._x = nodes

    def _compiled(self):
        return self._current()[0]

    @property
    def m(self):
        """Window cut-off: each node touches 2m+2 grid points per dimension."""
        return self._compiled().m

    @property
    def n(self):
        """Oversampled FFT (or cosine/sine grid) lengths."""
        return tuple(self._compiled().n)

    @property
    def sigma(self):
        """Oversampling factors of the grid."""
        return tuple(self._compiled().sigma)

    @property
    def x(self):
        """The nodes the plan reads, (M, d), in the library's units."""
        return self._current_nodes()

    def _current_nodes(self):
        with self._lock:
            return self._x

    def set_points(self, x):
        """New nodes for the same plan. The same number of nodes keeps the
        compiled plan and computes its window tables again; another number
        builds a new one with the plan's parameters, or for its eps."""
        nodes = self._nodes(x)
        with self._lock:
            if nodes.shape[0] == self._samples:
                self._impl.set_points(nodes)
                self._x = nodes
            else:
                self._start(nodes)

    # --- coefficient layout: odd counts and FFT order ------------------------
    # The library's coefficient array is _library_coefficients; the user's
    # sits in it at _inner (the padding of odd counts is zero on the way in
    # and dropped on the way out), centred or, with _fft_order, in FFT order.
    _fft_order = False

    def _native_layout(self):
        return not self._fft_order and self._library_coefficients == self._shape

    def _inner(self):
        return (slice(None),) + self._inner_index

    def _axes(self):
        return tuple(range(1, len(self._shape) + 1))

    def _to_library(self, coefficients):
        if self._native_layout():
            return coefficients.reshape(coefficients.shape[0], -1)
        if self._fft_order:
            coefficients = np.fft.fftshift(coefficients, axes=self._axes())
        rows = coefficients.shape[0]
        if self._library_coefficients == self._shape:
            return np.ascontiguousarray(coefficients).reshape(rows, -1)
        buffer = np.zeros((rows,) + self._library_coefficients, dtype=self._dtype)
        buffer[self._inner()] = coefficients
        return buffer.reshape(rows, -1)

    def _library_out(self, out):
        if self._native_layout():
            return out.reshape(out.shape[0], -1)
        return np.empty((out.shape[0], int(np.prod(self._library_coefficients))),
                        dtype=self._dtype)

    def _from_library(self, buffer, out):
        if self._native_layout():
            return super()._from_library(buffer, out)
        values = buffer.reshape((buffer.shape[0],) + self._library_coefficients)[self._inner()]
        if self._fft_order:
            values = np.fft.ifftshift(values, axes=self._axes())
        out[...] = values

    def _solver_damping(self):
        """Damping that keeps the solver's iterate zero on the padding of odd
        counts (None when there is none)."""
        if self._library_coefficients == self._shape:
            return None
        ones = np.ones((1,) + self._shape, dtype=self._dtype)
        return np.ascontiguousarray(self._to_library(ones)[0].real)


class Plan(_NodePlan):
    """Non-uniform discrete Fourier transform in d = 1, 2 or 3 dimensions.

    For coefficients f_hat of shape n_modes = (N_0, ..., N_{d-1}) and M nodes
    x_j in [-1/2, 1/2)^d (x has shape (M, d), or (M,) for d = 1):

        trafo:    f_j     = sum_k f_hat[k] exp(-2 pi i k . x_j)
        adjoint:  f_hat_k = sum_j f_j      exp(+2 pi i k . x_j)

    with k_t = -(N_t // 2) ... (N_t - 1) // 2; f_hat is centred: index 0 along
    axis t holds k_t = -(N_t // 2). The adjoint is the conjugate transpose,
    not the inverse (see vexa.solve). Inputs may carry a leading batch axis K:
    f_hat (K, *n_modes) -> f (K, M), and back; one plan serves the batch.

    Conventions of other libraries, each a keyword:
      period=P   nodes in units of the period P: the exponent is
                 2 pi i k . x / P, so period=2*np.pi takes radians (any finite
                 values, folded modulo P: exact, since k is an integer);
      sign=+1    the forward exponent's sign (the adjoint has the other);
      modeord=1 (or fft_order=True)  coefficients in FFT order along each
                 axis, 0 ... ceil(N/2)-1, -(N//2) ... -1, as np.fft uses;
      odd N_t    served exactly by the library's even N_t + 1 (the extra
                 frequency -(N_t + 1)/2 is zero in trafo, dropped by adjoint).

    Accuracy: eps asks for a relative l2 error (of random data); the plan
    then takes the cut-off and FFT lengths predicted to reach it fastest.
    Or give the window cut-off m (default 8) and the oversampling sigma (or
    the FFT lengths n, default 2 * next_power_of_2(N_t)). The chosen values
    are p.m, p.sigma, p.n. A plan for a reachable eps is vexa_init_eps's
    (its own window; see the C header); below the reachable floor it takes
    the most accurate Kaiser-Bessel parameters with a RuntimeWarning.
    set_points keeps eps: new nodes get a plan for the same accuracy.

    Precision: dtype=np.complex64 makes a single-precision plan (the C
    library's vexaf_ plans: complex64 in and out, out= complex64, half the
    memory); without dtype, float32 nodes x make one, any other nodes a
    complex128 plan. A single plan reads its nodes in double (a float32 x is
    converted once). Its inputs must cast to complex64 under casting=
    ("safe" by default: complex128 or float64 coefficients raise TypeError;
    casting="same_kind" rounds them). A double plan converts complex64 inputs
    once per call. An eps below a single plan's floor (vexa.best_eps(d,
    dtype=np.complex64))
    raises; the solvers take double plans only.

    Memory: a float64 C-contiguous x in [-1/2, 1/2) (period 1, sign -1) is
    used in place (not copied) and kept alive by the plan, so changing it
    afterwards requires set_points(x). complex128 C-contiguous inputs are
    read in place and out= arrays written in place (centred, even n_modes);
    other inputs are converted once per call.
    Nodes outside [-1/2, 1/2) at period 1 raise ValueError unless wrap=True,
    which folds them (x mod 1) into a private copy; the error's text says how
    to pass radians.
    """

    def __init__(self, n_modes, x, eps=None, *, m=None, sigma=None, n=None, flags=None,
                 fftw_flags=None, wrap=False, period=1.0, sign=-1, modeord=None,
                 fft_order=None, nthreads=None, dtype=None, casting="safe"):
        self._threads = thread_count(nthreads)
        self._dtype = _plan_dtype(dtype, x)
        self._single = self._dtype == np.complex64
        if casting not in ("no", "equiv", "safe", "same_kind", "unsafe"):
            raise ValueError(f"casting: expected a numpy casting rule, got {casting!r}")
        self._casting = casting
        self._shape = modes_tuple(n_modes, minimum=1, odd=True)
        self._library_shape = tuple(N + N % 2 for N in self._shape)
        self._library_coefficients = self._library_shape
        # The library's extra frequency -(N+1)/2 of an odd count comes first.
        self._inner_index = tuple(slice(N % 2, None) for N in self._shape)
        self._fft_order = _mode_order(modeord, fft_order)
        d = len(self._shape)
        self._wrap = bool(wrap)
        self._period = check_period(period)
        self._sign = check_sign(sign)
        nodes = self._nodes(x)
        if n is not None and sigma is not None:
            raise ValueError("n, sigma: give one of them, not both")
        flags = check_flags("flags", flags)
        fftw = _FFTW_FLAGS if fftw_flags is None else check_flags("fftw_flags", fftw_flags)
        self._eps = None if eps is None else check_eps(eps, m, sigma, n)
        if flags is None:
            flags = _DEFAULT_FLAGS | (_vexa.SORT_NODES if d > 1 else 0)
            # A tolerance plan evaluates its window at every run, faster and
            # lighter than the table.
            if eps is not None:
                flags &= ~_vexa.PRE_PSI
        # The builder keeps no reference to self: a plan is freed (and its
        # library blocks with it) as soon as its last reference goes.
        shape, accuracy = list(self._library_shape), self._eps
        if self._single:
            # The single-precision plans read their nodes in double; below
            # their floor an eps raises (they have no fallback window).
            if accuracy is None:
                m, n = self._parameters(m, sigma, n)
                check_size("n_modes", int(np.prod(n, dtype=object)))
            lengths, cut = (list(n), m) if accuracy is None else ([0] * d, 1)

            def make(nodes):
                return _vexa.CoreSinglePlan(shape, nodes, lengths, cut, flags, fftw,
                                            0.0 if accuracy is None else accuracy)
        elif accuracy is None:
            m, n = self._parameters(m, sigma, n)
            check_size("n_modes", int(np.prod(n, dtype=object)))

            def make(nodes):
                return _vexa.CorePlan(shape, nodes, list(n), m, flags, fftw, 0.0)
        else:
            def make(nodes):
                # A reachable eps goes to the library's tolerance init (its
                # own window, chosen m and n); below the floor the most
                # accurate Kaiser-Bessel parameters stand, with a warning.
                M = int(nodes.shape[0])
                cut, lengths = choose_parameters(shape, accuracy, M, flags)
                check_size("n_modes", int(np.prod(lengths, dtype=object)))
                code = _vexa.choose_parameters(shape, M, accuracy, flags)[0]
                tolerance = accuracy if code == _vexa.EPS_REACHED else 0.0
                return _vexa.CorePlan(shape, nodes, list(lengths), cut, flags, fftw, tolerance)

        self._make = make
        self._start(nodes)

    def _nodes(self, x):
        return library_nodes("x", x, len(self._shape), self._period, self._sign, self._wrap)

    def _parameters(self, m, sigma, n):
        shape = self._library_shape
        m = 8 if m is None else _check_m(m)
        if n is not None:
            n = even_lengths("n", n, len(shape))
            for N, length in zip(shape, n):
                if length <= N or length % 2:
                    raise ValueError(f"n: FFT lengths must be even and exceed n_modes, got {n}")
        elif sigma is not None:
            sigma = _check_sigma(sigma)
            if not sigma * max(shape) <= INT_MAX:
                raise ValueError(f"sigma: FFT lengths of {sigma:g} n_modes exceed the "
                                 f"library's limit of {INT_MAX}")
            n = tuple(fft_friendly(sigma * N) for N in shape)
        else:
            n = tuple(2 * _next_power_of_2(N) for N in shape)
        return m, n

    @property
    def n_modes(self):
        return self._shape


class CosinePlan(_NodePlan):
    """Non-uniform cosine transform: real coefficients and samples.

    For n_modes = (N_0, ..., N_{d-1}) (N_t > m + 1) and nodes x_j in
    [0, 1/2)^d, x of shape (M, d):

        trafo:    f_j     = sum_k f_hat[k] prod_t cos(2 pi k_t x_{j,t}),  0 <= k_t < N_t
        adjoint:  f_hat_k = sum_j f_j      prod_t cos(2 pi k_t x_{j,t})

    f_hat has shape n_modes, index k_t = frequency k_t. Arrays are float64;
    batches, memory and parameters as for vexa.Plan (sigma_t = (n_t - 1)/N_t).
    period=P takes nodes in [0, P/2) (cos(2 pi k x / P); period=2*np.pi for
    radians in [0, pi)). An odd N_t is served by the library's N_t + 1, whose
    extra highest frequency is zero in trafo and dropped by adjoint.
    """

    _dtype = np.float64
    _lib = "CosinePlan"

    def __init__(self, n_modes, x, eps=None, *, m=None, sigma=None, n=None, flags=None,
                 fftw_flags=None, period=1.0, nthreads=None):
        self._threads = thread_count(nthreads)
        self._modes = modes_tuple(n_modes, odd=True)
        library_modes = tuple(N + N % 2 for N in self._modes)
        self._shape = self._coefficient_shape(self._modes)
        self._library_coefficients = self._coefficient_shape(library_modes)
        self._inner_index = tuple(slice(0, N) for N in self._shape)
        d = len(self._modes)
        self._period = check_period(period)
        nodes = self._nodes(x)
        if n is not None and sigma is not None:
            raise ValueError("n, sigma: give one of them, not both")
        flags = _DEFAULT_FLAGS if flags is None else check_flags("flags", flags)
        fftw = _FFTW_FLAGS if fftw_flags is None else check_flags("fftw_flags", fftw_flags)
        self._eps = None if eps is None else check_eps(eps, m, sigma, n)
        if eps is not None:
            m, n = 1, (0,) * d
        else:
            m = max(1, min(8, min(library_modes) - 2)) if m is None else _check_m(m)
            if n is not None:
                n = even_lengths("n", n, d)
            elif sigma is not None:
                sigma = _check_sigma(sigma)
                if not sigma * max(library_modes) <= INT_MAX:
                    raise ValueError(f"sigma: grid lengths of {sigma:g} n_modes exceed the "
                                     f"library's limit of {INT_MAX}")
                n = tuple(self._length_for(sigma, N) for N in library_modes)
            else:
                n = tuple(self._default_length(N) for N in library_modes)
        # With eps the library picks grids of 1.25 to 3 times n_modes: refused
        # here is only what even the smallest of them cannot hold.
        smallest = [int(np.ceil(1.25 * N)) for N in library_modes]
        check_size("n_modes", int(np.prod(smallest if eps else n, dtype=object)))
        impl_type = getattr(_vexa, self._lib)
        accuracy = self._eps  # the builder keeps no reference to self

        def make(nodes):
            def build(accuracy):
                return impl_type(list(library_modes), nodes, list(n), int(m), flags, fftw,
                                 accuracy)

            try:
                return build(0.0) if accuracy is None else build_for_eps(build, accuracy)
            except ValueError as error:
                if str(error).startswith("eps"):
                    raise
                raise ValueError(f"n_modes, m: {error}") from None

        self._make = make
        self._start(nodes)

    def _nodes(self, x):
        nodes = as_nodes("x", x, len(self._modes))
        if self._period != 1.0:
            if not np.isfinite(nodes).all():
                raise ValueError("x: coordinates must be finite")
            nodes = nodes / self._period
        return np.ascontiguousarray(check_range("x", nodes, 0.0, 0.5, False))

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


class SinePlan(CosinePlan):
    """Non-uniform sine transform: real coefficients and samples.

    For n_modes = (N_0, ..., N_{d-1}) (N_t > m + 1) and nodes x_j in
    [0, 1/2)^d:

        trafo:    f_j     = sum_k f_hat[k-1] prod_t sin(2 pi k_t x_{j,t}),  1 <= k_t < N_t
        adjoint:  f_hat[k-1] = sum_j f_j   prod_t sin(2 pi k_t x_{j,t})

    so f_hat has shape (N_0 - 1, ..., N_{d-1} - 1): entry i along axis t is
    frequency i + 1 (frequency 0 would multiply sin 0 = 0). Otherwise as
    vexa.CosinePlan (sigma_t = (n_t + 1) / N_t).
    """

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
    """Sums with arbitrary nodes and arbitrary frequencies (FINUFFT's type 3).

    For nodes x (M, d) and real frequencies v (N, d), both finite and of any
    range, d = 1, 2 or 3:

        trafo:    f_j = sum_k f_hat_k exp(sign 2 pi i v_k . x_j / period)
        adjoint:  f_hat_k = sum_j f_j exp(-sign 2 pi i v_k . x_j / period)

    with sign = -1 and period = 1 by default (period=2*np.pi, sign=+1 give
    FINUFFT's exp(+i s_k . x_j) with s = v). f_hat has shape (N,), f (M,),
    both complex; batches (K, N) / (K, M).

    The library sums at nodes in [-1/2, 1/2)^d. Nodes x / period outside that
    box are moved there: with the centres c_x, c_v and half-widths X_t of the
    nodes' and the frequencies' ranges, x = c_x + s y and v = c_v + w / s
    (per dimension s_t = 2 X_t (1 + 2^-20)), so that

        v . x = c_v . x + (v - c_v) . c_x + w . y,

    the library sums over (y, w) and the first two terms become phase
    factors on the samples and on the coefficients. The bandwidth is then
    about 4 X_t max|v_t - c_t| per dimension, the space-bandwidth product
    that decides the cost; nodes already inside are used as they are.

    The plan's bandwidth per dimension is the smallest even integer above
    2 max|w_t| (or `bandwidth`, for nodes inside the box). eps asks for a
    relative l2 error, for which the library picks the spreading grid and the
    cut-off; or give sigma, the spreading-grid oversampling (default 2), and
    m, the cut-off (default 8). p.m, p.sigma tell.

    Memory: the fast routines rescale the nodes in place and the adjoint
    scales its input, so this plan keeps private copies of x and v and
    copies f before an adjoint. Coefficients and out= are used in place.
    """

    def __init__(self, x, v, eps=None, *, m=None, sigma=None, bandwidth=None, period=1.0,
                 sign=-1, nthreads=None):
        self._threads = thread_count(nthreads)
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
        period = check_period(period)
        sign = check_sign(sign)
        nodes = as_nodes("x", x, d, copy=True)
        if not np.isfinite(nodes).all():
            raise ValueError("x: coordinates must be finite")
        check_size("v", v.size)
        self._x = nodes.copy()
        self._v = v
        # exp(sign 2 pi i v.x / period) = exp(-2 pi i w.y) with y = x / period
        # and w = -sign v.
        y = nodes
        if period != 1.0:
            y /= period
        w = v * float(-sign)
        self._coefficient_phase = self._sample_phase = None
        if y.size and not ((y >= -0.5) & (y < 0.5)).all():
            if bandwidth is not None:
                raise ValueError("bandwidth: only for nodes inside [-1/2, 1/2)^d "
                                 "(other nodes are rescaled)")
            y, w = self._rescale(y, w)
        reach = np.abs(w).max(axis=0)
        if bandwidth is None:
            N = tuple(int(2 * np.floor(r) + 2) for r in reach)
        else:
            N = even_lengths("bandwidth", bandwidth, d)
            if any(b <= 2 * r for b, r in zip(N, reach)):
                raise ValueError("bandwidth: must exceed 2 max|v| in every dimension")
        check_size("bandwidth", int(np.prod(N, dtype=object)))
        self._eps = None if eps is None else check_eps(eps, m, sigma)
        if eps is not None:
            # The library picks the spreading grid N1 in [1.25 N, 3 N] and m;
            # refused here is only what no grid of that range can hold (the
            # inner plan's FFT runs on at least 1.25 (N1 + 2m) points).
            m, N1 = 1, (0,) * d
            smallest = [int(np.ceil(1.25 * (np.ceil(1.25 * b) + 2))) for b in N]
            check_size("bandwidth", int(np.prod(smallest, dtype=object)))
        else:
            m = 8 if m is None else _check_m(m)
            sigma = 2.0 if sigma is None else _check_sigma(sigma)
            if not sigma * max(N) <= INT_MAX:
                raise ValueError(f"sigma: spreading grids of {sigma:g} bandwidth exceed the "
                                 f"library's limit of {INT_MAX}")
            N1 = tuple(int(2 * np.ceil(sigma * b / 2)) for b in N)
            # The inner plan: bandwidths N1 + 2m, FFT lengths about twice that.
            check_size("bandwidth", int(np.prod([2 * (b + 2 * m + 2) for b in N1],
                                                dtype=object)))
        y = np.ascontiguousarray(y)
        scaled = np.ascontiguousarray(w / np.asarray(N, dtype=np.float64))

        def make(accuracy):
            return _vexa.FrequencyPlan(y, scaled, list(N), list(N1), int(m),
                                       _vexa.PRE_PHI_HUT | _vexa.PRE_PSI, accuracy)

        self._impl = self._threaded(make(0.0) if eps is None else build_for_eps(make, self._eps))
        self._shape = (v.shape[0],)
        self._samples = nodes.shape[0]
        self._bandwidth = N

    def _rescale(self, y, w):
        """(y, w) in the library's box with the phases that restore v . x."""
        low, high = y.min(axis=0), y.max(axis=0)
        centre_x, half = (low + high) / 2, (high - low) / 2
        centre_v = (w.min(axis=0) + w.max(axis=0)) / 2
        scale = np.where(half > 0, 2 * half * (1 + 2.0**-20), 1.0)
        self._sample_phase = np.exp(-2j * np.pi * (y @ centre_v))
        self._coefficient_phase = np.exp(-2j * np.pi * ((w - centre_v) @ centre_x))
        return (y - centre_x) / scale, (w - centre_v) * scale

    def _to_library(self, coefficients):
        flat = coefficients.reshape(coefficients.shape[0], -1)
        return flat if self._coefficient_phase is None else flat * self._coefficient_phase

    def _finish_samples(self, samples):
        if self._sample_phase is not None:
            samples *= self._sample_phase

    def _adjoint_input(self, f):
        # The library scales f by the node factors during the adjoint, so it
        # gets a copy in any case.
        return f.copy() if self._sample_phase is None else f * self._sample_phase.conj()

    def _from_library(self, buffer, out):
        if self._coefficient_phase is not None:
            buffer *= self._coefficient_phase.conj()
        super()._from_library(buffer, out)

    @property
    def sigma(self):
        return tuple(self._impl.sigma)

    @property
    def bandwidth(self):
        """The library's bandwidth per dimension (after any rescaling)."""
        return self._bandwidth

    @property
    def x(self):
        """The nodes as given (a private copy)."""
        return self._x

    @property
    def v(self):
        return self._v


def _dimension(x):
    x = np.asarray(x)
    return 1 if x.ndim == 1 else x.shape[1]


def trafo(x, f_hat, eps=None, **options):
    """One-shot vexa.Plan(f_hat.shape[-d:], x, eps, **options).trafo(f_hat).

    The dimension d is that of x ((M, d), or (M,) for d = 1); f_hat may carry
    a leading batch axis. Every keyword of vexa.Plan applies (period, sign,
    modeord, m, ...)."""
    d = _dimension(x)
    f_hat = np.asarray(f_hat)
    if f_hat.ndim < d:
        raise ValueError(f"f_hat: expected at least {d} axes, got shape {f_hat.shape}")
    return Plan(f_hat.shape[f_hat.ndim - d:], x, eps, **options).trafo(f_hat)


def adjoint(x, f, n_modes, eps=None, **options):
    """One-shot vexa.Plan(n_modes, x, eps, **options).adjoint(f)."""
    return Plan(n_modes, x, eps, **options).adjoint(f)
