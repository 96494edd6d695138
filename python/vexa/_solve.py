"""Iterative solution of A f_hat = y for any plan."""
from dataclasses import dataclass, field

import numpy as np

from . import _vexa
from ._base import _Transform, as_float_array, integer, real

_METHODS = {
    "cgnr": _vexa.SOLVER_CGNR,
    "cgne": _vexa.SOLVER_CGNE,
    "landweber": _vexa.SOLVER_LANDWEBER,
    "steepest_descent": _vexa.SOLVER_STEEPEST_DESCENT,
}
_LANDWEBER_NORMS = 1 << 4


@dataclass
class SolveInfo:
    """What vexa.solve did: steps taken, relative residual reached, whether it
    reached rtol, and the relative residual before each step and at the end."""

    iterations: int
    residual: float
    converged: bool
    history: list = field(default_factory=list)


def _operator_norm_squared(plan, rows, steps=20):
    """||A||^2 by power iteration on A^H A (for the Landweber step)."""
    rng = np.random.default_rng(0)
    v = rng.standard_normal(plan.coefficient_shape)
    if plan.dtype == np.complex128:
        v = v + 1j * rng.standard_normal(plan.coefficient_shape)
    estimate = 0.0
    for _ in range(steps):
        norm = np.linalg.norm(v)
        if norm == 0.0:
            return 1.0
        w = plan.adjoint(plan.trafo(v / norm) * rows)
        estimate = np.linalg.norm(w)
        v = w
    return estimate


def solve(plan, y, method="cgnr", weights=None, damping=None, maxiter=50, rtol=1e-10,
          x0=None, callback=None, alpha=None):
    """Least-squares fit of coefficients to samples: A f_hat ~ y.

    plan      any vexa plan (A = plan.trafo, A^H = plan.adjoint)
    y         samples, shape (M,)
    method    "cgnr" (default; minimises ||y - A f_hat||_W), "cgne" (minimal
              ||f_hat||_D solution of consistent systems), "landweber",
              "steepest_descent"
    weights   W, M non-negative sample weights (e.g. density compensation)
    damping   D, non-negative weights shaped like the coefficients
    maxiter   at most this many steps
    rtol      stop when ||y - A f_hat||_W <= rtol ||y||_W
    x0        initial guess, shaped like the coefficients (default 0)
    callback  called as callback(iteration, relative_residual) after each step
    alpha     Landweber step length (default 1 / ||W^(1/2) A||^2, estimated)

    Returns (f_hat, info): f_hat shaped like the plan's coefficients and a
    SolveInfo. The iteration runs in the library's solver, without the GIL.
    """
    if not isinstance(plan, _Transform):
        raise ValueError("plan: expected a vexa plan")
    if plan.dtype == np.complex64:
        raise ValueError("plan: the solvers take double-precision plans (dtype=np.complex128)")
    if method not in _METHODS:
        raise ValueError(f"method: expected one of {sorted(_METHODS)}, got {method!r}")
    maxiter = integer("maxiter", maxiter, 0, 2**63, "an integer >= 0")
    if not real("rtol", rtol, "a number >= 0") >= 0.0:
        raise ValueError(f"rtol: expected a number >= 0, got {rtol!r}")
    flags = _METHODS[method]
    # One consistent (compiled plan, M) pair, whatever set_points another
    # thread calls meanwhile.
    impl, M = plan._current()
    samples, _ = plan._input("y", y, (M,))
    if samples.shape[0] != 1:
        raise ValueError(f"y: expected shape ({M},), got {np.shape(y)}")
    if x0 is None:
        start = np.zeros((1,) + plan.coefficient_shape, dtype=plan.dtype)
    else:
        start, batched = plan._input("x0", x0, plan.coefficient_shape)
        if batched:
            raise ValueError(f"x0: expected shape {plan.coefficient_shape}")
    start = np.ascontiguousarray(plan._to_library(start)[0])
    w = None
    if weights is not None:
        w = as_float_array("weights", weights)
        if w.shape != (M,):
            raise ValueError(f"weights: expected shape ({M},), got {w.shape}")
        if not (w >= 0).all():
            raise ValueError("weights: must be non-negative")
    dmp = None
    if damping is not None:
        dmp = as_float_array("damping", damping)
        if dmp.shape != plan.coefficient_shape:
            raise ValueError(f"damping: expected shape {plan.coefficient_shape}, got "
                             f"{dmp.shape}")
        if not (dmp >= 0).all():
            raise ValueError("damping: must be non-negative")
        rows = np.ascontiguousarray(dmp.reshape((1,) + dmp.shape), dtype=plan.dtype)
        dmp = np.ascontiguousarray(plan._to_library(rows)[0].real, dtype=np.float64)
    elif hasattr(plan, "_solver_damping"):
        # Coefficients the plan's layout pads (odd mode counts) get damping 0,
        # which keeps them at 0 in every step.
        dmp = plan._solver_damping()
    if method == "landweber":
        flags |= _LANDWEBER_NORMS
        if alpha is None:
            scale = 1.0 if w is None else float(w.max())
            alpha = 1.0 / max(_operator_norm_squared(plan, 1.0) * scale, 1e-300)
    solver_type = _vexa.SolverComplex if plan.dtype == np.complex128 else _vexa.SolverDouble
    solver = solver_type(impl, flags, samples[0], start, w, dmp,
                         0.0 if alpha is None else real("alpha", alpha))
    y_norm = np.sqrt(np.sum((w if w is not None else 1.0) * np.abs(samples[0]) ** 2))
    scale = y_norm if y_norm > 0 else 1.0
    residual = np.sqrt(solver.dot_residual) / scale
    history = [residual]
    steps = 0
    # The conjugate-gradient methods have converged once the gradient of the
    # normal equations has vanished to rounding (an overdetermined problem
    # keeps a residual above any rtol); a further step would divide two
    # rounding errors by each other.
    gradient_floor = (np.finfo(np.float64).eps ** 2) * solver.dot_adj_residual
    while steps < maxiter and not residual <= rtol:
        if method in ("cgnr", "cgne") and not solver.dot_adj_residual > gradient_floor:
            break
        residual = np.sqrt(solver.step(1)) / scale
        steps += 1
        history.append(residual)
        if callback is not None:
            callback(steps, residual)
    buffer = solver.iterate().reshape(1, -1)
    out = np.empty((1,) + plan.coefficient_shape, dtype=plan.dtype)
    plan._from_library(buffer, out)
    return out[0], SolveInfo(steps, float(residual), bool(residual <= rtol), history)
