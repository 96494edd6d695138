"""Every row of the "Coming from FINUFFT / ducc0" table of docs/python.md: the
vexa call on the right against numpy direct sums of the call on the left, as
FINUFFT's and ducc0's documentation define it."""
import os
import re

import numpy as np
import pytest

import vexa
from conftest import complex_normal, fourier_matrix, relative

PAGE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "python.md")
N, N1, N2, M, K = 15, 12, 9, 40, 30
EPS = 1e-10


def table_rows():
    with open(PAGE, encoding="utf-8") as page:
        text = page.read()
    table = text.split("<!-- coming-from table -->")[1].split("<!-- end of coming-from table -->")[0]
    return re.findall(r"^\| `(.+?)` \| `(.+?)` \|$", table, flags=re.M)


def data():
    rng = np.random.default_rng(33)
    x, y = rng.uniform(-np.pi, np.pi, M), rng.uniform(0, 2 * np.pi, M)
    return dict(np=np, vexa=vexa, eps=EPS, N=N, N1=N1, N2=N2, x=x, y=y, xy=np.c_[x, y],
                u=rng.uniform(0.0, 1.0, (M, 2)), s=rng.uniform(-30.0, 30.0, K),
                c=complex_normal(rng, M), f=complex_normal(rng, N),
                F=complex_normal(rng, (N1, N2)))


def type_1(points, c, shape, isign=1, fft_order=False, period=2 * np.pi):
    """f_k = sum_j c_j exp(isign i k . x_j) (2 pi / period in place of i)."""
    A = fourier_matrix(shape, points, period=period, sign=isign, fft_order=fft_order)
    return (A.T @ c).reshape(shape)


def type_2(points, coefficients, isign=-1, fft_order=False, period=2 * np.pi):
    """c_j = sum_k f_k exp(isign i k . x_j)."""
    A = fourier_matrix(coefficients.shape, points, period=period, sign=isign,
                       fft_order=fft_order)
    return A @ coefficients.ravel()


# What each call on the left computes, keyed by its text in the table.
REFERENCE = {
    "finufft.nufft1d1(x, c, N, eps=eps)": lambda g: type_1(g["x"], g["c"], (N,)),
    "finufft.nufft1d1(x, c, N, eps=eps, isign=-1, modeord=1)":
        lambda g: type_1(g["x"], g["c"], (N,), isign=-1, fft_order=True),
    "finufft.nufft1d2(x, f, eps=eps)": lambda g: type_2(g["x"], g["f"]),
    "finufft.nufft2d1(x, y, c, (N1, N2), eps=eps)":
        lambda g: type_1(g["xy"], g["c"], (N1, N2)),
    "finufft.nufft2d2(x, y, F, eps=eps, isign=1)": lambda g: type_2(g["xy"], g["F"], isign=1),
    # f_k = sum_j c_j exp(+i s_k x_j)
    "finufft.nufft1d3(x, c, s, eps=eps)":
        lambda g: np.exp(1j * np.outer(g["s"], g["x"])) @ g["c"],
    "ducc0.nufft.u2nu(grid=F, coord=xy, forward=True, epsilon=eps, periodicity=2*np.pi)":
        lambda g: type_2(g["xy"], g["F"], isign=-1),
    "ducc0.nufft.nu2u(points=c, coord=xy, forward=False, epsilon=eps, "
    "out=np.empty((N1, N2), complex), periodicity=2*np.pi)":
        lambda g: type_1(g["xy"], g["c"], (N1, N2), isign=1),
    "ducc0.nufft.u2nu(grid=F, coord=u, forward=False, epsilon=eps, periodicity=1.0, "
    "fft_order=True)":
        lambda g: type_2(g["u"], g["F"], isign=1, fft_order=True, period=1.0),
    "ducc0.nufft.plan(nu2u=False, coord=xy, grid_shape=(N1, N2), epsilon=eps)"
    ".u2nu(grid=F, forward=True)": lambda g: type_2(g["xy"], g["F"], isign=-1),
}


def test_every_row_has_a_reference():
    assert sorted(theirs for theirs, _ in table_rows()) == sorted(REFERENCE)


@pytest.mark.parametrize("theirs, ours", table_rows())
def test_row_computes_the_same_sums(theirs, ours):
    namespace = data()
    exact = REFERENCE[theirs](namespace)
    result = eval(ours, namespace)  # noqa: S307 - the documented call, verbatim
    assert result.shape == exact.shape
    assert relative(result, exact) <= EPS
