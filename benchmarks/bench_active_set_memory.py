"""Peak memory and time of one large active-set solve: 8192 sparse columns (the most the contact solves take),
twelve normal entries each in 2400 rows against a normal target, the seed fixed, by `resolved_tube_solve_active_set`
with 2150 iterations (its passive set grows to about 1900 columns) and its other defaults. The reuse of the passive
eliminations (passive_elimination.hpp) holds beside the Gram matrix (8192^2 doubles, 512 MiB) at most 2^26 doubles
(512 MiB) of elimination states, every copy alive at once counted.

The solve runs in a child process, which reports its resident set before the solve and its peak during it (VmHWM,
reset before the solve), the solve's seconds and minor page faults (memory taken afresh from the system), its
iterations and its final active-set size, and a digest of the multipliers. With --reference PYTHON the same child runs again, after this one, by that interpreter (a virtual
environment holding another build of the library), and the line adds the ratios of the two and whether the
multipliers agree to the bit. A solve takes minutes; the machine's load moves the seconds, not the memory.

Run: python benchmarks/bench_active_set_memory.py [--reference PYTHON]
"""

from __future__ import annotations

import hashlib
import json
import resource
import subprocess
import sys
import time
from pathlib import Path

import numpy as np

COLUMNS, ROWS, ENTRIES, SEED, ITERATIONS = 8192, 2400, 12, 1, 2150


def status_mib(field: str) -> float:
    for line in Path("/proc/self/status").read_text().splitlines():
        if line.startswith(field + ":"):
            return int(line.split()[1]) / 1024.0
    raise RuntimeError(f"no {field} in /proc/self/status")


def problem(native):
    rng = np.random.default_rng(SEED)
    matrix = native.SparseRigidityMatrix()
    matrix.row_count, matrix.column_count, matrix.nonzero_count = ROWS, COLUMNS, COLUMNS * ENTRIES
    columns = []
    for _ in range(COLUMNS):
        column = native.SparseRigidityColumn()
        column.kind = "strut"
        rows, values = np.sort(rng.choice(ROWS, ENTRIES, replace=False)), rng.normal(size=ENTRIES)
        entries = []
        for row, value in zip(rows, values):
            entry = native.SparseEntry()
            entry.row, entry.value = int(row), float(value)
            entries.append(entry)
        column.entries = entries
        columns.append(column)
    matrix.columns = columns
    return matrix, rng.normal(size=ROWS).tolist()


def child() -> None:
    from tolvane import _native

    matrix, target = problem(_native)
    before = status_mib("VmRSS")
    Path("/proc/self/clear_refs").write_text("5")  # the peak from here on
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
    start = time.perf_counter()
    result = _native.resolved_tube_solve_active_set(matrix, target, max_iterations=ITERATIONS)
    seconds = time.perf_counter() - start
    faults = resource.getrusage(resource.RUSAGE_SELF).ru_minflt - faults
    digest = hashlib.sha256(np.asarray(result.multipliers, dtype=np.float64).tobytes()).hexdigest()[:16]
    print(json.dumps({"before_mib": before, "peak_mib": status_mib("VmHWM"), "seconds": seconds, "faults": faults,
                      "iterations": result.iterations, "active": result.active_set_size,
                      "converged": result.converged, "digest": digest}))


def run(python: str) -> dict:
    out = subprocess.run([python, __file__, "--child"], check=True, capture_output=True, text=True,
                         cwd=Path(__file__).resolve().parent)
    return json.loads(out.stdout)


def describe(r: dict) -> str:
    return (f"peak {r['peak_mib']:7.1f} MiB (before the solve {r['before_mib']:6.1f}, the solve's own "
            f"{r['peak_mib'] - r['before_mib']:7.1f})  {r['seconds']:7.1f} s  {r['faults'] / 1e6:5.2f}M page faults  "
            f"{r['iterations']} iterations, "
            f"{r['active']} active, converged {r['converged']}")


def main(argv: list[str]) -> None:
    if argv[:1] == ["--child"]:
        child()
        return
    print(f"{COLUMNS} columns x {ROWS} rows, {ENTRIES} entries each, seed {SEED}, {ITERATIONS} iterations at most")
    this = run(sys.executable)
    print("this build     ", describe(this))
    if argv[:1] == ["--reference"]:
        other = run(argv[1])
        print("reference build", describe(other))
        own = lambda r: r["peak_mib"] - r["before_mib"]  # noqa: E731
        print(f"ratio (this / reference): peak {this['peak_mib'] / other['peak_mib']:.3f}, the solve's own "
              f"{own(this) / own(other):.3f}, time {this['seconds'] / other['seconds']:.3f}; multipliers "
              f"{'the same bits' if this['digest'] == other['digest'] else 'DIFFER'}")


if __name__ == "__main__":
    main(sys.argv[1:])
