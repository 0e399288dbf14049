"""KAM stage-one detuning search: native shared-prefix walk against a NumPy brute force.

`KAMDiagnosticsAPI.stage1` scans every k in {-2..2}^n except 0 for the smallest |k . omega|
(5^n - 1 vectors; n is capped at 12). The reference enumerates the same vectors with NumPy,
accumulating k_j omega_j over j in index order (so its minimum is bit-identical), in blocks of
5^9 vectors so its memory stays below a few hundred MB.

Prints one line per n: vectors, native seconds, NumPy seconds and the ratio NumPy / native.
Run: python benchmarks/bench_kam_detuning.py
"""

from __future__ import annotations

import itertools

import numpy as np

from tolvane import _native
from timing import best_time

BLOCK_DIGITS = 9


def numpy_detuning(omega: np.ndarray) -> float:
    n = len(omega)
    tail = min(n, BLOCK_DIGITS)
    head = n - tail
    digits = np.arange(-2, 3, dtype=np.float64)
    # Every tail vector as rows, component 0 of the tail slowest (C order of np.indices).
    tail_k = np.indices((5,) * tail).reshape(tail, -1).T - 2.0
    best = np.inf
    for prefix in itertools.product(digits, repeat=head):
        total = np.zeros(len(tail_k))
        for j, kj in enumerate(prefix):
            total += kj * omega[j]
        for j in range(tail):
            total += tail_k[:, j] * omega[head + j]
        magnitude = np.abs(total)
        if not any(prefix):
            magnitude[len(tail_k) // 2] = np.inf  # the zero vector sits in the middle of the tail block
        best = min(best, float(np.nanmin(magnitude)))
    return best


def main() -> None:
    rng = np.random.default_rng(12)
    print(f"{'n':>3} {'vectors':>11} {'native s':>10} {'numpy s':>9} {'ratio':>7}")
    for n in range(6, 13):
        omega = rng.uniform(0.5, 2.0, n)
        hessian = np.eye(n).ravel().tolist()
        frequencies = omega.tolist()
        result = _native.KAMDiagnosticsAPI.stage1(_native.KAMSector.S, frequencies, hessian)
        assert result.minimum_detuning == numpy_detuning(omega)
        repeats = 5 if n <= 10 else 2
        native = best_time(lambda: _native.KAMDiagnosticsAPI.stage1(_native.KAMSector.S, frequencies, hessian),
                           repeats)
        reference = best_time(lambda: numpy_detuning(omega), 1)
        print(f"{n:>3} {5**n - 1:>11} {native:>10.4f} {reference:>9.3f} {reference / native:>7.1f}")


if __name__ == "__main__":
    main()
