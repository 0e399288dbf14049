"""Times `PolygonalSmoothCertificateAPI.evaluate` on a trefoil polygon of N vertices against the
same trefoil sampled at 4N points, against a plain NumPy computation of the symmetric Hausdorff
distance alone (every point against every segment of the other closed polygon, in blocks), and
prints one line per size with the ratio NumPy time / evaluate time. The certificate's time also
includes its two tube analyses.

Run: python benchmarks/bench_polygonal_smooth.py [sizes...]
"""

from __future__ import annotations

import sys

import numpy as np
from timing import best_time

from tolvane import _native

ROW_BLOCK = 256


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def numpy_directed_hausdorff(a: np.ndarray, b: np.ndarray) -> float:
    d = np.roll(b, -1, axis=0) - b
    length_sq = np.einsum("ij,ij->i", d, d)
    safe = np.where(length_sq > 0, length_sq, 1.0)
    largest = 0.0
    for start in range(0, len(a), ROW_BLOCK):
        w = a[start : start + ROW_BLOCK, None, :] - b[None, :, :]
        t = np.where(length_sq > 0, np.clip(np.einsum("ijk,jk->ij", w, d) / safe, 0.0, 1.0), 0.0)
        offset = w - t[..., None] * d[None, :, :]
        largest = max(largest, float(np.einsum("ijk,ijk->ij", offset, offset).min(axis=1).max()))
    return float(np.sqrt(largest))


def main(sizes: list[int]) -> None:
    for n in sizes:
        polygon, smooth = trefoil(n), trefoil(4 * n)
        polygon_list, smooth_list = polygon.tolist(), smooth.tolist()
        certificate = _native.PolygonalSmoothCertificateAPI.evaluate(polygon_list, smooth_list, 0.1, 1.0, 2.0, 1.0)
        reference = max(numpy_directed_hausdorff(polygon, smooth), numpy_directed_hausdorff(smooth, polygon))
        assert abs(certificate.hausdorff_bound - reference) <= 1e-12 * max(1.0, reference)
        repeats = 3 if n <= 1000 else 1
        native_time = best_time(
            lambda: _native.PolygonalSmoothCertificateAPI.evaluate(polygon_list, smooth_list, 0.1, 1.0, 2.0, 1.0),
            repeats)
        numpy_time = best_time(
            lambda: max(numpy_directed_hausdorff(polygon, smooth), numpy_directed_hausdorff(smooth, polygon)), 1)
        print(f"N={n:6d} smooth={4 * n:6d} evaluate {native_time * 1e3:9.2f} ms  numpy hausdorff "
              f"{numpy_time * 1e3:9.2f} ms  ratio {numpy_time / native_time:8.1f}")


if __name__ == "__main__":
    main([int(arg) for arg in sys.argv[1:]] or [250, 1000, 4000])
