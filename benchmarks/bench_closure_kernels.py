"""Times the closure kernels `calculate_length`, `calculate_curvature_penalty`, `calculate_writhe`,
`calculate_neumann_self_energy` and `calculate_core_repulsion`, the cutoff energy `calculate_bs_cutoff_energy_scan`,
and the Frenet frames `compute_frenet_frames` with `compute_curvature_torsion` on the standard Fourier trefoil at 1k
and 4k points (16k for the linear ones) against vectorised NumPy forms of the same formulas, and prints one line per
size and function with the ratio NumPy time / tolvane time (above 1: tolvane is faster). The kernels take their
lengths past the range of the squares and their frames only where a polygon's size calls for it, so ordinary
polygons run the plain arithmetic.

Run: python benchmarks/bench_closure_kernels.py [sizes...]
"""

from __future__ import annotations

import sys

import numpy as np

from timing import best_time
from tolvane import _native

RC = 0.1
ROW_BLOCK = 256
CUTOFFS = np.array([0.05, 0.1, 0.2, 0.5])


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def numpy_length(x: np.ndarray) -> float:
    return float(np.linalg.norm(np.roll(x, -1, axis=0) - x, axis=1).sum())


def numpy_pair_sums(x: np.ndarray) -> tuple[float, float]:
    """The regularised writhe and the core repulsion, in row blocks of the pair matrix."""
    t = np.roll(x, -1, axis=0) - x
    n = len(x)
    writhe = repulsion = 0.0
    for start in range(0, n, ROW_BLOCK):
        rows = np.arange(start, min(start + ROW_BLOCK, n))
        r = x[None, :, :] - x[rows, None, :]
        d2 = np.einsum("ijk,ijk->ij", r, r)
        later = np.arange(n)[None, :] > rows[:, None]
        o = np.sqrt(d2 + RC * RC)
        terms = np.einsum("ijk,ijk->ij", np.cross(t[rows, None, :], t[None, :, :]), r) / o**3
        writhe += 2.0 * float(terms[later].sum())
        q = 2.0 * RC / np.maximum(1e-30, np.sqrt(d2))
        apart = (np.arange(n)[None, :] >= rows[:, None] + 2) & ~((rows[:, None] == 0) & (np.arange(n)[None, :] == n - 1))
        repulsion += float((q[apart & (q > 0.1)] ** 12).sum())
    return writhe / (4 * np.pi), repulsion


def numpy_penalty(x: np.ndarray) -> float:
    p, q = np.roll(x, 1, axis=0), np.roll(x, -1, axis=0)
    cp, qc = x - p, q - x
    l, r, chord = (np.linalg.norm(v, axis=1) for v in (cp, qc, q - p))
    kappa = 2.0 * np.linalg.norm(np.cross(cp, qc), axis=1) / (chord * (l * r))
    return float((kappa * kappa * (l + r) * 0.5).sum())


def numpy_neumann(x: np.ndarray) -> float:
    t = np.roll(x, -1, axis=0) - x
    n = len(x)
    total = 0.0
    for start in range(0, n, ROW_BLOCK):
        rows = np.arange(start, min(start + ROW_BLOCK, n))
        r = x[None, :, :] - x[rows, None, :]
        later = np.arange(n)[None, :] > rows[:, None]
        terms = (t[rows] @ t.T) / np.sqrt(np.einsum("ijk,ijk->ij", r, r) + RC * RC)
        total += 2.0 * float(terms[later].sum())
    return total


def numpy_cutoff_scan(x: np.ndarray, t: np.ndarray, ds: np.ndarray, cutoffs: np.ndarray) -> np.ndarray:
    n = len(x)
    out = np.zeros(len(cutoffs))
    for start in range(0, n, ROW_BLOCK):
        rows = np.arange(start, min(start + ROW_BLOCK, n))
        r = x[None, :, :] - x[rows, None, :]
        d = np.sqrt(np.einsum("ijk,ijk->ij", r, r))
        terms = np.where(d > 0, (t[rows] @ t.T) * ds[rows, None] * ds[None, :] / np.where(d > 0, d, 1.0), 0.0)
        for k, a in enumerate(cutoffs):
            out[k] += float(terms[d > a].sum())
    return out / (8.0 * np.pi)


def numpy_curvature_torsion(t: np.ndarray, n: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    curvature = 0.5 * np.linalg.norm(t[2:] - t[:-2], axis=1)
    torsion = 0.5 * np.einsum("ij,ij->i", np.cross(t[1:-1], n[1:-1]), n[2:] - n[:-2])
    return curvature, torsion


def numpy_frames(x: np.ndarray) -> tuple[np.ndarray, np.ndarray, np.ndarray]:
    d1 = x[2:] - x[:-2]
    d2 = (x[2:] - x[1:-1]) - (x[1:-1] - x[:-2])
    t = d1 / np.linalg.norm(d1, axis=1)[:, None]
    n = d2 / np.linalg.norm(d2, axis=1)[:, None]
    return t, n, np.cross(t, n)


def line(name: str, n: int, native, reference, repeats: int) -> None:
    native_time = best_time(native, repeats)
    reference_time = best_time(reference, repeats)
    print(f"{name:32s} n={n:6d}  tolvane {native_time * 1e3:9.3f} ms  numpy {reference_time * 1e3:9.3f} ms  "
          f"ratio {reference_time / native_time:7.2f}")


def main(sizes: list[int]) -> None:
    for n in sizes:
        x = trefoil(n)
        repeats = 5 if n <= 4096 else 2
        line("calculate_length", n, lambda: _native.calculate_length(x), lambda: numpy_length(x), 50)
        line("calculate_curvature_penalty", n, lambda: _native.calculate_curvature_penalty(x),
             lambda: numpy_penalty(x), 50)
        line("compute_frenet_frames", n, lambda: _native.compute_frenet_frames(x), lambda: numpy_frames(x), 20)
        t_array, n_array = (np.asarray(frame) for frame in _native.compute_frenet_frames(x)[:2])
        line("compute_curvature_torsion", n, lambda: _native.compute_curvature_torsion(t_array, n_array),
             lambda: numpy_curvature_torsion(t_array, n_array), 20)
        if n <= 4096:
            line("calculate_writhe", n, lambda: _native.calculate_writhe(x, RC), lambda: numpy_pair_sums(x), repeats)
            line("calculate_neumann_self_energy", n, lambda: _native.calculate_neumann_self_energy(x, RC),
                 lambda: numpy_neumann(x), repeats)
            line("calculate_core_repulsion", n, lambda: _native.calculate_core_repulsion(x, RC),
                 lambda: numpy_pair_sums(x), repeats)
            seg = np.roll(x, -1, axis=0) - x
            ds = np.linalg.norm(seg, axis=1)
            t = seg / ds[:, None]
            line("calculate_bs_cutoff_energy_scan", n,
                 lambda: _native.calculate_bs_cutoff_energy_scan(x, t, ds, CUTOFFS),
                 lambda: numpy_cutoff_scan(x, t, ds, CUTOFFS), repeats)


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [1024, 4096, 16384])
