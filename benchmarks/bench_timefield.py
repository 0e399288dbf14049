"""Time-field potentials: native kernels against a vectorised NumPy form.

For N random positions with random vorticity vectors, both potentials are
evaluated natively (each pair's weight computed once for both of its points)
and with NumPy over the full N × N distance matrix (rows in chunks):

    Gaussian: Φ_i = −0.5 |Σ_{j≠i} exp(−|d_ij|² / 2ε²) w_j|²
    direct:   Φ_i = −1/4π Σ_{j≠i} (d_ij · w_j) / (|d_ij|² + ε²)^1.5

Prints one line per size and form: ordered pairs per second of both and the
ratio native / NumPy. Run: python benchmarks/bench_timefield.py
"""

from __future__ import annotations

import numpy as np

from tolvane import _native
from timing import best_time

CHUNK_PAIRS = 4_000_000  # bounds NumPy's temporaries to a few hundred MB
INV_FOUR_PI = 0.07957747154594767


def numpy_potential(positions: np.ndarray, vorticity: np.ndarray, epsilon: float, direct: bool) -> np.ndarray:
    n = len(positions)
    out = np.empty(n)
    step = max(1, CHUNK_PAIRS // max(1, n))
    for start in range(0, n, step):
        rows = slice(start, min(n, start + step))
        d = positions[rows, None, :] - positions[None, :, :]
        d2 = np.einsum("ijk,ijk->ij", d, d)
        own = np.arange(rows.start, rows.stop)
        if direct:
            terms = np.einsum("ijk,jk->ij", d, vorticity) / (d2 + epsilon * epsilon) ** 1.5
            terms[own - start, own] = 0.0
            out[rows] = -INV_FOUR_PI * terms.sum(axis=1)
        else:
            weights = np.exp(-d2 / (2.0 * epsilon * epsilon))
            weights[own - start, own] = 0.0
            s = weights @ vorticity
            out[rows] = -0.5 * np.einsum("ij,ij->i", s, s)
    return out


def main() -> None:
    rng = np.random.default_rng(1)
    print(f"{'form':>9} {'N':>6} {'native pairs/s':>15} {'numpy pairs/s':>14} {'ratio':>7}")
    for n in (500, 1000, 2000, 4000):
        positions = rng.normal(size=(n, 3))
        vorticity = rng.normal(size=(n, 3))
        p_list, w_list = positions.tolist(), vorticity.tolist()
        pairs = n * (n - 1)
        for form, name, epsilon, direct in (
            ("gaussian", "compute_gravitational_potential_gradient", 0.5, False),
            ("direct", "compute_gravitational_potential_direct", 0.1, True),
        ):
            kernel = getattr(_native, name)
            native = best_time(lambda: kernel(p_list, w_list, epsilon), 3)
            reference = best_time(lambda: numpy_potential(positions, vorticity, epsilon, direct), 2)
            print(f"{form:>9} {n:>6} {pairs / native:>15.3e} {pairs / reference:>14.3e} {reference / native:>6.1f}x")
            np.testing.assert_allclose(
                kernel(p_list, w_list, epsilon), numpy_potential(positions, vorticity, epsilon, direct), rtol=1e-9
            )


if __name__ == "__main__":
    main()
