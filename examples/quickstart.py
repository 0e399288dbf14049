"""Quick start: the road of a filament evolution.

Loads the trefoil "3_1" from the knot files compiled into the module, evaluates
its Fourier series, then lets it move as a vortex filament in its own
Biot–Savart field for a few forward Euler steps, and prints a short summary.

Run: python examples/quickstart.py
"""

from __future__ import annotations

import math

import numpy as np

from tolvane import _native

KNOT_ID = "3_1"
RESOLUTION = 400  # filament points; each step costs RESOLUTION² pair terms
# Forward Euler amplifies the polygon's shortest waves a little on every step; a step of a quarter of
# h²/Γ (h the shortest edge) keeps them down for thousands of steps, a fixed dt does not as h shrinks.
DT_FACTOR = 0.25
STEPS = 20


def polygon_length(points: np.ndarray) -> float:
    """Length of the open polyline through the samples (the last closes the loop)."""
    return float(np.linalg.norm(np.diff(points, axis=0), axis=1).sum())


def main() -> None:
    print(_native.__doc__, "-", _native.list_bindings()["counts"]["functions"], "functions registered")

    # The curve: largest Fourier block of the compiled-in file, sampled on [0, 2π].
    block = _native.load_embedded_knot_block(KNOT_ID)
    s = [2.0 * math.pi * i / 512 for i in range(513)]
    curve = np.array(_native.evaluate_fourier_block(block, s))
    shape = _native.describe_fourier_block(block)
    print(f"\nknot {KNOT_ID}: {len(block.a_x)} harmonics")
    print(f"  length   {shape.L:.6f}  (polygon of {len(s)} samples: {polygon_length(curve):.6f})")
    print(f"  writhe   {shape.writhe:+.6f}")

    # The vortex filament: unit circulation, moved by its own velocity field.
    system = _native.VortexKnotSystem(circulation=1.0)
    system.initialize_knot_from_name(KNOT_ID, resolution=RESOLUTION)
    start = np.array(system.get_positions())
    shortest_edge = float(np.linalg.norm(np.diff(start, axis=0), axis=1).min())  # the last point repeats the first
    dt = DT_FACTOR * shortest_edge**2 / 1.0
    system.evolve(dt, STEPS)
    end = np.array(system.get_positions())

    drift = end.mean(axis=0) - start.mean(axis=0)
    moved = np.linalg.norm(end - start, axis=1)
    print(f"\nvortex filament: {RESOLUTION} points, {STEPS} steps of dt = {dt:.3e} (t = {dt * STEPS:.3e})")
    print(f"  centroid displacement ({drift[0]:+.5f}, {drift[1]:+.5f}, {drift[2]:+.5f}),"
          f" |d| = {np.linalg.norm(drift):.5f}")
    print(f"  point displacement    mean {moved.mean():.5f}, max {moved.max():.5f}")
    print(f"  length                {polygon_length(start):.6f} -> {polygon_length(end):.6f}")


if __name__ == "__main__":
    main()
