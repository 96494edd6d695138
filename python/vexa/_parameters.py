"""Parameters (cut-off m, grid lengths) for a requested accuracy eps."""
import math
import warnings

from . import _vexa


def _check_eps(eps):
    eps = float(eps)
    if not (math.isfinite(eps) and eps > 0.0):
        raise ValueError(f"eps: expected a positive accuracy, got {eps!r}")
    return eps


def choose_parameters(family, n_modes, eps, M=1, flags=0):
    """(m, lengths) of the fastest plan of `family` predicted to reach relative
    error eps. Below the reachable floor the most accurate parameters are
    returned with a RuntimeWarning."""
    eps = _check_eps(eps)
    if family != "core":
        raise NotImplementedError(f"eps= is not available for this plan yet; give m= "
                                  f"(and sigma= or n=) instead")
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
