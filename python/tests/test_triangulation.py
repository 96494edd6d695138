"""The spherical triangulation against scipy.spatial.SphericalVoronoi."""
import numpy as np
import pytest
from scipy.spatial import SphericalVoronoi

import vexa
from conftest import unit_vectors


@pytest.mark.parametrize("count", [4, 12, 200])
def test_voronoi_against_scipy(rng, count):
    points = unit_vectors(rng, count)
    mesh = vexa.SphericalTriangulation(points)
    reference = SphericalVoronoi(points)
    reference.sort_vertices_of_regions()
    areas = mesh.region_areas()
    assert np.allclose(areas, reference.calculate_areas(), rtol=1e-9, atol=1e-12)
    assert abs(areas.sum() - 4 * np.pi) < 1e-10
    # The same vertices, and each point's region made of the same vertices.
    ours, theirs = mesh.voronoi_vertices, reference.vertices
    assert len(ours) == 2 * count - 4
    match = np.argmin(np.linalg.norm(ours[:, None, :] - theirs[None, :, :], axis=2), axis=1)
    assert np.allclose(ours, theirs[match], atol=1e-9)
    assert len(set(match)) == len(theirs)
    for i in range(count):
        assert sorted(match[mesh.voronoi_regions[i]]) == sorted(reference.regions[i])


def test_simplices_neighbors_and_nearest(rng):
    points = unit_vectors(rng, 60)
    mesh = vexa.SphericalTriangulation(points)
    triangles = mesh.simplices
    assert triangles.shape == (2 * 60 - 4, 3) and triangles.min() == 0
    # Counterclockwise seen from outside: positive triple product.
    a, b, c = (points[triangles[:, i]] for i in range(3))
    assert np.all(np.einsum("ij,ij->i", np.cross(b - a, c - a), a) > 0)
    # Delaunay: no point inside any triangle's circumcircle.
    normals = np.cross(b - a, c - a)
    normals /= np.linalg.norm(normals, axis=1)[:, None]
    assert np.all(points @ normals.T <= np.einsum("ij,ij->i", a, normals) + 1e-12)
    # Neighbours are the points sharing a triangle edge with i.
    for i in (0, 17, 59):
        edges = {int(v) for t in triangles if i in t for v in t if v != i}
        assert set(mesh.neighbors(i).tolist()) == edges
    for p in unit_vectors(rng, 20):
        brute = int(np.argmax(points @ p))
        index, arc = mesh.nearest(p, return_distance=True)
        assert index == brute and abs(arc - np.arccos(points[brute] @ p)) < 1e-12
        assert mesh.nearest(3 * p) == brute


def test_points_on_a_cap_leave_an_open_boundary(rng):
    points = unit_vectors(rng, 80)
    points = points[points[:, 2] > 0.3][:30]
    mesh = vexa.SphericalTriangulation(points)
    # A bounded triangulation has fewer than 2N - 4 triangles; the regions
    # still tile the sphere.
    assert len(mesh.simplices) < 2 * len(points) - 4
    assert abs(mesh.region_areas().sum() - 4 * np.pi) < 1e-10


@pytest.mark.parametrize("points, message", [
    (np.eye(3)[:2], "at least 3"),
    (np.ones((4, 2)), "shape"),
    (2 * np.eye(3), "must be a unit vector"),
    (np.array([[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, 0, 1.0]]), "great circle"),
    (np.array([[1, 0, 0], [0, 1, 0], [0, 0, 1], [1, 0, 0.0]]), "point 0 coincides"),
])
def test_triangulation_errors(points, message):
    with pytest.raises(ValueError, match=message):
        vexa.SphericalTriangulation(points)


def test_index_errors(rng):
    mesh = vexa.SphericalTriangulation(unit_vectors(rng, 10))
    with pytest.raises(ValueError, match="i:"):
        mesh.neighbors(10)
    with pytest.raises(ValueError, match="p:"):
        mesh.nearest([0, 0, 0])
