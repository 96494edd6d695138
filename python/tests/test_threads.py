"""Distinct plans on distinct threads give the results of a serial run; one
plan shared by threads serialises its calls."""
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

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


# Every method that changes a plan (set_points with the same and with another
# number of nodes, vexa.solve, which drives the plan's own arrays) raced
# against the transforms on the same plan from several threads: no crash,
# and every result is the transform of one of the node sets, bit for bit.
@pytest.mark.parametrize("kind", ["core", "core_eps", "cosine", "sine"])
def test_mutations_race_the_transforms(kind):
    rng = np.random.default_rng(11)
    if kind.startswith("core"):
        low, shape, make = -0.5, (16, 12), vexa.Plan
        data = complex_normal
    else:
        low, shape = 0.0, (16, 12)
        make = vexa.CosinePlan if kind == "cosine" else vexa.SinePlan
        data = lambda rng, shape: rng.standard_normal(shape)  # noqa: E731
    node_sets = [rng.uniform(low, 0.5, (M, 2)) for M in (200, 200, 150)]
    p = make(shape, node_sets[0], 1e-9) if kind == "core_eps" else make(shape, node_sets[0], m=6)
    # Batches: each row of a batch points the plan's record at new arrays.
    f_hat = data(rng, (12,) + p.coefficient_shape)
    f = data(rng, (12, 200))
    forward, backward = [], []
    for nodes in node_sets:
        p.set_points(nodes)
        forward.append(p.trafo(f_hat))
        if len(nodes) == 200:
            backward.append(p.adjoint(f))
    stop = threading.Event()
    failures = []

    def mutate():
        # Mostly the same number of nodes (the compiled plan's own set_points),
        # now and then another one (a new compiled plan) and a solve.
        step = 0
        while not stop.is_set():
            p.set_points(node_sets[2 if step % 8 == 7 else step % 2])
            if step % 16 == 5:
                vexa.solve(p, data(rng, p.shape[0]), maxiter=2)
            step += 1

    def transform(seed):
        for _ in range(30):
            result = p.trafo(f_hat)
            if not any(np.array_equal(result, r) for r in forward):
                failures.append("trafo")
            try:
                result = p.adjoint(f)
            except ValueError as error:
                # The nodes were the 150 ones at that moment.
                if "f: expected shape (150,) or (K, 150)" not in str(error):
                    failures.append(str(error))
                continue
            if not any(np.array_equal(result, r) for r in backward):
                failures.append("adjoint")

    mutator = threading.Thread(target=mutate)
    mutator.start()
    try:
        with ThreadPoolExecutor(8) as pool:
            list(pool.map(transform, range(8)))
    finally:
        stop.set()
        mutator.join()
    assert not failures, failures[:5]


# The plans without set_points have one mutating caller, vexa.solve, which
# points the plan's record at its own arrays while it steps.
@pytest.mark.parametrize("kind", ["frequency", "sphere", "rotation"])
def test_solve_races_the_transforms(kind):
    rng = np.random.default_rng(12)
    M = 120
    if kind == "frequency":
        p = vexa.FrequencyPlan(rng.uniform(-3, 3, (M, 2)), rng.uniform(-4, 4, (30, 2)), m=6)
    elif kind == "sphere":
        p = vexa.SpherePlan(6, np.c_[rng.uniform(0, np.pi, M), rng.uniform(0, 6, M)])
    else:
        p = vexa.RotationPlan(3, np.c_[rng.uniform(0, 6, M), rng.uniform(0, np.pi, M),
                                       rng.uniform(0, 6, M)])
    f_hat = complex_normal(rng, (8,) + p.coefficient_shape)
    f = complex_normal(rng, (8, M))
    forward, backward = p.trafo(f_hat), p.adjoint(f)
    stop = threading.Event()
    failures = []

    def mutate():
        while not stop.is_set():
            vexa.solve(p, f[0], maxiter=3)

    def transform(_):
        for _ in range(20):
            if not np.array_equal(p.trafo(f_hat), forward):
                failures.append("trafo")
            if not np.array_equal(p.adjoint(f), backward):
                failures.append("adjoint")

    mutator = threading.Thread(target=mutate)
    mutator.start()
    try:
        with ThreadPoolExecutor(6) as pool:
            list(pool.map(transform, range(6)))
    finally:
        stop.set()
        mutator.join()
    assert not failures, failures[:5]


# Problems large enough that the library splits the window step, the FFT and
# the deconvolution over several threads (it takes fewer threads than asked
# for small ones).
def _thread_cases():
    rng = np.random.default_rng(11)
    x1 = rng.uniform(-0.5, 0.5, 120000)
    x2 = rng.uniform(-0.5, 0.5, (30000, 2))
    x3 = rng.uniform(-0.5, 0.5, (6000, 3))
    v2 = rng.uniform(-20, 20, (3000, 2))
    sphere = np.c_[rng.uniform(0, np.pi, 20000), rng.uniform(0, 2 * np.pi, 20000)]
    euler = np.c_[rng.uniform(-np.pi, np.pi, 4000), rng.uniform(0, np.pi, 4000),
                  rng.uniform(-np.pi, np.pi, 4000)]
    return {
        "1-d eps": lambda T: vexa.Plan((512,), x1, 1e-9, nthreads=T),
        "2-d eps": lambda T: vexa.Plan((96, 64), x2, 1e-6, nthreads=T),
        "2-d m": lambda T: vexa.Plan((64, 64), x2, m=6, nthreads=T),
        "3-d eps": lambda T: vexa.Plan((24, 16, 32), x3, 1e-8, nthreads=T),
        "frequencies": lambda T: vexa.FrequencyPlan(x2, v2, 1e-8, nthreads=T),
        "sphere": lambda T: vexa.SpherePlan(48, sphere, 1e-9, nthreads=T),
        "rotations": lambda T: vexa.RotationPlan(10, euler, 1e-8, nthreads=T),
        "1-d cosine": lambda T: vexa.CosinePlan((2048,), 0.25 + 0.5 * x1, 1e-9, nthreads=T),
        "2-d cosine": lambda T: vexa.CosinePlan((128, 96), 0.25 + 0.5 * x2, 1e-9, nthreads=T),
        "3-d sine": lambda T: vexa.SinePlan((24, 20, 28), 0.25 + 0.5 * x3, 1e-6, nthreads=T),
        "2-d sine m": lambda T: vexa.SinePlan((128, 128), 0.25 + 0.5 * x2, m=5, nthreads=T),
    }


@pytest.mark.parametrize("kind", list(_thread_cases()))
def test_results_do_not_depend_on_the_thread_count(kind):
    make = _thread_cases()[kind]
    rng = np.random.default_rng(5)
    plans = {T: make(T) for T in (1, 2, 3, 7)}
    if plans[1].dtype == np.float64:
        coefficients = rng.standard_normal(plans[1].coefficient_shape)
        samples = rng.standard_normal(plans[1].trafo(coefficients).shape)
    else:
        coefficients = complex_normal(rng, plans[1].coefficient_shape)
        samples = complex_normal(rng, plans[1].trafo(coefficients).shape)
    results = {T: (p.trafo(coefficients), p.adjoint(samples)) for T, p in plans.items()}
    assert plans[7].nthreads == 7 and plans[1].nthreads == 1
    for T in (3, 7):
        for a, b in zip(results[2], results[T]):
            assert np.array_equal(a, b), f"{T} threads differ from 2"
    # With threads the additions are grouped by tile: the same sums, rounded
    # differently. The polynomial stages of the sphere and the rotation group
    # amplify the core's rounding by their condition (about 1e3).
    rounding = 1e-11 if kind in ("sphere", "rotations") else 1e-13
    for a, b in zip(results[1], results[2]):
        assert np.linalg.norm(a - b) <= rounding * np.linalg.norm(a)


@pytest.mark.parametrize("nthreads", [0, -1, 1.5, "2", True])
def test_thread_counts_are_checked(nthreads):
    with pytest.raises(ValueError, match="nthreads"):
        vexa.Plan((8,), np.zeros(3), nthreads=nthreads)


def test_default_thread_count_is_the_cores_available():
    import os
    p = vexa.Plan((8,), np.zeros(3))
    assert p.nthreads == len(os.sched_getaffinity(0))
    assert vexa.Plan((8,), np.zeros(3), nthreads=1).nthreads == 1
