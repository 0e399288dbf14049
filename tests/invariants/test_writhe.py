"""Writhe of sampled Fourier curves (KnotDynamics::compute_writhe, reached through describe_fourier_block).

describe_fourier_block takes the writhe of its N samples r(2*pi*i/N) as an open chain: no segment
joins the last sample back to the first.
"""

from __future__ import annotations

import math

import numpy as np
import pytest

FIELDS = ("a_x", "b_x", "a_y", "b_y", "a_z", "b_z")


def samples(block, n):
    s = np.arange(n) * (2 * math.pi) / n
    k = np.arange(1, len(block.a_x) + 1)
    cos, sin = np.cos(np.outer(s, k)), np.sin(np.outer(s, k))
    return np.stack(
        [cos @ np.array(getattr(block, a)) + sin @ np.array(getattr(block, b)) for a, b in zip(FIELDS[::2], FIELDS[1::2])],
        axis=1,
    )


def open_chain_writhe(points):
    """The library's rule, written plainly: start-point separations, pairs i < j, no closing segment."""
    p = np.asarray(points)
    seg = p[1:] - p[:-1]
    total = 0.0
    for i in range(len(seg) - 1):
        r = p[i] - p[i + 1 : -1]
        d = np.linalg.norm(r, axis=1)
        terms = np.einsum("ij,ij->i", r, np.cross(seg[i], seg[i + 1 :])) / d**3
        total += terms[d >= 1e-6].sum()
    return total / (2 * math.pi)


def gauss_writhe_closed(points, chunk=256):
    """Independent reference: (1/4pi) * double Gauss sum over all segment pairs of the closed polygon, at midpoints."""
    p = np.asarray(points)
    seg = np.roll(p, -1, axis=0) - p
    mid = p + 0.5 * seg
    total = 0.0
    for start in range(0, len(p), chunk):
        rows = slice(start, start + chunk)
        r = mid[rows, None, :] - mid[None, :, :]
        d = np.linalg.norm(r, axis=2)
        d[d == 0.0] = np.inf  # the i == j pairs
        cross = np.cross(seg[rows, None, :], seg[None, :, :])
        total += (np.einsum("ijk,ijk->ij", cross, r) / d**3).sum()
    return total / (4 * math.pi)


def transformed(native, block, matrix):
    """The block whose curve is matrix @ r(s): each harmonic's cosine and sine vectors are mapped."""
    out = native.FourierBlock()
    a = matrix @ np.array([block.a_x, block.a_y, block.a_z])
    b = matrix @ np.array([block.b_x, block.b_y, block.b_z])
    out.a_x, out.a_y, out.a_z = (list(row) for row in a)
    out.b_x, out.b_y, out.b_z = (list(row) for row in b)
    return out


def rotation(axis, angle):
    axis = np.asarray(axis, dtype=float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k


def test_writhe_follows_the_open_chain_rule(native, trefoil):
    n = 200
    got = native.describe_fourier_block(trefoil, n).writhe
    # Same sum in a different summation order: a few ulps of the ~n^2/2 terms.
    assert got == pytest.approx(open_chain_writhe(samples(trefoil, n)), rel=1e-10)


def test_trefoil_writhe_matches_independent_gauss_sum(native, trefoil):
    coarse = native.describe_fourier_block(trefoil, 2048).writhe
    fine = native.describe_fourier_block(trefoil, 4096).writhe
    reference = gauss_writhe_closed(samples(trefoil, 2048))
    assert 3.3 < abs(fine) < 3.4
    # The open chain misses its closing segment, an O(1/n) error (about 0.01 at n = 2048);
    # Richardson extrapolation removes it. The midpoint reference is converged to ~1e-4 at
    # 2048 segments (it moves by 9e-5 from 1024 to 2048).
    assert 2 * fine - coarse == pytest.approx(reference, abs=5e-4)


def test_planar_curve_has_zero_writhe(native, trefoil):
    flat = transformed(native, trefoil, np.diag([1.0, 1.0, 0.0]))
    assert native.describe_fourier_block(flat, 256).writhe == 0.0


def test_mirror_flips_sign(native, trefoil):
    w = native.describe_fourier_block(trefoil, 256).writhe
    mirrored = transformed(native, trefoil, np.diag([1.0, 1.0, -1.0]))
    # Negating z negates every term exactly.
    assert native.describe_fourier_block(mirrored, 256).writhe == -w


@pytest.mark.parametrize(
    "matrix",
    [
        pytest.param(rotation([1, 2, 3], 0.7), id="rotation"),
        pytest.param(rotation([0, 0, 1], math.pi / 3), id="rotation-about-z"),
        pytest.param(2.5 * np.eye(3), id="scaling"),
        pytest.param(0.01 * rotation([1, -1, 0], 2.0), id="rotation-and-shrink"),
    ],
)
def test_writhe_is_invariant_under_rotation_and_scaling(native, trefoil, matrix):
    w = native.describe_fourier_block(trefoil, 256).writhe
    moved = native.describe_fourier_block(transformed(native, trefoil, matrix), 256).writhe
    # Only rounding of the rotated coordinates differs.
    assert moved == pytest.approx(w, rel=1e-9)
