"""Array handling shared by every plan: shapes, batches, dtypes, out=."""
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
    """Nodes as an (M, d) float64 C-contiguous array; (M,) is accepted for d = 1."""
    x = as_float_array(name, x, copy=copy)
    if d == 1 and x.ndim == 1:
        x = x.reshape(-1, 1)
    if x.ndim != 2 or x.shape[1] != d:
        raise ValueError(f"{name}: expected shape (M, {d}), got {_shape_text(x.shape)}")
    if x.shape[0] < 1:
        raise ValueError(f"{name}: at least one node is needed")
    check_size(name, x.size)
    return x


def check_range(name, x, low, high, wrap, period=1.0, closed=False):
    """Rejects coordinates outside [low, high) (or fold them when wrap is set)."""
    inside = (x >= low) & ((x <= high) if closed else (x < high))
    if inside.all():
        return x
    if not np.isfinite(x).all():
        raise ValueError(f"{name}: coordinates must be finite")
    if not wrap:
        bound = "]" if closed else ")"
        raise ValueError(f"{name}: coordinates must lie in [{low:g}, {high:g}{bound} "
                         f"(pass wrap=True to fold them into that range)")
    folded = low + np.mod(x - low, period)
    # Rounding can leave mod() exactly at the period.
    folded[folded >= low + period] = low
    return folded


# Sizes and indices of the library are C ints.
INT_MAX = 2**31 - 1


def check_size(name, count):
    if count > INT_MAX:
        raise ValueError(f"{name}: {count} entries exceed the library's limit of {INT_MAX}")


def even_lengths(name, values, d):
    if np.isscalar(values):
        values = (values,) * d
    values = tuple(int(v) for v in values)
    if len(values) != d:
        raise ValueError(f"{name}: expected {d} entries, got {len(values)}")
    return values


def modes_tuple(n_modes, minimum=2):
    if np.isscalar(n_modes):
        n_modes = (n_modes,)
    try:
        modes = tuple(int(N) for N in n_modes)
    except (TypeError, ValueError):
        raise ValueError(f"n_modes: expected a tuple of even integers, got {n_modes!r}") from None
    if not 1 <= len(modes) <= 3 and minimum == 2:
        raise ValueError(f"n_modes: 1 to 3 dimensions are supported, got {len(modes)}")
    for N in modes:
        if N < minimum or N % 2:
            raise ValueError(f"n_modes: every entry must be an even integer >= {minimum}, "
                             f"got {modes}")
    return modes


def fft_friendly(n):
    """The smallest even number >= n whose prime factors are 2, 3, 5 and 7."""
    n = max(2, int(np.ceil(n)))
    while True:
        if n % 2 == 0:
            rest = n
            for p in (2, 3, 5, 7):
                while rest % p == 0:
                    rest //= p
            if rest == 1:
                return n
        n += 1


class _Transform:
    """A linear map A from coefficients to samples with its adjoint A^H.

    Subclasses set _impl (the compiled plan), _shape (coefficient shape),
    _dtype, _samples (M) and, where the library's coefficient layout
    differs from the array the user sees, override _to_library and
    _from_library.
    """

    _dtype = np.complex128

    # --- what was chosen ----------------------------------------------------
    @property
    def m(self):
        """Window cut-off: each node touches 2m+2 grid points per dimension."""
        return self._impl.m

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

    # --- validation ---------------------------------------------------------
    def _input(self, name, value, shape):
        """Array of `shape` or (K, *shape) in the plan's dtype; (array, batched)."""
        try:
            array = np.asarray(value)
        except Exception as error:  # noqa: BLE001
            raise ValueError(f"{name}: not convertible to an array ({error})") from None
        kinds = "biufc" if self._dtype == np.complex128 else "biuf"
        if array.dtype.kind not in kinds:
            want = "complex" if self._dtype == np.complex128 else "real"
            raise ValueError(f"{name}: expected {want} numbers, got dtype {array.dtype}")
        if array.shape == shape:
            batched = False
            array = array.reshape((1,) + shape)
        elif array.ndim == len(shape) + 1 and array.shape[1:] == shape:
            batched = True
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
    def _forward(self, impl, op, f_hat, out):
        f_hat, batched = self._input("f_hat", f_hat, self._shape)
        rows = f_hat.shape[0]
        result = self._output(out, rows, (self._samples,), batched)
        impl.run(op, self._to_library(f_hat), result.reshape(rows, -1))
        return result

    def _backward(self, impl, op, f, out):
        f, batched = self._input("f", f, (self._samples,))
        rows = f.shape[0]
        f = self._adjoint_input(f)
        result = self._output(out, rows, self._shape, batched)
        full = result.reshape((rows,) + self._shape)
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
        return self._forward(self._impl, _TRAFO, f_hat, out)

    def adjoint(self, f, out=None):
        """Fast adjoint A^H f (the conjugate transpose: exp(+2 pi i ...) for the
        Fourier plans), not the inverse; see vexa.solve for that.

        f: (M,) or (K, M). Returns coefficient_shape or (K, *coefficient_shape),
        written into out when given."""
        return self._backward(self._impl, _ADJOINT, f, out)

    def trafo_direct(self, f_hat, out=None):
        """The forward sums of trafo, evaluated term by term in O(N M)."""
        return self._forward(self._direct(), _TRAFO_DIRECT, f_hat, out)

    def adjoint_direct(self, f, out=None):
        """The adjoint sums of adjoint, evaluated term by term in O(N M)."""
        return self._backward(self._direct(), _ADJOINT_DIRECT, f, out)

    @property
    def shape(self):
        """(M, number of coefficients): the shape of the matrix A."""
        return (self._samples, int(np.prod(self._shape)))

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

        return LinearOperator(self.shape, matvec=matvec, rmatvec=rmatvec, matmat=matmat,
                              rmatmat=rmatmat, dtype=self._dtype)

    def __repr__(self):
        return f"<vexa.{type(self).__name__} coefficients {self._shape}, {self._samples} nodes>"
