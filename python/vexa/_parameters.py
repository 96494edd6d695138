"""Parameters (cut-off m, grid lengths) for a requested accuracy eps."""


def choose_parameters(family, n_modes, eps):
    """(m, lengths) of the fastest plan of `family` reaching relative error eps."""
    raise NotImplementedError("eps= is not available in this build; give m= and sigma= or n=")
