"""Parameters (cut-off m, grid lengths) for a requested accuracy eps."""
import math

import numpy as np
import warnings

from . import _vexa
from ._base import integer, real


def _check_eps(eps):
    eps = real("eps", eps, "a positive accuracy")
    if not (math.isfinite(eps) and eps > 0.0):
        raise ValueError(f"eps: expected a positive accuracy, got {eps!r}")
    return eps


def check_eps(eps, *others):
    """eps as a float, refusing it together with explicit parameters."""
    if any(other is not None for other in others):
        raise ValueError("eps: give eps, or m with sigma/n, not both")
    return _check_eps(eps)


def build_for_eps(make, eps):
    """make(eps) for the first eps the library accepts: eps itself or, below
    the reachable floor, the smallest of eps * 2^k (with a RuntimeWarning)."""
    eps = _check_eps(eps)
    tried = eps
    while True:
        try:
            plan = make(tried)
        except _vexa.EpsBelowFloor:
            if tried > 1e-6:
                raise ValueError(f"eps: no plan reaches {eps:g}") from None
            tried *= 2.0
            continue
        if tried != eps:
            warnings.warn(f"eps = {eps:g} is below the reachable accuracy; using the plan "
                          f"for eps = {tried:.1e}", RuntimeWarning, stacklevel=4)
        return plan


def choose_parameters(n_modes, eps, M=1, flags=0):
    """(m, lengths) of the fastest core plan predicted to reach relative
    error eps. Below the reachable floor the most accurate parameters are
    returned with a RuntimeWarning."""
    eps = _check_eps(eps)
    code, m, n = _vexa.choose_parameters(list(n_modes), int(M), eps, int(flags))
    if code == _vexa.EPS_BELOW_FLOOR:
        sigma = min(length / N for length, N in zip(n, n_modes))
        warnings.warn(f"eps = {eps:g} is below the reachable accuracy (about "
                      f"{_vexa.best_eps(len(n_modes), sigma):.1e}); using the most "
                      f"accurate parameters m = {m}, n = {tuple(n)}", RuntimeWarning,
                      stacklevel=4)
    elif code != _vexa.EPS_REACHED:
        raise ValueError(f"eps: no parameters for n_modes {tuple(n_modes)} and eps {eps:g}")
    return m, tuple(n)


def best_eps(d, sigma=None, dtype=None):
    """The smallest relative error eps a plan of dimension d accepts at the
    oversampling factor sigma (> 1), or at the best sigma of the range the
    tolerance plans choose from (1.25 to 3) when sigma is None. Below it a
    plan warns and takes its most accurate parameters. dtype=np.complex64
    gives the floor of the single-precision plans, below which they raise."""
    d = integer("d", d, 1, 3, "a dimension in 1..3")
    floor = _vexa.best_eps
    if dtype is not None and np.dtype(dtype) == np.complex64:
        floor = _vexa.single_best_eps
    elif dtype is not None and np.dtype(dtype) != np.complex128:
        raise ValueError(f"dtype: expected np.complex64 or np.complex128, got {np.dtype(dtype)}")
    if sigma is None:
        return min(floor(d, 1.25 + 0.05 * k) for k in range(36))
    sigma = real("sigma", sigma, "a finite number > 1")
    if not (math.isfinite(sigma) and sigma > 1.0):
        raise ValueError(f"sigma: oversampling must be a finite number > 1, got {sigma!r}")
    return floor(d, sigma)
