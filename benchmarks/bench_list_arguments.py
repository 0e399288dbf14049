"""Cost of handing numbers to an array parameter as a Python list, which the library reads value by value (each
value checked by the number rule, nothing of the list read after Python code could change it), against the
reference of NumPy's own C conversion of the same list: np.asarray(list, float64) handed over as an array.

The calls do little work per value, so the conversion shows: a list of [x, y, z] float lists to
`calculate_length`, `resample_closed_curve` and `biot_savart_velocity_grid` (one grid point), and flat lists of
floats, of ints and a tuple of floats to `NodeAnalyzer.local_minima_indices`, and lists of NumPy's scalars (what
list(array) gives) to both; rows of float32 scalars to the point-list parameters of `resolved_tube_length` and
`BiotSavart.compute_velocity`, and once with a subclass's number first, which has every row taken before any number
is converted.

Prints one line per call and size: ns per value row with the list, with NumPy's conversion plus the array call,
and the ratio list / NumPy (below 1: the list route is faster).
Run: python benchmarks/bench_list_arguments.py [sizes...]
"""

from __future__ import annotations

import sys

import numpy as np

from timing import best_time
from tolvane import _native

SIZES = (10, 100, 1000, 10_000, 100_000)
GRID = [[5.0, 5.0, 5.0]]
SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def rows(n: int) -> list:
    return np.random.default_rng(0).normal(size=(n, 3)).tolist()


def floats(n: int) -> list:
    return np.random.default_rng(0).normal(size=n).tolist()


class Float32(np.float32):
    """A subclass of NumPy's float32."""


def subclass_first(given: list) -> list:
    given[0][0] = Float32(given[0][0])
    return given


CALLS = {
    "calculate_length": (rows, lambda p: _native.calculate_length(p)),
    "resample_closed_curve": (rows, lambda p: _native.resample_closed_curve(p, 8)),
    "biot_savart_velocity_grid": (rows, lambda p: _native.biot_savart_velocity_grid(p, GRID)),
    "local_minima_indices floats": (floats, lambda p: _native.NodeAnalyzer.local_minima_indices(p)),
    "local_minima_indices ints": (lambda n: list(range(n)), lambda p: _native.NodeAnalyzer.local_minima_indices(p)),
    "local_minima_indices tuple": (lambda n: tuple(floats(n)), lambda p: _native.NodeAnalyzer.local_minima_indices(p)),
    "calculate_length float32 rows": (lambda n: [list(row) for row in np.asarray(rows(n), np.float32)],
                                      lambda p: _native.calculate_length(p)),
    "local_minima_indices float64s": (lambda n: list(np.asarray(floats(n))),
                                      lambda p: _native.NodeAnalyzer.local_minima_indices(p)),
    # Rows of NumPy's float32 scalars, read where they lie as floats are: no Python code converts one.
    "resolved_tube_length float32 rows": (lambda n: [list(row) for row in np.asarray(rows(n), np.float32)],
                                          lambda p: _native.resolved_tube_length(p)),
    "compute_velocity float32 rows": (lambda n: [list(row) for row in np.asarray(rows(n), np.float32)],
                                      lambda p: _native.BiotSavart.compute_velocity(SQUARE, p)),
    # The same rows, the first number of a subclass (whose __float__ may be Python code): every row is taken before
    # the first number is converted.
    "resolved_tube_length f32 taken": (lambda n: subclass_first([list(row) for row in np.asarray(rows(n), np.float32)]),
                                       lambda p: _native.resolved_tube_length(p)),
}


def ns_per_row(call, n: int) -> float:
    once = best_time(call, 1)
    repeats = 3 if once > 0.1 else max(5, min(2000, int(0.1 / max(once, 1e-9))))
    return best_time(call, repeats) / n * 1e9


def main() -> None:
    sizes = tuple(int(a) for a in sys.argv[1:]) or SIZES
    print(f"{'call':>28} {'N':>7} {'list ns/row':>12} {'numpy ns/row':>13} {'list/numpy':>11}")
    for name, (make, call) in CALLS.items():
        for n in sizes:
            given = make(n)
            list_ns = ns_per_row(lambda: call(given), n)
            numpy_ns = ns_per_row(lambda: call(np.asarray(given, dtype=np.float64)), n)
            print(f"{name:>28} {n:>7} {list_ns:12.1f} {numpy_ns:13.1f} {list_ns / numpy_ns:10.2f}x")


if __name__ == "__main__":
    main()
