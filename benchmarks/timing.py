"""Helpers shared by the benchmark scripts (imported from their own folder): timing, instruction-set levels."""

from __future__ import annotations

import json
import os
import subprocess
import sys
import time
from pathlib import Path


def best_time(fn, repeats: int) -> float:
    """The shortest of `repeats` wall-clock runs of fn(), in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - start)
    return best


def available_levels() -> list[str]:
    """The TOLVANE_SIMD levels this processor runs (from /proc/cpuinfo; sse2 only elsewhere), lowest first."""
    try:
        flags = set(Path("/proc/cpuinfo").read_text().split("flags", 2)[1].split("\n", 1)[0].split())
    except (OSError, IndexError):
        return ["sse2"]
    levels = ["sse2"]
    if {"avx2", "fma"} <= flags:
        levels.append("avx2")
        if "avx512f" in flags:
            levels.append("avx512")
    return levels


def measure_each_level(script: str, measure, python: str | None = None) -> dict[str, dict] | None:
    """Per-level results of `measure()` (a JSON-able value), each level in a child process.

    The library picks its level once per process, so `script` (a benchmark in this folder) runs once per level
    with TOLVANE_SIMD set to it, by `python` (this interpreter when None; another one measures the library
    installed beside it, say an earlier build). In such a child, invoked with --child, this prints the child's
    measure() and returns None; in the parent it returns {level: the child's result}, levels lowest first.
    """
    if len(sys.argv) > 1 and sys.argv[1] == "--child":
        print(json.dumps(measure()))
        return None
    here = Path(__file__).resolve().parent
    results = {}
    for level in available_levels():
        child = subprocess.run(
            [python or sys.executable, str(here / script), "--child"],
            env=dict(os.environ, TOLVANE_SIMD=level), check=True, capture_output=True, text=True, cwd=here,
        )
        results[level] = json.loads(child.stdout)
    return results
