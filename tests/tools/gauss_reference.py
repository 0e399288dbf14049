"""The Gauss integral of closed polygons summed with NumPy alone: a reference for the handedness of the
knot data that shares nothing with the library or the data tools."""

from __future__ import annotations

import numpy as np


def gauss_sum(a: np.ndarray, b: np.ndarray) -> float:
    """(1/4 pi) sum over segment pairs of (m_i - m_j) . (t_i x t_j) / |m_i - m_j|^3, at the midpoints m of
    the closed polygons' segments t: the Gauss linking integral of a and b, or the writhe of a where b is
    a (a segment paired with itself is left out; it contributes nothing). Positive crossings count
    positive: +1 where b passes through a along the right-hand normal of a's turning (Ampere's law)."""
    ta, tb = np.roll(a, -1, axis=0) - a, np.roll(b, -1, axis=0) - b
    ma, mb = a + 0.5 * ta, b + 0.5 * tb
    d = ma[:, None, :] - mb[None, :, :]
    r3 = np.linalg.norm(d, axis=2) ** 3
    r3[r3 == 0.0] = np.inf
    return float(np.sum(np.einsum("ijk,ijk->ij", d, np.cross(ta[:, None, :], tb[None, :, :])) / r3) / (4.0 * np.pi))


def polygon_writhe(points: np.ndarray, split: int = 4) -> float:
    """The writhe of a closed polygon, each edge split in `split` so that the midpoint sum is close to the
    integral also between near edges of a coarse polygon (the pieces of one edge add nothing)."""
    nxt = np.roll(points, -1, axis=0)
    fine = (points[:, None, :] + (nxt - points)[:, None, :] * (np.arange(split) / split)[None, :, None]).reshape(-1, 3)
    return gauss_sum(fine, fine)
