"""Closed polygons and truncated Fourier curves: resampling, fitting, relaxation, length and thickness.

A curve is a closed polygon, an (N, 3) array whose last vertex joins the first. A Fourier curve is an
(K, 6) array of rows a_x b_x a_y b_y a_z b_z for harmonics 1..K (no constant term) plus an optional
constant offset kept apart, as the data files store them.
"""

from __future__ import annotations

from functools import lru_cache

import numpy as np

TWO_PI = 2.0 * np.pi


def edge_vectors(poly: np.ndarray) -> np.ndarray:
    return np.roll(poly, -1, axis=0) - poly


def polygon_length(poly: np.ndarray) -> float:
    return float(np.linalg.norm(edge_vectors(poly), axis=1).sum())


def resample_by_arclength(poly: np.ndarray, count: int) -> np.ndarray:
    """`count` points equally spaced in arc length along the closed polygon, starting at vertex 0."""
    seg = np.linalg.norm(edge_vectors(poly), axis=1)
    cum = np.concatenate([[0.0], np.cumsum(seg)])
    targets = np.arange(count) * (cum[-1] / count)
    idx = np.searchsorted(cum, targets, side="right") - 1
    idx = np.clip(idx, 0, len(poly) - 1)
    frac = (targets - cum[idx]) / np.where(seg[idx] > 0, seg[idx], 1.0)
    nxt = np.roll(poly, -1, axis=0)
    return poly[idx] + frac[:, None] * (nxt[idx] - poly[idx])


def fourier_fit(points: np.ndarray, harmonics: int) -> tuple[np.ndarray, np.ndarray]:
    """Rows (harmonics 1..K) and constant offset of the trigonometric interpolant of equally spaced points.

    With points at t_i = 2 pi i / M the discrete Fourier coefficients are the least-squares fit of the
    truncated series, so truncation is the best L2 approximation with K harmonics.
    """
    m = len(points)
    spectrum = np.fft.rfft(points, axis=0) / m
    offset = spectrum[0].real.copy()
    rows = np.zeros((harmonics, 6))
    for k in range(1, harmonics + 1):
        c = spectrum[k]
        rows[k - 1, 0::2] = 2.0 * c.real
        rows[k - 1, 1::2] = -2.0 * c.imag
    return rows, offset


def fourier_eval(rows: np.ndarray, t: np.ndarray, offset=None, derivative: int = 0) -> np.ndarray:
    """Points (or the given derivative) of the series at parameters t."""
    k = np.arange(1, len(rows) + 1, dtype=float)
    ang = np.outer(t, k)
    c, s = np.cos(ang), np.sin(ang)
    # d^n/dt^n of cos(kt), sin(kt) cycles with period 4
    for _ in range(derivative):
        c, s = -s * k, c * k
    a = rows[:, 0::2]
    b = rows[:, 1::2]
    out = c @ a + s @ b
    if offset is not None and derivative == 0:
        out = out + offset
    return out


def segment_distances(poly: np.ndarray, skip: int = 2) -> np.ndarray:
    """Distances between all pairs of edges i<j that are more than `skip` edges apart (cyclically)."""
    n = len(poly)
    p0 = poly
    d0 = edge_vectors(poly)
    i, j = np.triu_indices(n, k=skip + 1)
    keep = (n - (j - i)) > skip
    i, j = i[keep], j[keep]
    return _seg_seg(p0[i], d0[i], p0[j], d0[j]), i, j


def _seg_seg(p, u, q, v):
    """Minimum distance between segments p+s u and q+t v, s,t in [0,1] (vectorised): the road's own measure, so
    the tools and the library's tightening road read clearances alike."""
    from tolvane.tightening import _segment_distances

    return _segment_distances(np.asarray(p, float), np.asarray(u, float), np.asarray(q, float), np.asarray(v, float))


def min_nonlocal_segment_distance(poly: np.ndarray, skip: int = 2) -> float:
    """The least of `segment_distances`, to the bit, measuring exactly only the pairs that can attain it.

    Two edges are no nearer than their midpoints' distance less both half-lengths, and no farther
    than their midpoints' distance; a pair whose lower bound exceeds every pair's upper bound cannot be
    the nearest. The exact distance of each kept pair is the same row-wise computation as for all pairs.
    """
    poly = np.asarray(poly, dtype=float)
    i, j = _nonlocal_pairs(len(poly), skip)
    edges = edge_vectors(poly)
    mid = poly + 0.5 * edges
    half = 0.5 * np.linalg.norm(edges, axis=1)
    centre = np.linalg.norm(mid.take(i, axis=0) - mid.take(j, axis=0), axis=1)
    # slack far above the rounding of these bounds, so rounding never drops the nearest pair
    slack = 1e-9 * (float(np.abs(poly).max()) + float(half.max()))
    maybe = centre - half.take(i) - half.take(j) <= centre.min() + slack
    i, j = i[maybe], j[maybe]
    return float(_seg_seg(poly.take(i, axis=0), edges.take(i, axis=0), poly.take(j, axis=0),
                          edges.take(j, axis=0)).min())


def far_pair_gap(poly: np.ndarray, diameter: float = 1.0) -> float:
    """The least distance of two edges farther apart along the curve than pi D/2 plus the longest edge.

    Measured between the edges' start vertices, the shorter way round (as the library's tightener
    measures the pairs it holds apart), so every point of one edge is more than pi D/2 along the
    curve from every point of the other: such points are never on one bend of a
    tube of diameter D, and a tube of that diameter around the polygon needs them at least D apart. The
    polygon tube analysis counts only edges more than its skip apart; this is the check that no pair
    the skip leaves out is closer than D. inf when no pair is that far apart.
    """
    poly = np.asarray(poly, dtype=float)
    n = len(poly)
    edges = edge_vectors(poly)
    lengths = np.linalg.norm(edges, axis=1)
    start = np.concatenate([[0.0], np.cumsum(lengths)])[:-1]
    total = float(lengths.sum())
    i, j = np.triu_indices(n, k=1)
    along = start[j] - start[i]
    along = np.minimum(along, total - along)
    far = along > 0.5 * np.pi * diameter + float(lengths.max())
    if not np.any(far):
        return float("inf")
    i, j = i[far], j[far]
    return float(_seg_seg(poly.take(i, axis=0), edges.take(i, axis=0), poly.take(j, axis=0),
                          edges.take(j, axis=0)).min())


@lru_cache(maxsize=16)
def _nonlocal_pairs(n: int, skip: int) -> tuple[np.ndarray, np.ndarray]:
    i, j = np.triu_indices(n, k=skip + 1)
    keep = (n - (j - i)) > skip
    return i[keep], j[keep]


def relax(polys: list[np.ndarray], steps: int) -> list[np.ndarray]:
    """Smooth closed polygons by a repulsive gradient flow that never lets two strands pass.

    Forces: bending (discrete fourth differences), a repulsion of range three edge lengths between
    vertices that are not neighbours along a curve, springs keeping the edges equal, and a uniform
    shortening; every few steps the curves are rescaled about their centroid to a mean edge length
    of 1, so the flow is scale-free and tightens the curve relative to the repulsion range.
    The topology guard: the smallest distance between edges that share no vertex is measured every
    `guard_every` steps and no vertex moves more than that distance / (2.2 * guard_every) per step,
    so two edges cannot meet between two measurements and the knot or link type is kept.
    """
    guard_every = 10
    sizes = [len(p) for p in polys]
    x = np.concatenate(polys).astype(float)
    comp = np.repeat(np.arange(len(polys)), sizes)
    starts = np.concatenate([[0], np.cumsum(sizes)[:-1]])
    nxt = np.arange(len(x)) + 1
    prv = np.arange(len(x)) - 1
    for s0, n in zip(starts, sizes):
        nxt[s0 + n - 1] = s0
        prv[s0] = s0 + n - 1
    idx = np.arange(len(x))
    pos_in = idx - starts[comp]
    ii, jj = np.triu_indices(len(x), k=1)
    same = comp[ii] == comp[jj]
    gap = np.abs(pos_in[ii] - pos_in[jj])
    gap = np.minimum(gap, np.array(sizes)[comp[ii]] - gap)
    keep = ~same | (gap > 3)
    ii, jj = ii[keep], jj[keep]
    pair_ends = np.concatenate([ii, jj])

    def split(arr):
        return [arr[s0 : s0 + n] for s0, n in zip(starts, sizes)]

    dmin = 1.0
    for step in range(steps):
        if step % guard_every == 0:
            centre = x.mean(axis=0)
            mean_edge = np.linalg.norm(x[nxt] - x, axis=1).mean()
            x = centre + (x - centre) / mean_edge
            dmin = _min_edge_distance_all(split(x))
        e_next = x[nxt] - x
        ln = np.linalg.norm(e_next, axis=1)
        h = ln.mean()
        lap = x[nxt] - 2 * x + x[prv]
        bend = lap[nxt] - 2 * lap + lap[prv]
        rep = _repulsion(x, ii, jj, pair_ends)
        spring_f = ((ln - h) / ln)[:, None] * e_next
        spring = spring_f - spring_f[prv]
        force = -0.1 * bend + 1.0 * rep + 0.6 * spring + 0.05 * lap
        mag = np.linalg.norm(force, axis=1).max()
        cap = min(dmin / (2.2 * guard_every), 0.05)
        if mag > cap:
            force *= cap / mag
        x = x + force
    return [p.copy() for p in split(x)]


def _repulsion(x: np.ndarray, ii: np.ndarray, jj: np.ndarray, pair_ends: np.ndarray) -> np.ndarray:
    """Sum over the pairs (ii, jj) of the vertex repulsion, +f on ii and -f on jj (pair_ends = ii then jj).

    The bits are those of np.add.at(rep, ii, f); np.add.at(rep, jj, -f) on zeros: bincount adds its
    weights in input order starting from zero, as that does, and is many times faster.
    """
    diff = x.take(ii, axis=0) - x.take(jj, axis=0)  # the same gather as x[ii], a few times faster
    d2 = np.einsum("ij,ij->i", diff, diff)
    # the forces by coordinate, each row contiguous, which bincount reads fastest
    f = np.multiply(diff.T, np.exp(-d2 / 18.0) / np.maximum(d2, 1e-12), order="C")
    return np.stack([np.bincount(pair_ends, weights=np.concatenate([fc, -fc]), minlength=len(x)) for fc in f],
                    axis=1)


def _min_edge_distance_all(polys: list[np.ndarray]) -> float:
    best = min(min_nonlocal_segment_distance(p, 1) for p in polys)
    for a in range(len(polys)):
        for b in range(a + 1, len(polys)):
            pa, pb = polys[a], polys[b]
            ia, ib = np.meshgrid(np.arange(len(pa)), np.arange(len(pb)), indexing="ij")
            ia, ib = ia.ravel(), ib.ravel()
            d = _seg_seg(pa[ia], edge_vectors(pa)[ia], pb[ib], edge_vectors(pb)[ib])
            best = min(best, float(d.min()))
    return best
