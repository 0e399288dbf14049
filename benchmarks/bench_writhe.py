"""Times `compute_writhe` (closed polygon, first point repeated) and `writhe_gauss_curve` (samples and analytic
tangents) on the standard Fourier trefoil at 1k, 4k and 16k points against pyknotid's writhe when it imports and
runs, else against a vectorised NumPy O(N^2) sum of the same formula, and prints one line per size and function
with pairs per second and the ratio reference time / native time.

Run: python benchmarks/bench_writhe.py [sizes...]
"""

from __future__ import annotations

import math
import sys
import time
import timeit

import numpy as np

from tolvane import _native

ROW_BLOCK = 128
MIN_DISTANCE = 1e-6


def trefoil(n: int) -> tuple[np.ndarray, np.ndarray]:
    s = 2.0 * np.pi * np.arange(n) / n
    points = np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)
    tangents = np.stack([np.cos(s) + 4 * np.cos(2 * s), -np.sin(s) + 4 * np.sin(2 * s), -3 * np.cos(3 * s)], axis=1)
    return points, tangents


def numpy_gauss_sum(points, directions, sources, source_directions, keep) -> float:
    """Σ (d_i × e_j)·(p_i − q_j)/|p_i − q_j|³ over the pairs keep(rows, columns) selects, in row blocks."""
    total = 0.0
    columns = np.arange(len(sources))
    for start in range(0, len(points), ROW_BLOCK):
        rows = np.arange(start, min(start + ROW_BLOCK, len(points)))
        r = points[rows, None, :] - sources[None, :, :]
        d = np.sqrt(np.einsum("ijk,ijk->ij", r, r))
        terms = np.einsum("ijk,ijk->ij", np.cross(directions[rows, None, :], source_directions[None, :, :]), r)
        mask = keep(rows[:, None], columns[None, :]) & (d >= MIN_DISTANCE)
        total += float((terms[mask] / d[mask] ** 3).sum())
    return total


def numpy_writhe(closed_points: np.ndarray) -> float:
    start, seg = closed_points[:-1], np.diff(closed_points, axis=0)
    return numpy_gauss_sum(start, seg, start, seg, lambda i, j: j > i) / (2 * math.pi)


def numpy_writhe_gauss_curve(points: np.ndarray, tangents: np.ndarray) -> float:
    n = len(points)
    step = 2 * math.pi / n
    return step * step * numpy_gauss_sum(points, tangents, points, tangents, lambda i, j: i != j) / (4 * math.pi)


def pyknotid_writhe():
    """pyknotid's writhe of a closed curve, or None when it is missing or fails under this NumPy."""
    try:
        from pyknotid.spacecurves import Knot

        probe = Knot(trefoil(16)[0], verbose=False)
        probe.writhe()
    except Exception:  # noqa: BLE001 - any failure means the reference is unavailable
        return None
    return lambda points: Knot(points, verbose=False).writhe()


def main(sizes: list[int]) -> None:
    external = pyknotid_writhe()
    name = "pyknotid" if external else "numpy"
    for n in sizes:
        points, tangents = trefoil(n)
        closed = np.vstack([points, points[:1]])
        closed_list, point_list, tangent_list = closed.tolist(), points.tolist(), tangents.tolist()
        cases = [
            (
                "compute_writhe",
                n * (n - 1) / 2,
                lambda: _native.compute_writhe(closed_list),
                (lambda: external(points)) if external else (lambda: numpy_writhe(closed)),
            ),
            (
                "writhe_gauss_curve",
                n * (n - 1),
                lambda: _native.writhe_gauss_curve(point_list, tangent_list),
                lambda: numpy_writhe_gauss_curve(points, tangents),
            ),
        ]
        for label, pairs, native_call, reference_call in cases:
            value = native_call()
            t_native = min(timeit.repeat(native_call, number=1, repeat=3))
            start = time.perf_counter()
            reference = reference_call()
            t_reference = time.perf_counter() - start
            if label == "compute_writhe" and not external:
                # The same sum in another order.
                assert abs(value - reference) <= 1e-9 * abs(reference), (value, reference)
            print(
                f"n={n:6d}  {label:18s} {t_native * 1e3:9.2f} ms  {pairs / t_native:9.3e} pairs/s  "
                f"{name if label == 'compute_writhe' else 'numpy'} {t_reference * 1e3:10.1f} ms  "
                f"ratio {t_reference / t_native:7.1f}x"
            )


if __name__ == "__main__":
    main([int(arg) for arg in sys.argv[1:]] or [1000, 4000, 16000])
