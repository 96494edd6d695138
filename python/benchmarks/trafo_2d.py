"""Time of the 2-d fast transform from Python: N = 512^2, M = 10^6, m = 8,
sigma = 2, window values precomputed (the plan of the C benchmark's
trafo/d=2/PRE_PSI row), with the error against exact sums at 10 nodes; and
the gain of one batched call over K plans. With --conventions, the same
transform with radians (period=2 pi), coefficients in FFT order and an odd
side, each with its error against exact sums.

    python3 trafo_2d.py [--repetitions 15] [--side 512] [--nodes 1000000] [--conventions]
"""
import argparse
import time

import numpy as np

import vexa


def median_ms(function, repetitions):
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return 1e3 * float(np.median(times))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repetitions", type=int, default=15)
    parser.add_argument("--side", type=int, default=512)
    parser.add_argument("--nodes", type=int, default=1000000)
    parser.add_argument("--batch", type=int, default=8)
    parser.add_argument("--batch-side", type=int, default=64)
    parser.add_argument("--conventions", action="store_true")
    options = parser.parse_args()
    N, M = options.side, options.nodes
    rng = np.random.default_rng(2024)
    x = rng.uniform(-0.5, 0.5, (M, 2))
    f_hat = rng.uniform(-1, 1, (N, N)) + 1j * rng.uniform(-1, 1, (N, N))
    start = time.perf_counter()
    plan = vexa.Plan((N, N), x, m=8, sigma=2.0)
    setup_ms = 1e3 * (time.perf_counter() - start)
    out = np.empty(M, dtype=np.complex128)
    plan.trafo(f_hat, out=out)
    sample = np.arange(10) * 7919 % M
    k = np.arange(-N // 2, N // 2)
    exact = np.array([np.exp(-2j * np.pi * k * x[j, 0]) @ f_hat @ np.exp(-2j * np.pi * k * x[j, 1])
                      for j in sample])
    error = np.linalg.norm(out[sample] - exact) / np.linalg.norm(exact)
    trafo_ms = median_ms(lambda: plan.trafo(f_hat, out=out), options.repetitions)
    adjoint_ms = median_ms(lambda: plan.adjoint(out), options.repetitions)
    print(f"2-d N = {N}^2, M = {M}: plan + precompute {setup_ms:.0f} ms, "
          f"trafo median {trafo_ms:.1f} ms ({1e9 * trafo_ms / 1e3 / M:.1f} ns/node), "
          f"adjoint median {adjoint_ms:.1f} ms, relative error {error:.1e}")

    if options.conventions:
        conventions(x, f_hat, sample, options.repetitions)

    # K coefficient arrays: one plan and one batched call against K plans.
    K, side = options.batch, options.batch_side
    batch = rng.uniform(-1, 1, (K, side, side)) + 0j

    def one_plan():
        vexa.Plan((side, side), x, m=8, sigma=2.0).trafo(batch)

    def many_plans():
        for i in range(K):
            vexa.Plan((side, side), x, m=8, sigma=2.0).trafo(batch[i])

    batched, separate = median_ms(one_plan, 3), median_ms(many_plans, 3)
    print(f"K = {K} arrays of {side}^2 at M = {M} nodes: one plan, batched {batched:.0f} ms; "
          f"{K} plans {separate:.0f} ms; speed-up {separate / batched:.2f}")


def conventions(x, f_hat, sample, repetitions):
    """trafo and adjoint medians of the conventions that change the layout or
    the nodes, against the plain plan's figures above."""
    N = f_hat.shape[0]
    cases = [("period=2 pi", (N, N), dict(period=2 * np.pi), 2 * np.pi * x, False),
             ("fft_order", (N, N), dict(fft_order=True), x, True),
             (f"odd side {N - 1}", (N - 1, N - 1), {}, x, False)]
    for name, shape, keywords, nodes, fft_order in cases:
        coefficients = f_hat[:shape[0], :shape[1]]
        if fft_order:
            coefficients = np.fft.ifftshift(coefficients)
        plan = vexa.Plan(shape, nodes, m=8, sigma=2.0, **keywords)
        out = np.empty(len(x), dtype=np.complex128)
        plan.trafo(coefficients, out=out)
        k = [np.arange(-(n // 2), (n - 1) // 2 + 1) for n in shape]
        centred = f_hat[:shape[0], :shape[1]]
        exact = np.array([np.exp(-2j * np.pi * k[0] * x[j, 0]) @ centred @
                          np.exp(-2j * np.pi * k[1] * x[j, 1]) for j in sample])
        error = np.linalg.norm(out[sample] - exact) / np.linalg.norm(exact)
        trafo_ms = median_ms(lambda: plan.trafo(coefficients, out=out), repetitions)
        adjoint_ms = median_ms(lambda: plan.adjoint(out), repetitions)
        print(f"  {name}: trafo median {trafo_ms:.1f} ms, adjoint median {adjoint_ms:.1f} ms, "
              f"relative error {error:.1e}")


if __name__ == "__main__":
    main()
