"""Times `analyze_smooth_resolved_tube` on closed trefoils of 256, 1,024 and 4,096 points
against a vectorised SciPy reference that does only part of the work: the periodic
`CubicSpline` fit on the same chord-length knots, its length by a 15-point Gauss–Legendre
rule per interval and its curvature maximum from 7 samples per interval (no adaptive
quadrature, no bracket search, no double-critical pair search). Prints one line per size
with the ratio SciPy time / tolvane time (above 1: tolvane is faster).

Run: python benchmarks/bench_smooth_tube.py [sizes...]
"""

from __future__ import annotations

import sys
import timeit

import numpy as np
from scipy.interpolate import CubicSpline

from tolvane import _native


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def scipy_reference(points: np.ndarray) -> tuple[float, float]:
    closed = np.vstack((points, points[:1]))
    knots = np.concatenate(([0.0], np.cumsum(np.maximum(1e-12, np.linalg.norm(np.diff(closed, axis=0), axis=1)))))
    spline = CubicSpline(knots, closed, bc_type="periodic")
    nodes, weights = np.polynomial.legendre.leggauss(15)
    half = np.diff(knots)[:, None] / 2
    t = (knots[:-1, None] + half) + half * nodes[None, :]
    length = float(np.sum(half * weights[None, :] * np.linalg.norm(spline(t, 1), axis=-1)))
    samples = knots[:-1, None] + np.diff(knots)[:, None] * np.linspace(0.0, 1.0, 7)[None, :]
    d1, d2 = spline(samples, 1), spline(samples, 2)
    kappa = np.linalg.norm(np.cross(d1, d2), axis=-1) / np.linalg.norm(d1, axis=-1) ** 3
    return length, 1.0 / float(kappa.max())


def best_time(fn) -> float:
    return min(timeit.repeat(fn, number=1, repeat=5))


def main(sizes: list[int]) -> None:
    for n in sizes:
        curves = [trefoil(n)]
        ours = best_time(lambda: _native.analyze_smooth_resolved_tube(curves))
        reference = best_time(lambda: scipy_reference(curves[0]))
        result = _native.analyze_smooth_resolved_tube(curves)
        print(
            f"n={n:5d}  tolvane {ours * 1e3:8.2f} ms  scipy-partial {reference * 1e3:8.2f} ms  "
            f"ratio {reference / ours:6.2f}  reach {result['reach']:.6f} ({result['limiter']})  "
            f"length {result['spline_length']:.10f}"
        )


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [256, 1024, 4096])
