"""Closed-polyline Biot–Savart velocity: native kernel against NumPy.

For a closed trefoil of N points the velocity is evaluated at its own N vertices
and on a 32³ grid around it, with `biot_savart_velocity_grid`, and again with a
vectorised NumPy form of the same formula (segments in chunks, all targets at
once):

    v(q) = Γ/4π · Σ_i (dl_i × R) / ((|R|²)^1.5 + 1e-12),  R = q − midpoint_i.

Prints one line per case: pair interactions (segments × targets) per second of
both and the ratio native / NumPy. Run: python benchmarks/bench_biot_savart.py
"""

from __future__ import annotations

import numpy as np

from tolvane import _native
from timing import best_time

GRID_SIDE = 32
CHUNK_PAIRS = 4_000_000  # bounds NumPy's temporaries to a few hundred MB


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack(
        ((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s))
    )


def cube_grid(side: int) -> np.ndarray:
    axis = np.linspace(-3.5, 3.5, side)
    x, y, z = np.meshgrid(axis, axis, axis, indexing="ij")
    return np.column_stack((x.ravel(), y.ravel(), z.ravel()))


def numpy_velocity(curve: np.ndarray, grid: np.ndarray, circulation: float = 1.0) -> np.ndarray:
    nxt = np.roll(curve, -1, axis=0)
    dl = nxt - curve
    mid = (curve + nxt) * 0.5
    out = np.zeros_like(grid)
    step = max(1, CHUNK_PAIRS // max(1, len(grid)))
    for start in range(0, len(curve), step):
        r = grid[None, :, :] - mid[start : start + step, None, :]
        denom = np.einsum("sgk,sgk->sg", r, r) ** 1.5 + 1e-12
        out += (np.cross(dl[start : start + step, None, :], r) / denom[..., None]).sum(axis=0)
    return out * (circulation / (4.0 * np.pi))


def main() -> None:
    grid = cube_grid(GRID_SIDE)
    print(f"{'case':>14} {'N':>6} {'targets':>8} {'native pairs/s':>15} {'numpy pairs/s':>14} {'ratio':>7}")
    for n in (500, 2000, 8000):
        curve = trefoil(n)
        for label, targets in (("self", curve), ("grid 32^3", grid)):
            pairs = n * len(targets)
            repeats = 3 if pairs < 5e7 else 1
            native = best_time(lambda: _native.biot_savart_velocity_grid(curve, targets), repeats)
            reference = best_time(lambda: numpy_velocity(curve, targets), 1)
            print(
                f"{label:>14} {n:>6} {len(targets):>8} {pairs / native:>15.3e} "
                f"{pairs / reference:>14.3e} {reference / native:>6.1f}x"
            )
        np.testing.assert_allclose(
            _native.biot_savart_velocity_grid(curve, curve), numpy_velocity(curve, curve), rtol=1e-9, atol=1e-9
        )


if __name__ == "__main__":
    main()
