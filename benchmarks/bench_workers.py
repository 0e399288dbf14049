"""Runs the README's batch ("Many knots on many cores") over every compiled-in knot, `--rounds` times, in one
process and then in pools of processes and of threads, and prints one line per pool: seconds and the ratio
against the one-process run. The machine's load average (1 minute) is printed before and after each line: the
process pools' ratios are as good as the cores other jobs leave free.

Every call of the module holds the interpreter lock from start to end, so threads run the calls one after
the other: a thread pool cannot be faster than one process, and the switching between threads and the
NumPy work outside the calls (which does run in parallel) move its ratio a little either way.

Run: python benchmarks/bench_workers.py [--rounds R] [--pools process:2,process:3,process:4,thread:4]
"""

from __future__ import annotations

import argparse
import os
import time
from concurrent.futures import Executor, ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np

from tolvane import _native


def measure(knot_id: str) -> dict[str, str | float]:
    """The README's worker: L/D of the smooth curve and the writhe of a 200-gon, as plain values."""
    block = _native.load_embedded_knot_block(knot_id)
    curve = np.array(_native.evaluate_fourier_block(block, np.linspace(0.0, 2.0 * np.pi, 1024, endpoint=False)))
    tube = _native.analyze_smooth_resolved_tube([curve])
    polygon = _native.resample_closed_curve(curve, 200)
    writhe = _native.compute_polygonal_gauss(polygon)["signed_integral"]
    return {"knot": knot_id, "L/D": float(tube["ropelength_diam"]), "writhe": float(writhe)}


def timed(pool: Executor | None, jobs: list[str]) -> tuple[float, list[dict[str, str | float]]]:
    start = time.perf_counter()
    rows = [measure(k) for k in jobs] if pool is None else list(pool.map(measure, jobs))
    return time.perf_counter() - start, rows


def load() -> str:
    return f"{os.getloadavg()[0]:.1f}"


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--rounds", type=int, default=12)
    parser.add_argument("--pools", default="process:2,process:3,process:4,thread:4")
    args = parser.parse_args()
    jobs = sorted(_native.get_embedded_knot_files()) * args.rounds
    print(f"{len(jobs)} calls ({len(jobs) // args.rounds} knots x {args.rounds}), {os.cpu_count()} cores")

    before = load()
    serial, expected = timed(None, jobs)
    print(f"{'one process':<19} {serial:6.2f} s  x1.00   load {before} -> {load()}")
    for entry in args.pools.split(","):
        kind, workers = entry.split(":")
        executor = ProcessPoolExecutor if kind == "process" else ThreadPoolExecutor
        before = load()
        with executor(max_workers=int(workers)) as pool:
            seconds, rows = timed(pool, jobs)
        assert rows == expected, "a pool returned other values"   # the results are reproducible to the bit
        name = f"{workers} {'processes' if kind == 'process' else 'threads'}"
        print(f"{name:<19} {seconds:6.2f} s  x{serial / seconds:4.2f}   load {before} -> {load()}")


if __name__ == "__main__":                                  # the workers import this file again
    main()
