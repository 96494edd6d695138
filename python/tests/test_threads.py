"""Distinct plans on distinct threads give the results of a serial run."""
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import vexa
from conftest import complex_normal, unit_vectors


def work(seed):
    rng = np.random.default_rng(seed)
    results = []
    p = vexa.Plan((16, 16), rng.uniform(-0.5, 0.5, (300, 2)), m=6)
    f = p.trafo(complex_normal(rng, (3, 16, 16)))
    results += [f, p.adjoint(f)]
    c = vexa.CosinePlan((12,), rng.uniform(0, 0.5, 50), m=4)
    results.append(c.adjoint(c.trafo(rng.standard_normal(12))))
    s = vexa.SpherePlan(6 + seed % 3, np.c_[rng.uniform(0, np.pi, 40), rng.uniform(0, 6, 40)])
    results.append(s.adjoint(s.trafo(complex_normal(rng, s.coefficient_shape))))
    results.append(vexa.solve(p, f[0], maxiter=5)[0])
    results.append(vexa.SphericalTriangulation(unit_vectors(rng, 30)).region_areas())
    return results


def test_threads_match_serial():
    seeds = list(range(8))
    serial = [work(s) for s in seeds]
    with ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(work, seeds))
    for a, b in zip(serial, threaded):
        for x, y in zip(a, b):
            assert np.array_equal(x, y)


def test_one_plan_shared_by_threads():
    rng = np.random.default_rng(3)
    p = vexa.Plan((32,), rng.uniform(-0.5, 0.5, 100), m=8)
    inputs = [complex_normal(rng, 32) for _ in range(16)]
    with ThreadPoolExecutor(4) as pool:
        threaded = list(pool.map(p.trafo, inputs))
    for f_hat, f in zip(inputs, threaded):
        assert np.array_equal(f, p.trafo(f_hat))
