"""Polyline clearance: the pruned search against the plain all-pairs loop.

The plain loop (every qualifying segment pair in index order, with the
bounding-sphere rejection) lives in the native test support code, not in the
library, so the timing runs in the native driver `zuv_bench_polyline_clearance`
built beside the test binary (build/<wheel tag>/tests/native/). Cases: inter
clearance of a (2,3) torus knot and a ring linked with it, 2 x 2,500 and
2 x 10,000 nodes; self clearance of the knot at 5,000 and 20,000 nodes with the
guard's skip 2 and with the skip of core radius 0.1. Prints one line per case
with both times and the ratio plain / pruned, then the time of the same
2 x 10,000-node case through `analyze_resolved_tube_clearance` from Python.
Run: python benchmarks/bench_clearance.py
"""

from __future__ import annotations

import subprocess
import sys
import timeit
from pathlib import Path

import numpy as np

from tolvane import _native

DRIVER = "zuv_bench_polyline_clearance"


def find_driver() -> Path | None:
    candidates = list((Path(__file__).resolve().parents[1] / "build").glob(f"*/tests/native/{DRIVER}"))
    return max(candidates, key=lambda p: p.stat().st_mtime) if candidates else None


def knot_and_ring(n: int) -> list[np.ndarray]:
    s = 2.0 * np.pi * np.arange(n) / n
    knot = np.column_stack(((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s)))
    ring = np.column_stack((2.0 + 2.0 * np.cos(s), np.zeros(n), 2.0 * np.sin(s)))
    return [knot, ring]


def main() -> None:
    driver = find_driver()
    if driver is None:
        sys.exit(f"{DRIVER} not built: install with GoogleTest available (it is built with the native tests)")
    print(subprocess.run([str(driver)], check=True, capture_output=True, text=True).stdout, end="")
    curves = knot_and_ring(10_000)
    seconds = min(timeit.repeat(lambda: _native.analyze_resolved_tube_clearance(curves), number=1, repeat=3))
    print(f"{'from Python, knot and ring':<28} {20000:>7}  pruned {seconds:9.5f} s (conversion included)")


if __name__ == "__main__":
    main()
