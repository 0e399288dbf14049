"""Times `ResolvedTubeGeometry.analyze` on closed trefoils of 1k, 4k and 16k
vertices against a plain NumPy all-pairs computation of the same minimal
distance between non-neighbouring edges (`min_dcsd`, edges more than two
apart), and prints one line per size with the ratio NumPy time / analyze time.

Run: python benchmarks/bench_tube_analyze.py [sizes...]
"""

from __future__ import annotations

import sys
import time

import numpy as np

from tolvane import _native

SKIP_NEIGHBORS = 2
EPS = 1e-14
ROW_BLOCK = 64


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def _segment_distances(p0, u, q0, v):
    """Clamped closest-point distances of segments p0 + s u and q0 + t v, broadcast."""
    w = p0 - q0
    a = np.einsum("...k,...k->...", u, u)
    e = np.einsum("...k,...k->...", v, v)
    b = np.einsum("...k,...k->...", u, v)
    c = np.einsum("...k,...k->...", u, w)
    f = np.einsum("...k,...k->...", v, w)
    a, e, b, c, f = np.broadcast_arrays(a, e, b, c, f)
    denom = a * e - b * b
    parallel = denom < EPS
    s = np.where(parallel, 0.0, np.clip((b * f - e * c) / np.where(parallel, 1.0, denom), 0.0, 1.0))
    t = (b * s + f) / e
    s = np.where(t < 0.0, np.clip(-c / a, 0.0, 1.0), np.where(t > 1.0, np.clip((b - c) / a, 0.0, 1.0), s))
    t = np.clip(t, 0.0, 1.0)
    diff = (p0 + s[..., None] * u) - (q0 + t[..., None] * v)
    return np.sqrt(np.einsum("...k,...k->...", diff, diff))


def numpy_min_dcsd(points: np.ndarray) -> float:
    """Every pair of edges i < k more than SKIP_NEIGHBORS apart around the loop."""
    n = len(points)
    edges = np.roll(points, -1, axis=0) - points
    index = np.arange(n)
    best = np.inf
    for start in range(0, n, ROW_BLOCK):
        rows = index[start : start + ROW_BLOCK]
        d = _segment_distances(points[rows, None, :], edges[rows, None, :], points[None, :, :], edges[None, :, :])
        gap = np.abs(rows[:, None] - index[None, :])
        admissible = (rows[:, None] < index[None, :]) & (np.minimum(gap, n - gap) > SKIP_NEIGHBORS)
        best = min(best, float(d[admissible].min(initial=np.inf)))
    return best


def best_time(function, repeats: int) -> tuple[float, object]:
    best, result = np.inf, None
    for _ in range(repeats):
        start = time.perf_counter()
        result = function()
        best = min(best, time.perf_counter() - start)
    return best, result


def main(sizes: list[int]) -> None:
    geometry = _native.ResolvedTubeGeometry
    for n in sizes:
        points = trefoil(n)
        # Points as the callers hold them: a list of [x, y, z] lists.
        as_list = points.tolist()
        t_native, tube = best_time(lambda: geometry.analyze(as_list, SKIP_NEIGHBORS), 5)
        t_numpy, reference = best_time(lambda: numpy_min_dcsd(points), 1)
        # Same quantity from both sides (the two differ only in rounding).
        assert abs(tube.min_dcsd - reference) <= 1e-9 * reference, (tube.min_dcsd, reference)
        print(
            f"n={n:6d}  analyze {t_native * 1e3:9.2f} ms  numpy all-pairs {t_numpy * 1e3:10.1f} ms  "
            f"ratio {t_numpy / t_native:8.1f}x  (struts {len(tube.struts)}, kinks {len(tube.kinks)})"
        )


if __name__ == "__main__":
    main([int(arg) for arg in sys.argv[1:]] or [1000, 4000, 16000])
