"""Multisector product moduli: native evaluation against NumPy.

|Φ_pc(t)| for n = 2000 points, m = 3 sectors and M = 200 harmonics, with
`MultisectorFitterV2.evaluate_multisector_abs` and with a NumPy transcription of
the same formula, every sector's t × j grid broadcast at once:

    log Φ = − Σ_i w_i Σ_j Log(1 − 2 cos(jθ_i) z + z²),  z = exp(−s ν_i j ℓ),  s = 1/2 + i t.

ℓ = ln 2 keeps every factor above the underflow point, so no harmonic is
skipped. Prints ns per factor (one factor = one (t, sector, j)) and the ratio
NumPy / native; then a batch of 8 truncations against 8 single calls.
Run: python benchmarks/bench_multisector.py
"""

from __future__ import annotations

import numpy as np
from timing import best_time

from tolvane import _native

N_POINTS = 2000
SECTORS = np.array([1, 2, 3], dtype=np.int32)
THETAS = np.array([0.4, 1.9, -2.3])
WEIGHTS = np.array([1.0, 0.8, 1.2])
ELL = float(np.log(2.0))
M = 200
BATCH = np.array([25, 50, 75, 100, 125, 150, 175, 200], dtype=np.int64)


def numpy_abs(t: np.ndarray, truncation: int) -> np.ndarray:
    s = 0.5 + 1j * t
    j = np.arange(1, truncation + 1, dtype=np.float64)
    log_phi = np.zeros(t.shape, dtype=np.complex128)
    for nu, theta, w in zip(SECTORS, THETAS, WEIGHTS):
        z = np.exp(-s[:, None] * (nu * j * ELL)[None, :])
        p = 1.0 - 2.0 * np.cos(j * theta)[None, :] * z + z * z
        log_phi -= w * np.log(p).sum(axis=1)
    return np.abs(np.exp(log_phi))



def main() -> None:
    fitter = _native.MultisectorFitterV2
    t = np.linspace(0.5, 60.0, N_POINTS)
    factors = N_POINTS * len(SECTORS) * M

    native = best_time(lambda: fitter.evaluate_multisector_abs(t, SECTORS, THETAS, WEIGHTS, ELL, M), 5)
    reference = best_time(lambda: numpy_abs(t, M), 5)
    np.testing.assert_allclose(
        fitter.evaluate_multisector_abs(t, SECTORS, THETAS, WEIGHTS, ELL, M), numpy_abs(t, M), rtol=1e-10
    )
    print(f"{'case':>26} {'native ns/factor':>17} {'numpy ns/factor':>16} {'ratio':>7}")
    print(f"{'abs n=2000 m=3 M=200':>26} {native / factors * 1e9:>17.1f} {reference / factors * 1e9:>16.1f} "
          f"{reference / native:>6.1f}x")

    batch = best_time(lambda: fitter.evaluate_multisector_abs_batch_M(t, SECTORS, THETAS, WEIGHTS, ELL, BATCH), 5)

    def singles() -> None:
        for truncation in BATCH:
            fitter.evaluate_multisector_abs(t, SECTORS, THETAS, WEIGHTS, ELL, int(truncation))

    single = best_time(singles, 5)
    batch_factors = N_POINTS * len(SECTORS) * int(BATCH.sum())
    print(f"{'batch of 8 vs 8 calls':>26} {batch / batch_factors * 1e9:>17.1f} "
          f"{single / batch_factors * 1e9:>16.1f} {single / batch:>6.1f}x")


if __name__ == "__main__":
    main()
