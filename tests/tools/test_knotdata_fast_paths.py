"""The fast paths of the knot-data geometry give the bits of their plain forms.

The relaxed starts feed caches keyed by the polygon to 1e-10, so a fast path that moved one bit
would make every cached knot stale: these compare bit for bit, never within a tolerance.
"""

from __future__ import annotations

import numpy as np
import pytest

from tools.knotdata import geometry


def plain_repulsion(x, ii, jj):
    diff = x[ii] - x[jj]
    d2 = np.einsum("ij,ij->i", diff, diff)
    f = diff * (np.exp(-d2 / 18.0) / np.maximum(d2, 1e-12))[:, None]
    rep = np.zeros_like(x)
    np.add.at(rep, ii, f)
    np.add.at(rep, jj, -f)
    return rep


def random_walk(seed: int, n: int, scale: float) -> np.ndarray:
    return np.cumsum(np.random.default_rng(seed).normal(size=(n, 3)), axis=0) * scale


@pytest.mark.parametrize("n,scale", [(12, 1.0), (97, 0.3), (300, 2.5), (41, 40.0)])
def test_repulsion_has_the_bits_of_add_at(n, scale):
    x = random_walk(n, n, scale)
    ii, jj = np.triu_indices(n, k=4)
    # pairs beyond the range of the force (exp underflows to zero) as well as near ones
    fast = geometry._repulsion(x, ii, jj, np.concatenate([ii, jj]))
    assert fast.tobytes() == plain_repulsion(x, ii, jj).tobytes()


@pytest.mark.parametrize("skip", [1, 2])
@pytest.mark.parametrize("n,scale", [(8, 1.0), (60, 0.01), (250, 1.0), (400, 300.0)])
def test_least_edge_distance_is_the_least_of_all_pairs(n, scale, skip):
    rng = np.random.default_rng(n + skip)
    for _ in range(5):
        poly = random_walk(int(rng.integers(1 << 30)), n, scale)
        # a near miss between two far-apart edges, so the nearest pair is not a neighbourly one
        poly[n // 2] = poly[0] + scale * 1e-6 * rng.normal(size=3) + 0.5 * (poly[1] - poly[0])
        everything, _, _ = geometry.segment_distances(poly, skip)
        assert geometry.min_nonlocal_segment_distance(poly, skip) == everything.min()

