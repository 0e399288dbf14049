"""Cost per vertex of handing a polyline to the library as a float64 NumPy array
against the same points as a nested list (the reference), for calls whose work
is linear or near-linear in the vertex count, so the argument conversion shows:

    ResolvedTubeGeometry.length, resolved_tube_analyze, compute_writhe,
    resample_closed_curve, GeometryCertificateAPI.evaluate_tube_geometry

The conversion of an array is bounded by `ResolvedTubeGeometry.length` with an
array (the conversion plus one pass of edge norms), printed last against the
goal of 10 ns per vertex, with NumPy's own length of the same points for scale.

Prints one line per call and size: ns per vertex with the array, with the list,
and the ratio array / list (below 1: the array is faster).
Run: python benchmarks/bench_point_arguments.py [sizes...]
"""

from __future__ import annotations

import sys

import numpy as np

from timing import best_time
from tolvane import _native

SIZES = (4096, 65536)
TARGET_NS_PER_VERTEX = 10.0


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


CALLS = {
    "length": lambda p: _native.ResolvedTubeGeometry.length(p),
    "analyze": lambda p: _native.resolved_tube_analyze(p),
    "compute_writhe": lambda p: _native.compute_writhe(p),
    "resample_closed_curve": lambda p: _native.resample_closed_curve(p, 256),
    "evaluate_tube_geometry": lambda p: _native.GeometryCertificateAPI.evaluate_tube_geometry(p, 0.05),
}


def ns_per_vertex(call, points, n: int) -> float:
    once = best_time(lambda: call(points), 1)
    repeats = 2 if once > 1.0 else max(3, min(50, int(0.2 / max(once, 1e-9))))
    return best_time(lambda: call(points), repeats) / n * 1e9


def main() -> None:
    sizes = tuple(int(a) for a in sys.argv[1:]) or SIZES
    print(f"{'call':>24} {'N':>7} {'array ns/vertex':>16} {'list ns/vertex':>15} {'array/list':>11}")
    for name, call in CALLS.items():
        for n in sizes:
            points = trefoil(n)
            nested = points.tolist()
            array_ns = ns_per_vertex(call, points, n)
            list_ns = ns_per_vertex(call, nested, n)
            print(f"{name:>24} {n:>7} {array_ns:16.1f} {list_ns:15.1f} {array_ns / list_ns:10.2f}x")
    print(f"array conversion, at most: length with an array (goal < {TARGET_NS_PER_VERTEX:g} ns/vertex); NumPy's length")
    for n in sizes:
        points = trefoil(n)
        native_ns = ns_per_vertex(CALLS["length"], points, n)
        numpy_ns = ns_per_vertex(lambda p: np.linalg.norm(np.roll(p, -1, axis=0) - p, axis=1).sum(), points, n)
        verdict = "met" if native_ns < TARGET_NS_PER_VERTEX else "missed"
        print(f"{'length':>24} {n:>7} {native_ns:16.1f} {verdict:>15} numpy {numpy_ns:5.1f}")


if __name__ == "__main__":
    main()
