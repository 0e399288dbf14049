"""Timing helper shared by the benchmark scripts (imported from their own folder)."""

from __future__ import annotations

import time


def best_time(fn, repeats: int) -> float:
    """The shortest of `repeats` wall-clock runs of fn(), in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best
