"""vexa: fast trigonometric sums at arbitrary points (non-uniform FFTs).

Plans (each maps coefficients to samples with trafo and back with the
adjoint, both fast, plus the exact sums trafo_direct / adjoint_direct):

    Plan           d-variate Fourier sums at arbitrary nodes (d = 1, 2, 3)
    CosinePlan     cosine sums, real data
    SinePlan       sine sums, real data
    FrequencyPlan  arbitrary nodes and arbitrary frequencies
    SpherePlan     spherical harmonics at arbitrary points of the sphere
    RotationPlan   Wigner D-functions at arbitrary rotations

trafo / adjoint are one-shot forms of Plan, best_eps the accuracy floor, solve fits coefficients to
samples with an iterative solver, SphericalTriangulation builds Delaunay
triangulations and Voronoi regions on the sphere.
"""
from ._plans import CosinePlan, FrequencyPlan, Plan, SinePlan, adjoint, trafo
from ._solve import SolveInfo, solve
from ._parameters import best_eps
from ._sphere import RotationPlan, SpherePlan, sphere_threshold
from ._triangulation import SphericalTriangulation
from ._vexa import LibraryError, version as _version

__version__ = "%d.%d.%d" % _version()

__all__ = ["Plan", "CosinePlan", "SinePlan", "FrequencyPlan", "SpherePlan", "RotationPlan",
           "trafo", "adjoint", "solve", "SolveInfo", "SphericalTriangulation",
           "LibraryError", "best_eps", "sphere_threshold"]
