"""Cost of a cheap call into the module, where the boundary's own work shows: each call marks the bound objects among
its arguments as in use until it returns, and a setter or a method that changes its object first looks for them
among the objects in use. The calls do almost nothing else: a reading method, a method that changes its object, a
property read and assigned, a function taking a record, and a function taking numbers only.

Prints one line per call: ns per call, and the ratio against the reference of a Python function call of the same
arguments (a def returning a constant).
Run: python benchmarks/bench_call_cost.py [calls per timing]
"""

from __future__ import annotations

import sys

from timing import best_time
from tolvane import _native


def python_reference(*args):
    return 0.0


def main() -> None:
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 200_000
    closure = _native.GoldenNLSClosure()
    options = _native.TighteningOptions()
    regime = _native.DensityRegime.CORE_DOMINATED
    grid = _native.Grid1D()
    calls = {
        "GoldenNLSClosure.get_active_density()": (lambda: closure.get_active_density(),
                                                  lambda: python_reference(closure)),
        "GoldenNLSClosure.set_regime(regime)": (lambda: closure.set_regime(regime),
                                                lambda: python_reference(closure, regime)),
        "TighteningOptions.max_steps (read)": (lambda: options.max_steps, lambda: python_reference(options)),
        "TighteningOptions.max_steps = 5": (lambda: setattr(options, "max_steps", 5),
                                            lambda: python_reference(options, 5)),
        "Grid1D.spacing()": (lambda: grid.spacing(), lambda: python_reference(grid)),
        "hill_circulation(1.0, 1.0)": (lambda: _native.hill_circulation(1.0, 1.0),
                                       lambda: python_reference(1.0, 1.0)),
    }

    def loop(call):
        def run():
            for _ in range(count):
                call()

        return run

    for name, (call, reference) in calls.items():
        ns = best_time(loop(call), 7) / count * 1e9
        reference_ns = best_time(loop(reference), 7) / count * 1e9
        print(f"{name:<40} {ns:7.1f} ns   Python call {reference_ns:6.1f} ns   ratio {ns / reference_ns:5.2f}")


if __name__ == "__main__":
    main()
