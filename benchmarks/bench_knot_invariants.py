"""Times `build_invariants_from_fourier_block` on compiled-in knots ("3_1" and the 8-crossing "8_1") at 512, 2048
(the default) and 8192 samples against the services it composes, called one after another from Python
(`describe_fourier_block`, `evaluate_fourier_block`, `resolved_tube_analyze`, `resolved_tube_kkt_diagnostics`
unsolved), and prints one line per knot and size with the ratio services time / builder time and the descriptors'
share of the builder's time.

Run: python benchmarks/bench_knot_invariants.py [sizes...]
"""

from __future__ import annotations

import sys

from timing import best_time

from tolvane import _native

TWO_PI = 6.283185307179586
KNOTS = ("3_1", "8_1")
WINDOW = 4


def services(block, n: int) -> None:
    _native.describe_fourier_block(block, n, WINDOW)
    points = _native.evaluate_fourier_block(block, [(i * TWO_PI) / n for i in range(n)])
    tube = _native.resolved_tube_analyze(points, WINDOW, 1e-3, 1e-2)
    _native.resolved_tube_kkt_diagnostics(points, tube, solve_nnls=False)


def main(sizes: list[int]) -> None:
    for knot_id in KNOTS:
        block = _native.load_embedded_knot_block(knot_id)
        for n in sizes:
            repeats = 5 if n <= 2048 else 2
            built = best_time(lambda: _native.build_invariants_from_fourier_block(block, nsamples=n, exclude_window=WINDOW),
                              repeats)
            composed = best_time(lambda: services(block, n), repeats)
            described = best_time(lambda: _native.describe_fourier_block(block, n, WINDOW), repeats)
            print(f"{knot_id:>4} N={n:6d}  builder {built * 1e3:9.2f} ms  services {composed * 1e3:9.2f} ms  "
                  f"ratio {composed / built:5.2f}  descriptors {100 * described / built:5.1f}%")


if __name__ == "__main__":
    main([int(a) for a in sys.argv[1:]] or [512, 2048, 8192])
