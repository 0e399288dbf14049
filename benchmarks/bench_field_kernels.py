"""Field kernels on a grid: native against NumPy forms of the same formulas.

Three cases on a 64³ grid (X, Y, Z of shape (64, 64, 64)):
  - wire: a closed trefoil of 1,000 segments (first point repeated, since a wire
    is open), B += I/4π · (dl × R)/|R|³ with R from each segment's midpoint;
  - potential: the same wire's vector potential at the grid's points (an (M, 3)
    array), A = I/4π · Σ dl/|R|;
  - dipoles: 100 point dipoles on a ring, B += 1/4π · (3 (m·r̂) r̂ − m)/|r|³.
The NumPy forms loop over sources in chunks and evaluate all grid points of a
chunk at once. Prints one line per case: pair evaluations (sources × grid
points) per second of both and the ratio native / NumPy.
Run: python benchmarks/bench_field_kernels.py
"""

from __future__ import annotations

import math

import numpy as np

from tolvane import _native
from timing import best_time

SIDE = 64
CHUNK_PAIRS = 4_000_000  # bounds NumPy's temporaries to a few hundred MB
INV_FOUR_PI = 1.0 / (4.0 * math.pi)


def grid(side: int):
    axis = np.linspace(-3.0, 3.0, side)
    return np.meshgrid(axis, axis, axis, indexing="ij")


def trefoil_wire(segments: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(segments + 1) / segments
    s[-1] = 0.0
    return np.column_stack((np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)))


def dipole_ring(count: int):
    t = 2.0 * np.pi * np.arange(count) / count
    positions = np.column_stack((1.5 * np.cos(t), 1.5 * np.sin(t), np.zeros_like(t)))
    moments = np.column_stack((-np.sin(t), np.cos(t), 0.2 * np.ones_like(t)))
    return positions, moments


def chunks(sources: int, points: int):
    step = max(1, CHUNK_PAIRS // max(1, points))
    for start in range(0, sources, step):
        yield slice(start, start + step)


def segment_offsets(points: np.ndarray, wire: np.ndarray):
    """(segment vectors, offsets R = point - midpoint, |R|) of the wire's segments, a chunk at a time."""
    mid = (wire[:-1] + wire[1:]) * 0.5
    dl = wire[1:] - wire[:-1]
    for part in chunks(len(mid), len(points)):
        r = points[None, :, :] - mid[part, None, :]
        yield dl[part, None, :], r, np.sqrt(np.einsum("sgk,sgk->sg", r, r))


def numpy_wire(points: np.ndarray, wire: np.ndarray, current: float = 1.0) -> np.ndarray:
    out = np.zeros_like(points)
    for dl, r, d in segment_offsets(points, wire):
        scale = np.where(d < 1e-12, 0.0, current * INV_FOUR_PI / (d * d * d))
        out += (np.cross(dl, r) * scale[..., None]).sum(axis=0)
    return out


def numpy_potential(points: np.ndarray, wire: np.ndarray, current: float = 1.0) -> np.ndarray:
    out = np.zeros_like(points)
    for dl, _, d in segment_offsets(points, wire):
        inverse = np.where(d < 1e-12, 0.0, 1.0 / np.where(d < 1e-12, 1.0, d))
        out += (dl * inverse[..., None]).sum(axis=0)
    return out * (current * INV_FOUR_PI)


def numpy_dipoles(points: np.ndarray, positions: np.ndarray, moments: np.ndarray) -> np.ndarray:
    out = np.zeros_like(points)
    for part in chunks(len(positions), len(points)):
        r = points[None, :, :] - positions[part, None, :]
        d = np.sqrt(np.einsum("sgk,sgk->sg", r, r))[..., None]
        unit = r / d
        m = moments[part, None, :]
        b = INV_FOUR_PI * (3.0 * np.sum(m * unit, axis=-1, keepdims=True) * unit - m) / d**3
        out += np.where(d < 1e-12, 0.0, b).sum(axis=0)
    return out


def main() -> None:
    X, Y, Z = grid(SIDE)
    points = np.column_stack((X.ravel(), Y.ravel(), Z.ravel()))
    wire = trefoil_wire(1000)
    positions, moments = dipole_ring(100)
    cases = (
        (
            "wire 1000 seg",
            len(wire) - 1,
            lambda: _native.biot_savart_wire_grid(X, Y, Z, wire),
            lambda: numpy_wire(points, wire),
        ),
        (
            "potential 1000",
            len(wire) - 1,
            lambda: _native.biot_savart_vector_potential_grid(wire, points),
            lambda: numpy_potential(points, wire),
        ),
        (
            "dipoles 100",
            len(positions),
            lambda: _native.dipole_ring_field_grid(X, Y, Z, positions, moments),
            lambda: numpy_dipoles(points, positions, moments),
        ),
    )
    print(f"{'case':>14} {'grid':>8} {'native pairs/s':>15} {'numpy pairs/s':>14} {'ratio':>7}")
    for label, sources, native_call, numpy_call in cases:
        pairs = sources * len(points)
        native_time = best_time(native_call, 3)
        numpy_time = best_time(numpy_call, 1)
        print(
            f"{label:>14} {SIDE}^3 {pairs / native_time:>15.3e} {pairs / numpy_time:>14.3e} "
            f"{numpy_time / native_time:>6.1f}x"
        )
        got = np.column_stack([c.ravel() for c in native_call()])
        np.testing.assert_allclose(got, numpy_call(), rtol=1e-9, atol=1e-12)


if __name__ == "__main__":
    main()
