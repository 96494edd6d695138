"""Delaunay triangulation and Voronoi regions of points on the unit sphere."""
import numpy as np

from . import _vexa
from ._base import as_float_array


class SphericalTriangulation:
    """Delaunay triangulation of N >= 3 distinct unit vectors.

    SphericalTriangulation(points)    points: (N, 3), each of norm 1 (to 1e-10)

    .simplices         (T, 3) point indices per triangle, 0-based,
                       counterclockwise seen from outside the sphere
    .neighbors(i)      indices of the points joined to point i, counterclockwise
    .nearest(p)        index of the point nearest to the unit vector p
    .voronoi_vertices  (V, 3) Voronoi vertices (circumcentres of the triangles)
    .voronoi_regions   list: for every point, the indices of its region's
                       vertices, counterclockwise
    .region_areas()    (N,) areas of the Voronoi regions (they sum to 4 pi)

    Regions, areas and neighbours are in the order of the input points, so
    they compare with scipy.spatial.SphericalVoronoi. Points covering less
    than a hemisphere leave an open boundary; its outside is then covered by
    extra triangles for the Voronoi step only. The first three points must
    not lie on one great circle.
    """

    def __init__(self, points):
        points = as_float_array("points", points, copy=True)
        if points.ndim != 2 or points.shape[1] != 3:
            raise ValueError(f"points: expected shape (N, 3), got {points.shape}")
        if points.shape[0] < 3:
            raise ValueError("points: at least 3 points are needed")
        norms = np.linalg.norm(points, axis=1)
        if not np.all(np.abs(norms - 1.0) <= 1e-10):
            raise ValueError("points: every point must be a unit vector")
        self._points = points / norms[:, None]
        self._impl = _vexa.Triangulation(self._points)
        self._simplices = None
        self._voronoi = None

    @property
    def points(self):
        return self._points

    @property
    def simplices(self):
        if self._simplices is None:
            self._simplices = self._impl.simplices()
        return self._simplices

    def neighbors(self, i):
        """Indices of the points adjacent to point i, counterclockwise."""
        if int(i) != i or not 0 <= int(i) < len(self._points):
            raise ValueError(f"i: expected a point index in 0..{len(self._points) - 1}")
        return np.asarray(self._impl.neighbors(int(i)), dtype=np.intp)

    def nearest(self, p, return_distance=False):
        """Index of the point nearest to p (3 coordinates, normalised here);
        with return_distance, also the arc length to it."""
        p = as_float_array("p", p)
        if p.shape != (3,) or not np.linalg.norm(p) > 0:
            raise ValueError("p: expected a non-zero vector of 3 coordinates")
        p = p / np.linalg.norm(p)
        index, arc = self._impl.nearest(*p)
        return (index, arc) if return_distance else index

    def _voronoi_data(self):
        if self._voronoi is None:
            self._voronoi = self._impl.voronoi()
        return self._voronoi

    @property
    def voronoi_vertices(self):
        return self._voronoi_data()[0]

    @property
    def voronoi_regions(self):
        return self._voronoi_data()[1]

    def region_areas(self):
        """Areas of the Voronoi regions, in the order of the points."""
        return np.asarray(self._voronoi_data()[2])
