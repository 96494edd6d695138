"""The distributed grid over mpi4py: vexa_mpi_plan of the MPI companion
library, a 2-d or 3-d core transform whose oversampled grid is split over
the ranks of a communicator in slabs along axis 0.

    from mpi4py import MPI
    import vexa.mpi
    layout = vexa.mpi.GridPlan((64, 64), 0, eps=1e-9)      # sizes only
    ranks = layout.owner(x)              # the rank that must hold each node
    ... send every node to its owner (comm.alltoall / Alltoallv) ...
    plan = vexa.mpi.GridPlan((64, 64), len(mine), eps=1e-9)
    plan.x[:] = mine; plan.precompute()
    f = plan.trafo(f_hat_rows)           # this rank's coefficient rows

Every method but owner() and set_threads() is collective. The rows of the
coefficients a rank holds are rows (coefficient_start + r) % N[0] of the
centred coefficient array, r < coefficient_rows (coefficient_rows_of()
gives the global row indices).

The companion library is a shared object of a CMake build of this tree
(libvexa_mpi.so, linked with libvexa.so): found through the environment
variable VEXA_MPI_LIBRARY, else on the loader's paths.
"""
import ctypes
import ctypes.util
import os

import numpy as np

__all__ = ["GridPlan", "library"]

_library = None


def library():
    """The loaded companion library (ctypes.CDLL); OSError when there is none."""
    global _library
    if _library is None:
        path = os.environ.get("VEXA_MPI_LIBRARY") or ctypes.util.find_library("vexa_mpi")
        if not path:
            raise OSError("libvexa_mpi not found: set VEXA_MPI_LIBRARY to its path")
        _library = ctypes.CDLL(path, mode=ctypes.RTLD_GLOBAL)
        _declare(_library)
    return _library


def _comm_type():
    from mpi4py import MPI
    return ctypes.c_int if MPI._sizeof(MPI.Comm) == ctypes.sizeof(ctypes.c_int) else ctypes.c_void_p


def _record():
    """vexa_mpi_plan as vexa_mpi.h declares it, field by field."""
    p, i, d = ctypes.c_void_p, ctypes.c_int, ctypes.c_double

    class Record(ctypes.Structure):
        _fields_ = [("N_total", i), ("M_total", i), ("f_hat", p), ("f", p), ("trafo_op", p),
                    ("adjoint_op", p), ("d", i), ("N", i * 3), ("n", i * 3), ("m", i),
                    ("b", d * 3), ("fft_flags", ctypes.c_uint), ("comm", _comm_type()),
                    ("rank", i), ("ranks", i), ("slab_start", i), ("slab_rows", i),
                    ("coefficient_start", i), ("coefficient_rows", i), ("ghost_rows", i),
                    ("slab_starts", p), ("x", p), ("deconv_factors", p), ("grid", p),
                    ("ghost", p), ("fft_forward_plan", p), ("fft_backward_plan", p),
                    ("exchange", p), ("send_rows", p), ("exchange_buffer", p),
                    ("engine", p), ("engine_nodes", p), ("precomputed", i),
                    ("coefficient_exchange", p), ("grid_fft", p)]
    return Record


_Record = None


def _declare(lib):
    global _Record
    _Record = _record()
    plan, ints, comm = ctypes.POINTER(_Record), ctypes.POINTER(ctypes.c_int), _comm_type()
    lib.vexa_mpi_plan_init_guru.argtypes = [plan, ctypes.c_int, ints, ctypes.c_int, ints,
                                            ctypes.c_int, ctypes.c_uint, comm]
    lib.vexa_mpi_plan_init_eps.argtypes = [plan, ctypes.c_int, ints, ctypes.c_int,
                                           ctypes.c_double, ctypes.c_uint, comm]
    lib.vexa_mpi_plan_init_eps.restype = ctypes.c_int
    lib.vexa_mpi_plan_owner.argtypes = [plan, ctypes.POINTER(ctypes.c_double)]
    lib.vexa_mpi_plan_owner.restype = ctypes.c_int
    lib.vexa_mpi_plan_check.argtypes = [plan]
    lib.vexa_mpi_plan_check.restype = ctypes.c_char_p
    lib.vexa_mpi_plan_set_threads.argtypes = [plan, ctypes.c_int]
    for name in ("precompute", "trafo", "adjoint", "finalize"):
        getattr(lib, "vexa_mpi_plan_" + name).argtypes = [plan]


class GridPlan:
    """The distributed-grid transform of this rank: N the bandwidths (2 or 3,
    even), M this rank's node count. eps: the plan vexa_init_eps would make
    for the nodes of all ranks (the same on every rank); otherwise n (default
    2 next_power_of_2(N)) and m (default 8). comm: an mpi4py communicator
    (default COMM_WORLD); threads: threads of this rank's window step and FFT passes."""

    def __init__(self, N, M, eps=None, n=None, m=8, comm=None, threads=0):
        from mpi4py import MPI
        lib = library()
        comm = MPI.COMM_WORLD if comm is None else comm
        N = [int(v) for v in N]
        d = len(N)
        if d not in (2, 3):
            raise ValueError("GridPlan: N must have 2 or 3 entries")
        self._record = _Record()
        self._open = False
        handle = _comm_type()(MPI._handleof(comm))
        sizes = (ctypes.c_int * 3)(*N, *([1] * (3 - d)))
        if eps is not None:
            code = lib.vexa_mpi_plan_init_eps(ctypes.byref(self._record), d, sizes, int(M),
                                              float(eps), 64, handle)  # FFTW_ESTIMATE
            if code != 0:
                raise ValueError("GridPlan: no plan for eps %g (code %d)" % (eps, code))
        else:
            if n is None:
                n = [2 * (1 << max(0, (v - 1).bit_length())) for v in N]
            lengths = (ctypes.c_int * 3)(*[int(v) for v in n], *([1] * (3 - d)))
            lib.vexa_mpi_plan_init_guru(ctypes.byref(self._record), d, sizes, int(M), lengths,
                                        int(m), 64, handle)
        self._open = True
        if threads:
            self.set_threads(threads)

    # Views of the plan's arrays.
    def _view(self, address, count, dtype, shape):
        if count == 0:
            return np.zeros(shape, dtype)
        buffer = (ctypes.c_double * (count * (2 if dtype == np.complex128 else 1))).from_address(
            address)
        return np.frombuffer(buffer, dtype=dtype).reshape(shape)

    @property
    def d(self):
        return self._record.d

    @property
    def N(self):
        return tuple(self._record.N[:self.d])

    @property
    def n(self):
        return tuple(self._record.n[:self.d])

    @property
    def m(self):
        return self._record.m

    @property
    def x(self):
        """(M, d) nodes of this rank, writable; precompute() after a change."""
        r = self._record
        return self._view(r.x, r.M_total * r.d, np.float64, (r.M_total, r.d))

    @property
    def f(self):
        r = self._record
        return self._view(r.f, r.M_total, np.complex128, (r.M_total,))

    @property
    def f_hat(self):
        """This rank's coefficient rows, (coefficient_rows,) + N[1:]."""
        r = self._record
        return self._view(r.f_hat, r.N_total, np.complex128, (r.coefficient_rows,) + self.N[1:])

    def coefficient_rows_of(self):
        """Indices into axis 0 of the centred coefficient array of this rank's rows."""
        r = self._record
        return (r.coefficient_start + np.arange(r.coefficient_rows)) % self.N[0]

    @property
    def slab(self):
        """(first row, row count) of this rank's grid rows along axis 0."""
        return self._record.slab_start, self._record.slab_rows

    def owner(self, x):
        """The rank that must hold each node: x of shape (K, d) -> (K,) ints."""
        x = np.ascontiguousarray(np.asarray(x, dtype=np.float64).reshape(-1, self.d))
        lib, record = library(), ctypes.byref(self._record)
        pointer = ctypes.POINTER(ctypes.c_double)
        return np.array([lib.vexa_mpi_plan_owner(record, row.ctypes.data_as(pointer))
                         for row in x], dtype=np.int64)

    def set_threads(self, threads):
        library().vexa_mpi_plan_set_threads(ctypes.byref(self._record), int(threads))

    def check(self):
        """None, or the library's message (the same on every rank)."""
        message = library().vexa_mpi_plan_check(ctypes.byref(self._record))
        return message.decode() if message else None

    def precompute(self):
        library().vexa_mpi_plan_precompute(ctypes.byref(self._record))

    def trafo(self, f_hat=None):
        """Samples at this rank's nodes from this rank's coefficient rows."""
        if f_hat is not None:
            self.f_hat[...] = f_hat
        library().vexa_mpi_plan_trafo(ctypes.byref(self._record))
        return self.f.copy()

    def adjoint(self, f=None):
        """This rank's coefficient rows of the adjoint of all ranks' samples."""
        if f is not None:
            self.f[...] = f
        library().vexa_mpi_plan_adjoint(ctypes.byref(self._record))
        return self.f_hat.copy()

    def close(self):
        """Releases the plan (collective); a second call does nothing."""
        if self._open:
            library().vexa_mpi_plan_finalize(ctypes.byref(self._record))
            self._open = False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
