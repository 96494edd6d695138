"""Delaunay triangulation and Voronoi regions of random points on the sphere."""
import numpy as np

import vexa

rng = np.random.default_rng(7)
points = rng.standard_normal((500, 3))
points /= np.linalg.norm(points, axis=1)[:, None]

mesh = vexa.SphericalTriangulation(points)
areas = mesh.region_areas()
print(f"{len(mesh.simplices)} triangles, {len(mesh.voronoi_vertices)} Voronoi vertices")
print(f"region areas from {areas.min():.4f} to {areas.max():.4f}, "
      f"sum - 4 pi = {areas.sum() - 4 * np.pi:.1e}")
print(f"neighbours of point 0: {mesh.neighbors(0)}, nearest to the north pole: "
      f"{mesh.nearest([0, 0, 1])}")
assert abs(areas.sum() - 4 * np.pi) < 1e-10
