"""Filament mass integral: native `compute_zuv_mass` against NumPy.

The closed polyline is a slightly wobbling ring of radius 100 r_c with N points.
The reference evaluates the same regularised Neumann sum with NumPy, in blocks
of rows so its temporaries stay bounded:

    S = sum_k sum_j (d_k . d_j) / sqrt(|p_k - p_j|^2 + r_c^2),   fluid = chi^2 K S / c^2,

Prints one line per N: pair terms per second of both, the times, and the ratio
NumPy time / native time (the native time includes converting the point list).
Run: python benchmarks/bench_zuv_mass.py
"""

from __future__ import annotations

import numpy as np
from timing import best_time

from tolvane import _native

R_C = 1.40897017e-15
EPS = 1.985196939949829e-30
K = 2.6117619251066605e-24
C2 = 8.987551787368176e16
BLOCK_ROWS = 256  # bounds each temporary to 256 x N doubles


def wobbly_ring(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    radius = 100.0 * R_C * (1.0 + 0.05 * np.cos(5.0 * s))
    return np.column_stack((radius * np.cos(s), radius * np.sin(s), 5.0 * R_C * np.sin(3.0 * s)))


def numpy_fluid(points: np.ndarray, chi_spin: float) -> float:
    d = np.roll(points, -1, axis=0) - points
    total = 0.0
    for start in range(0, len(points), BLOCK_ROWS):
        rows = slice(start, start + BLOCK_ROWS)
        dot = d[rows, None, 0] * d[None, :, 0] + d[rows, None, 1] * d[None, :, 1] + d[rows, None, 2] * d[None, :, 2]
        r = points[rows, None, :] - points[None, :, :]
        dist = np.sqrt(np.einsum("kjc,kjc->kj", r, r) + EPS)
        total += float((dot / dist).sum())
    return chi_spin * chi_spin * K * total / C2


def main() -> None:
    print(f"{'N':>6} {'native terms/s':>15} {'numpy terms/s':>14} {'native s':>9} {'numpy s':>8} {'ratio':>7}")
    for n in (1000, 4000):
        points = wobbly_ring(n)
        as_list = points.tolist()
        native = best_time(lambda: _native.compute_zuv_mass(as_list, 2.0), 5)
        reference = best_time(lambda: numpy_fluid(points, 2.0), 3)
        terms = n * n
        print(f"{n:>6} {terms / native:>15.3e} {terms / reference:>14.3e} {native:>9.4f} {reference:>8.4f} "
              f"{reference / native:>6.1f}x")
        # Same sum, different summation order: agreement to rounding.
        np.testing.assert_allclose(_native.compute_zuv_mass(as_list, 2.0)[1], numpy_fluid(points, 2.0), rtol=1e-10)


if __name__ == "__main__":
    main()
