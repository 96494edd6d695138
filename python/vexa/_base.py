"""Array handling shared by every plan: shapes, batches, dtypes, out=."""
import os
import threading

import numpy as np

from . import _vexa

_TRAFO = _vexa.Operation.trafo
_ADJOINT = _vexa.Operation.adjoint
_TRAFO_DIRECT = _vexa.Operation.trafo_direct
_ADJOINT_DIRECT = _vexa.Operation.adjoint_direct


def _shape_text(shape):
    return "(" + ", ".join(str(s) for s in shape) + ("," if len(shape) == 1 else "") + ")"


def as_float_array(name, value, copy=False):
    """float64 C-contiguous view of `value` (the same buffer when it already is one)."""
    try:
        array = np.asarray(value)
    except Exception as error:  # noqa: BLE001 - any failure to build an array
        raise ValueError(f"{name}: not convertible to an array ({error})") from None
    if array.dtype.kind not in "biuf":
        raise ValueError(f"{name}: expected real numbers, got dtype {array.dtype}")
    if copy:
        return np.array(array, dtype=np.float64, order="C", copy=True)
    return np.ascontiguousarray(array, dtype=np.float64)


def as_nodes(name, x, d, copy=False):
    """Nodes as an (M, d) float64 C-contiguous array; (M,) is accepted for d = 1.
    M = 0 is allowed: such a plan maps everything to empty samples."""
    x = as_float_array(name, x, copy=copy)
    if d == 1 and x.ndim == 1:
        x = x.reshape(-1, 1)
    if x.ndim != 2 or x.shape[1] != d:
        raise ValueError(f"{name}: expected shape (M, {d}), got {_shape_text(x.shape)}")
    check_size(name, x.size)
    return x


def integer(name, value, low, high=None, what=None):
    """value as an int in [low, high] (high: the library's int limit); any
    other value, of any type, is a ValueError naming the argument."""
    high = INT_MAX if high is None else high
    number = None
    if not isinstance(value, (bool, np.bool_, str, bytes)):
        try:
            number = int(value)
            if number != value:
                number = None
        except (TypeError, ValueError, OverflowError):
            number = None
    if number is None or not low <= number <= high:
        raise ValueError(f"{name}: expected {what or f'an integer in [{low}, {high}]'}, "
                         f"got {value!r}")
    return number


def real(name, value, what="a real number"):
    """value as a float; any other value, of any type, is a ValueError naming
    the argument (finiteness and sign are the caller's checks)."""
    if not isinstance(value, (bool, np.bool_, str, bytes)):
        try:
            return float(value)
        except (TypeError, ValueError, OverflowError):
            pass
    raise ValueError(f"{name}: expected {what}, got {value!r}")


def check_period(period):
    period = real("period", period, "a positive number")
    if not (np.isfinite(period) and period > 0.0):
        raise ValueError(f"period: expected a positive number, got {period!r}")
    return period


def check_sign(sign):
    if isinstance(sign, bool) or sign not in (-1, 1):
        raise ValueError(f"sign: expected -1 or +1 (the sign of the forward exponent), "
                         f"got {sign!r}")
    return int(sign)


def _range_hint(low, high, closed):
    bound = "]" if closed else ")"
    text = f"coordinates must lie in [{low:g}, {high:g}{bound}"
    if low < 0:
        return (text + " in periods of 1; for radians in [-pi, pi) or [0, 2 pi) pass "
                "period=2*np.pi; wrap=True folds coordinates given in periods of 1 into "
                "that range (x mod 1, exact for integer frequencies)")
    return text + " in periods of 1; for radians in [0, pi) pass period=2*np.pi"


def check_range(name, x, low, high, wrap, period=1.0, closed=False):
    """Rejects coordinates outside [low, high) (or fold them when wrap is set)."""
    inside = (x >= low) & ((x <= high) if closed else (x < high))
    if inside.all():
        return x
    if not np.isfinite(x).all():
        raise ValueError(f"{name}: coordinates must be finite")
    if not wrap:
        raise ValueError(f"{name}: {_range_hint(low, high, closed)}")
    folded = x.copy()
    fold_outside(folded, ~inside, low, period)
    return folded


def fold_outside(y, outside, low, period=1.0):
    """Folds the entries of y marked outside into [low, low + period), in place.
    Entries already inside keep their bits."""
    folded = low + np.mod(y[outside] - low, period)
    # Rounding can leave mod() exactly at the period.
    folded[folded >= low + period] = low
    y[outside] = folded


def library_nodes(name, x, d, period=1.0, sign=-1, wrap=False):
    """Nodes in the library's units, [-1/2, 1/2)^d, for the sums with
    exp(sign 2 pi i k . x / period).

    The exponent sign 2 pi i k x / period equals -2 pi i k y at
    y = -sign x / period, and k is an integer, so y may be folded modulo 1
    without changing a sum. The caller's array is used in place when it
    already is y (period 1, sign -1, every node inside); otherwise one private
    array holds y."""
    nodes = as_nodes(name, x, d)
    low, high = -0.5, 0.5
    native = period == 1.0 and sign == -1
    if native:
        return check_range(name, nodes, low, high, wrap)
    if not np.isfinite(nodes).all():
        raise ValueError(f"{name}: coordinates must be finite")
    if period == 1.0 and not wrap and not ((nodes >= low) & (nodes < high)).all():
        raise ValueError(f"{name}: {_range_hint(low, high, False)}")
    y = nodes * (-sign / period)
    fold_outside(y, (y < low) | (y >= high), low)
    return y


# Sizes and indices of the library are C ints.
INT_MAX = 2**31 - 1


def check_size(name, count):
    if count > INT_MAX:
        raise ValueError(f"{name}: {count} entries exceed the library's limit of {INT_MAX}")


def check_flags(name, value):
    """Plan flags as the library's unsigned int."""
    if value is None:
        return None
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or \
            not 0 <= int(value) < 2**32:
        raise ValueError(f"{name}: expected an integer in [0, 2**32), got {value!r}")
    return int(value)


def even_lengths(name, values, d):
    if np.isscalar(values):
        values = (values,) * d
    try:
        values = tuple(values)
    except TypeError:
        raise ValueError(f"{name}: expected {d} positive integers, got {values!r}") from None
    values = tuple(integer(name, v, 1, what="positive integers") for v in values)
    if len(values) != d:
        raise ValueError(f"{name}: expected {d} entries, got {len(values)}")
    return values


def modes_tuple(n_modes, minimum=2, odd=False):
    """The mode counts as a tuple of ints; odd counts only where `odd` is set."""
    if np.isscalar(n_modes):
        n_modes = (n_modes,)
    kind = "integers" if odd else "even integers"
    try:
        modes = tuple(integer("n_modes", N, -2**63, 2**63) for N in n_modes)
    except (TypeError, ValueError):
        raise ValueError(f"n_modes: expected a tuple of {kind}, got {n_modes!r}") from None
    if not 1 <= len(modes) <= 3:
        raise ValueError(f"n_modes: 1 to 3 dimensions are supported, got {len(modes)}")
    for N in modes:
        if N < minimum or (N % 2 and not odd):
            raise ValueError(f"n_modes: every entry must be an {kind[:-1]} >= {minimum}, "
                             f"got {modes}")
        if N + N % 2 > INT_MAX:
            raise ValueError(f"n_modes: every entry must be at most {INT_MAX - 1}, got {modes}")
    return modes


def fft_friendly(n):
    """The smallest even number >= n whose prime factors are 2, 3, 5 and 7."""
    n = max(2, int(np.ceil(n)))
    length = _vexa.next_fft_length(n) if n <= 2**31 - 1 else 0
    if length == 0:
        raise ValueError(f"no FFT length >= {n} fits an int")
    return length


def available_cores():
    """The cores this process may run on (its affinity mask)."""
    if hasattr(os, "sched_getaffinity"):
        return max(1, len(os.sched_getaffinity(0)))
    return os.cpu_count() or 1


def thread_count(nthreads):
    """A plan's thread count: nthreads, or the cores available when None."""
    if nthreads is None:
        return available_cores()
    return integer("nthreads", nthreads, 1, 1 << 16, "a thread count >= 1")


class _Transform:
    """A linear map A from coefficients to samples with its adjoint A^H.

    Subclasses set _impl (the compiled plan), _shape (coefficient shape),
    _dtype, _samples (M) and, where the library's coefficient layout
    differs from the array the user sees, override _to_library and
    _from_library.
    """

    _dtype = np.complex128
    # The numpy casting rule inputs must meet (np.can_cast); None: any number.
    _casting = None

    def __new__(cls, *args, **kwargs):
        plan = super().__new__(cls)
        # Guards the compiled plan and the node count, which set_points may
        # replace together while other threads run transforms: every method
        # reads them as one pair under this lock. The compiled plan has a
        # lock of its own for its record.
        plan._lock = threading.RLock()
        return plan

    _threads = 1

    def _threaded(self, impl):
        """The compiled plan given the plan's thread count; one thread is the
        library's single-threaded path (no thread started). Families whose
        transforms run on one thread only have no set_threads."""
        if self._threads > 1 and hasattr(impl, "set_threads"):
            impl.set_threads(self._threads)
        return impl

    @property
    def nthreads(self):
        """Threads of the plan's transforms; results are the same bits for
        every count > 1 (and agree with one thread to rounding)."""
        return self._threads

    def _current(self, direct=False):
        """(compiled plan, M) as one consistent pair."""
        with self._lock:
            return (self._direct() if direct else self._impl), self._samples

    # --- what was chosen ----------------------------------------------------
    @property
    def m(self):
        """Window cut-off: each node touches 2m+2 grid points per dimension."""
        return self._current()[0].m

    @property
    def eps(self):
        """The accuracy asked for (None when the parameters were given)."""
        return self._eps

    # --- coefficient layout -------------------------------------------------
    def _to_library(self, coefficients):
        """(K, *shape) user coefficients -> (K, N_total) library buffer."""
        return coefficients.reshape(coefficients.shape[0], -1)

    def _from_library(self, buffer, out):
        """(K, N_total) library buffer -> out of shape (K, *shape)."""
        if not np.shares_memory(buffer, out):
            out[...] = buffer.reshape(out.shape)

    def _library_out(self, out):
        """Buffer the library writes for adjoints into `out` ((K, *shape))."""
        return out.reshape(out.shape[0], -1)

    def _finish_samples(self, samples):
        """Last step of a forward call on the (K, M) samples, in place."""

    # --- validation ---------------------------------------------------------
    def _input(self, name, value, shape):
        """Array of `shape` or (K, *shape) in the plan's dtype; (array, batched)."""
        try:
            array = np.asarray(value)
        except Exception as error:  # noqa: BLE001
            raise ValueError(f"{name}: not convertible to an array ({error})") from None
        complex_plan = np.dtype(self._dtype).kind == "c"
        kinds = "biufc" if complex_plan else "biuf"
        if array.dtype.kind not in kinds:
            want = "complex" if complex_plan else "real"
            raise ValueError(f"{name}: expected {want} numbers, got dtype {array.dtype}")
        if self._casting is not None and not np.can_cast(array.dtype, self._dtype,
                                                         casting=self._casting):
            raise TypeError(f"{name}: cannot cast {array.dtype} to the plan's "
                            f"{np.dtype(self._dtype)} under casting={self._casting!r} (pass "
                            f"casting='same_kind' to round to the plan's precision)")
        if array.shape == shape:
            batched = False
            array = array.reshape((1,) + shape)
        elif array.ndim == len(shape) + 1 and array.shape[1:] == shape:
            batched = True
            if array.shape[0] == 0:
                raise ValueError(f"{name}: the batch is empty (K = 0, shape "
                                 f"{_shape_text(array.shape)}); give at least one array")
        else:
            raise ValueError(f"{name}: expected shape {_shape_text(shape)} or "
                             f"(K, {_shape_text(shape)[1:-1].rstrip(',')}), got "
                             f"{_shape_text(array.shape)}")
        return np.ascontiguousarray(array, dtype=self._dtype), batched

    def _output(self, out, rows, shape, batched):
        full = (rows,) + shape if batched else shape
        if out is None:
            return np.empty(full, dtype=self._dtype)
        if not isinstance(out, np.ndarray):
            raise ValueError("out: expected a numpy array")
        if out.dtype != self._dtype:
            raise ValueError(f"out: expected dtype {np.dtype(self._dtype)}, got {out.dtype}")
        if out.shape != full:
            raise ValueError(f"out: expected shape {_shape_text(full)}, got "
                             f"{_shape_text(out.shape)}")
        if not out.flags.c_contiguous or not out.flags.writeable:
            raise ValueError("out: must be C-contiguous and writeable")
        return out

    # --- operations ---------------------------------------------------------
    def _forward(self, op, f_hat, out, direct=False):
        impl, samples = self._current(direct)
        f_hat, batched = self._input("f_hat", f_hat, self._shape)
        rows = f_hat.shape[0]
        result = self._output(out, rows, (samples,), batched)
        if samples == 0:
            return result
        flat = result.reshape(rows, -1)
        impl.run(op, self._to_library(f_hat), flat)
        self._finish_samples(flat)
        return result

    def _backward(self, op, f, out, direct=False):
        impl, samples = self._current(direct)
        f, batched = self._input("f", f, (samples,))
        rows = f.shape[0]
        result = self._output(out, rows, self._shape, batched)
        full = result.reshape((rows,) + self._shape)
        if samples == 0:
            # No node contributes: the empty sums.
            full[...] = 0
            return result
        f = self._adjoint_input(f)
        target = self._library_out(full)
        impl.run(op, f, target)
        self._from_library(target, full)
        return result

    def _adjoint_input(self, f):
        return f

    def _direct(self):
        """The compiled plan whose direct operations give the exact sums."""
        return self._impl

    def trafo(self, f_hat, out=None):
        """Fast forward transform A f_hat (the sums with exp(-2 pi i ...) for the
        Fourier plans; see the class docstring).

        f_hat: coefficient_shape, or (K, *coefficient_shape) for a batch.
        Returns samples (M,) or (K, M), written into out when given."""
        return self._forward(_TRAFO, f_hat, out)

    def adjoint(self, f, out=None):
        """Fast adjoint A^H f (the conjugate transpose: exp(+2 pi i ...) for the
        Fourier plans), not the inverse; see vexa.solve for that.

        f: (M,) or (K, M). Returns coefficient_shape or (K, *coefficient_shape),
        written into out when given."""
        return self._backward(_ADJOINT, f, out)

    def trafo_direct(self, f_hat, out=None):
        """The forward sums of trafo, evaluated term by term in O(N M)."""
        return self._forward(_TRAFO_DIRECT, f_hat, out, direct=True)

    def adjoint_direct(self, f, out=None):
        """The adjoint sums of adjoint, evaluated term by term in O(N M)."""
        return self._backward(_ADJOINT_DIRECT, f, out, direct=True)

    @property
    def shape(self):
        """(M, number of coefficients): the shape of the matrix A."""
        return (self._current()[1], int(np.prod(self._shape)))

    @property
    def coefficient_shape(self):
        """Shape of one coefficient array."""
        return self._shape

    @property
    def dtype(self):
        return np.dtype(self._dtype)

    def as_linear_operator(self):
        """A scipy.sparse.linalg.LinearOperator for A (rmatvec is the adjoint)."""
        from scipy.sparse.linalg import LinearOperator

        shape = self._shape
        M, N = self.shape

        def matvec(v):
            return self.trafo(np.reshape(v, shape))

        def rmatvec(v):
            return self.adjoint(np.ravel(v)).ravel()

        def matmat(V):
            V = np.asarray(V)
            return self.trafo(np.ascontiguousarray(V.T).reshape((V.shape[1],) + shape)).T

        def rmatmat(V):
            V = np.asarray(V)
            return self.adjoint(np.ascontiguousarray(V.T)).reshape(V.shape[1], -1).T

        return LinearOperator((M, N), matvec=matvec, rmatvec=rmatvec, matmat=matmat,
                              rmatmat=rmatmat, dtype=self._dtype)

    def __repr__(self):
        return f"<vexa.{type(self).__name__} coefficients {self._shape}, {self.shape[0]} nodes>"
