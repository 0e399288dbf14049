"""Length and tube diameter of closed Fourier curves, measured on the smooth curves themselves.

The thickness of a smooth closed curve is the smaller of its least radius of curvature and half its
least doubly-critical self-distance (a chord orthogonal to the curve at both ends); the tube
diameter D is twice the thickness. Curvature comes from the analytic derivatives of the series;
doubly-critical chords are located as local minima of the sampled distance function away from the
diagonal band (within an arc of pi times the least radius of curvature the chord grows with the
arc, so no critical chord lies there) and refined on the series by a local minimisation.
"""

from __future__ import annotations

import numpy as np
from scipy.optimize import minimize

from .geometry import TWO_PI, fourier_eval


def curve_length(rows: np.ndarray, samples: int = 8192) -> float:
    t = np.arange(samples) * (TWO_PI / samples)
    speed = np.linalg.norm(fourier_eval(rows, t, derivative=1), axis=1)
    # the trapezoid rule is spectrally accurate for smooth periodic integrands
    return float(speed.sum() * (TWO_PI / samples))


def min_curvature_radius(rows: np.ndarray, samples: int = 8192) -> float:
    t = np.arange(samples) * (TWO_PI / samples)
    d1 = fourier_eval(rows, t, derivative=1)
    d2 = fourier_eval(rows, t, derivative=2)
    speed = np.linalg.norm(d1, axis=1)
    kappa = np.linalg.norm(np.cross(d1, d2), axis=1) / speed**3
    i = int(np.argmax(kappa))
    # refine the maximum of the curvature near the best sample
    def neg_kappa(v):
        tt = np.array([v[0]])
        a = fourier_eval(rows, tt, derivative=1)[0]
        b = fourier_eval(rows, tt, derivative=2)[0]
        return -np.linalg.norm(np.cross(a, b)) / np.linalg.norm(a) ** 3
    res = minimize(neg_kappa, [t[i]], method="Nelder-Mead", options={"xatol": 1e-12, "fatol": 1e-14})
    return float(1.0 / max(kappa[i], -res.fun))


def tube_diameter(curves: list[tuple[np.ndarray, np.ndarray]], samples: int = 720) -> dict:
    """Tube diameter of a set of closed curves (rows, offset): min(2 * radius of curvature, dcsd).

    Returns the diameter and its two ingredients.
    """
    rho = min(min_curvature_radius(r) for r, _ in curves)
    t = np.arange(samples) * (TWO_PI / samples)
    pts = [fourier_eval(r, t, off) for r, off in curves]
    best = np.inf
    for a in range(len(curves)):
        for b in range(a, len(curves)):
            diff = pts[a][:, None, :] - pts[b][None, :, :]
            dist = np.linalg.norm(diff, axis=2)
            allowed = np.ones_like(dist, dtype=bool)
            if a == b:
                # arc length between samples along the curve
                speed = np.linalg.norm(fourier_eval(curves[a][0], t, derivative=1), axis=1)
                cum = np.concatenate([[0.0], np.cumsum(speed[:-1])]) * (TWO_PI / samples)
                total = float(speed.sum() * (TWO_PI / samples))
                sep = np.abs(cum[:, None] - cum[None, :])
                sep = np.minimum(sep, total - sep)
                allowed = sep > 0.9 * np.pi * rho
            # a candidate is a strict local minimum whose whole neighbourhood is allowed: minima on the
            # edge of the excluded band are artefacts of the band, not critical chords
            is_min = allowed.copy()
            for di in (-1, 0, 1):
                for dj in (-1, 0, 1):
                    if di == 0 and dj == 0:
                        continue
                    nb = np.roll(np.roll(dist, di, axis=0), dj, axis=1)
                    is_min &= (dist <= nb) & np.roll(np.roll(allowed, di, axis=0), dj, axis=1)
            if a == b:
                is_min &= np.triu(np.ones_like(is_min), k=1).astype(bool)
            cand = np.argwhere(is_min)
            for i, j in cand:
                best = min(best, _refine_chord(curves[a], curves[b], t[i], t[j], dist[i, j]))
    return {"D": float(min(2.0 * rho, best)), "curvature_radius": rho, "dcsd": float(best)}


def _refine_chord(ca, cb, s0, t0, d0):
    def f(v):
        p = fourier_eval(ca[0], np.array([v[0]]), ca[1])[0]
        q = fourier_eval(cb[0], np.array([v[1]]), cb[1])[0]
        return float(np.linalg.norm(p - q))
    res = minimize(f, [s0, t0], method="Nelder-Mead", options={"xatol": 1e-11, "fatol": 1e-13})
    step = TWO_PI / 720 * 3
    # only a refinement that stays near its start is the same critical chord
    if abs(res.x[0] - s0) < step and abs(res.x[1] - t0) < step:
        return min(d0, float(res.fun))
    return d0


def dense_check(curves: list[tuple[np.ndarray, np.ndarray]], diameter: float, samples: int = 4096) -> dict:
    """The stated tube diameter checked by the library's own tube analyses on dense samples.

    Each component is sampled at `samples` points and resampled to equal arc length; the polygon
    analysis counts edge pairs more than 1 + (pi/2) D / h edges apart (h the edge length: nearer
    chords along a bend of radius D/2 are shorter than D without any contact) and the vertex radii;
    between components every pair counts. The smooth-tube analyzer takes the same samples as knots
    of a periodic spline. Returns both thicknesses as fractions of D/2.
    """
    from tolvane import _native

    from .geometry import _seg_seg, edge_vectors, polygon_length, resample_by_arclength

    t = np.arange(8 * samples) * (TWO_PI / (8 * samples))
    polys = [resample_by_arclength(fourier_eval(r, t, off), samples) for r, off in curves]
    radius = np.inf
    for p in polys:
        h = polygon_length(p) / len(p)
        skip = int(np.ceil(1.0 + 0.5 * np.pi * diameter / h))
        radius = min(radius, _native.resolved_tube_analyze(p.tolist(), skip).thickness_rad)
    for a in range(len(polys)):
        for b in range(a + 1, len(polys)):
            pa, pb = polys[a][::4], polys[b][::4]  # coarse pairs first, then the closest ones exactly
            ia, ib = np.meshgrid(np.arange(len(pa)), np.arange(len(pb)), indexing="ij")
            near = np.linalg.norm(pa[ia] - pb[ib], axis=2) < 2.0 * diameter
            ia, ib = np.nonzero(near)
            if not len(ia):
                continue
            fa = np.unique(np.clip(np.concatenate([4 * ia + d for d in range(-4, 5)]) % len(polys[a]), 0, None))
            fb = np.unique(np.clip(np.concatenate([4 * ib + d for d in range(-4, 5)]) % len(polys[b]), 0, None))
            ga, gb = np.meshgrid(fa, fb, indexing="ij")
            ga, gb = ga.ravel(), gb.ravel()
            dist = _seg_seg(polys[a][ga], edge_vectors(polys[a])[ga], polys[b][gb], edge_vectors(polys[b])[gb])
            radius = min(radius, 0.5 * float(dist.min()))
    smooth = _native.analyze_smooth_resolved_tube([p.tolist() for p in polys])
    return {"polygon": 2.0 * radius / diameter, "smooth": 2.0 * smooth["reach"] / diameter}
