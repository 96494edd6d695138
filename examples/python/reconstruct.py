"""Radial MRI reconstruction with vexa.solve.

A Shepp-Logan head phantom is sampled on a radial trajectory (S spokes of P
samples through the centre of k-space) by the fast transform, a little noise
is added, and the image is recovered twice: by one density-compensated
adjoint ("gridding") and by CGNR on the density-weighted least-squares
problem with a damping that is 1 on the disk holding the head and small
outside it. With matplotlib installed a figure goes to reconstruct.png.

    python3 reconstruct.py [--size 128] [--spokes 202] [--samples 256]
                           [--iterations 20] [--noise 0.01] [--output DIR]
"""
import argparse
import os
import sys

import numpy as np

import vexa

# The modified Shepp-Logan ellipses: intensity, half-axes a, b, centre, angle (degrees).
ELLIPSES = [
    (1.0, 0.69, 0.92, 0.0, 0.0, 0.0), (-0.8, 0.6624, 0.874, 0.0, -0.0184, 0.0),
    (-0.2, 0.11, 0.31, 0.22, 0.0, -18.0), (-0.2, 0.16, 0.41, -0.22, 0.0, 18.0),
    (0.1, 0.21, 0.25, 0.0, 0.35, 0.0), (0.1, 0.046, 0.046, 0.0, 0.1, 0.0),
    (0.1, 0.046, 0.046, 0.0, -0.1, 0.0), (0.1, 0.046, 0.023, -0.08, -0.605, 0.0),
    (0.1, 0.023, 0.023, 0.0, -0.606, 0.0), (0.1, 0.023, 0.046, 0.06, -0.605, 0.0),
]


def shepp_logan(size, sub=4):
    """The phantom on a size x size pixel grid, each pixel averaged over sub^2 points."""
    offsets = (np.arange(size * sub) + 0.5) / (size * sub)
    x = -1.0 + 2.0 * offsets
    y = 1.0 - 2.0 * offsets
    X, Y = np.meshgrid(x, y)
    image = np.zeros_like(X)
    for intensity, a, b, x0, y0, degrees in ELLIPSES:
        phi = np.radians(degrees)
        u = (X - x0) * np.cos(phi) + (Y - y0) * np.sin(phi)
        w = -(X - x0) * np.sin(phi) + (Y - y0) * np.cos(phi)
        image += intensity * ((u / a) ** 2 + (w / b) ** 2 <= 1.0)
    return image.reshape(size, sub, size, sub).mean(axis=(1, 3))


def radial_trajectory(spokes, samples):
    """Nodes (M, 2) and the area of k-space each one stands for."""
    dr, dtheta = 1.0 / samples, np.pi / spokes
    r = (np.arange(samples) - samples // 2) * dr
    theta = dtheta * np.arange(spokes)
    x = np.stack([np.outer(np.cos(theta), r), np.outer(np.sin(theta), r)], axis=-1)
    weights = np.where(r == 0.0, 0.25 * np.pi * dr * dr / spokes, np.abs(r) * dr * dtheta)
    return x.reshape(-1, 2), np.tile(weights, spokes)


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--size", type=int, default=128)
    parser.add_argument("--spokes", type=int, default=202)
    parser.add_argument("--samples", type=int, default=256)
    parser.add_argument("--iterations", type=int, default=20)
    parser.add_argument("--noise", type=float, default=0.01)
    parser.add_argument("--output", default=".")
    options = parser.parse_args(argv)
    N = options.size

    phantom = shepp_logan(N)
    x, weights = radial_trajectory(options.spokes, options.samples)
    plan = vexa.Plan((N, N), x, m=8, sigma=2.0)
    print(f"{N} x {N} phantom, {options.spokes} spokes x {options.samples} samples = "
          f"{len(x)} nodes")

    # Samples of the phantom's Fourier data plus noise with a fixed seed.
    data = plan.trafo(phantom)
    rms = np.sqrt(np.mean(np.abs(data) ** 2) / 2)
    rng = np.random.default_rng(20261220)
    data = data + options.noise * rms * (rng.standard_normal(len(x)) +
                                         1j * rng.standard_normal(len(x)))

    def error(image):
        return np.linalg.norm(image.real - phantom) / np.linalg.norm(phantom)

    # (a) Gridding: one adjoint of the density-weighted data.
    gridding = plan.adjoint(weights * data)
    # (b) CGNR with the density weights; the damping acts in image space.
    u = (np.arange(N) - N / 2 + 0.5) / (N / 2)
    damping = np.where(u[:, None] ** 2 + u[None, :] ** 2 < 0.96 ** 2, 1.0, 0.05)
    cgnr, info = vexa.solve(plan, data, method="cgnr", weights=weights, damping=damping,
                            maxiter=options.iterations, rtol=0.0)
    print(f"gridding: relative error {error(gridding):.4f}")
    print(f"CGNR, {info.iterations} steps: relative error {error(cgnr):.4f}, "
          f"relative residual {info.residual:.3e}")

    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        print("matplotlib is not installed: no figure")
    else:
        figure, axes = plt.subplots(1, 4, figsize=(16, 4.4))
        panels = [(phantom, "phantom", (0, 1)), (gridding.real, "gridding", (0, 1)),
                  (cgnr.real, f"CGNR, {info.iterations} steps", (0, 1)),
                  (np.abs(cgnr.real - phantom), "|CGNR - phantom|", None)]
        for axis, (image, title, limits) in zip(axes, panels):
            shown = axis.imshow(image, cmap="gray" if limits else "magma",
                                vmin=limits[0] if limits else None,
                                vmax=limits[1] if limits else None)
            axis.set_title(title)
            axis.axis("off")
            figure.colorbar(shown, ax=axis, fraction=0.046, pad=0.04)
        figure.suptitle(f"Radial MRI reconstruction: {options.spokes} spokes x "
                        f"{options.samples} samples")
        path = os.path.join(options.output, "reconstruct.png")
        figure.savefig(path, dpi=100, bbox_inches="tight")
        print(f"figure written to {path}")
    # The iterative reconstruction should beat gridding.
    return 0 if error(cgnr) < error(gridding) else 1


if __name__ == "__main__":
    sys.exit(main())
