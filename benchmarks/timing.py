"""Timing helper shared by the benchmark scripts (run from this folder's parent
as `python benchmarks/bench_<topic>.py`, which puts this folder on sys.path)."""

from __future__ import annotations

import time
from collections.abc import Callable


def best_time(fn: Callable[[], object], repeats: int = 5) -> float:
    """The shortest wall time of `repeats` calls, in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best
