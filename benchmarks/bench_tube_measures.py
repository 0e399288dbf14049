"""Times the tube measures on ordinary polygons against other builds of the library, in one run.

The measures: `resolved_tube_length` and `resolved_tube_analyze` (skip 2) of closed trefoils of 48 to 20,000
vertices, the per-step measures of the tightener on the same polygons (`resolved_tube_minrad`,
`resolved_tube_length_gradient_flat`, `resolved_tube_build_sparse_rigidity_matrix` of the analysis where it
holds at most 8192 contacts), and `resolved_tube_tighten` itself on equal-arclength trefoils of 48 and 96
vertices scaled to tube diameter 1 (40 steps, skip 6 and 12, as in bench_tighten.py).

The reference of the frames' cost is a build of cc577634, the commit before the measures took frames (its
worktree built in a venv of its own, that venv's python passed as --reference).

Each build runs in child processes started by its own interpreter (`--reference PYTHON`, a virtual environment
holding another build, say an earlier commit's; this interpreter's build is always measured), one child a
polygon: the contact matrices are built by many small allocations, and a process that has measured larger
polygons before times them up to a fifth slower or faster by the state of its heap alone. The builds take turns,
polygon by polygon and round after round (the order rotates), so the machine's load falls on all of them alike;
each figure is the least time over its rounds. The polygons are made once, here, and read by every child from
one file, so every build measures the very same doubles. Each child also hands back a digest of every result (the
bits of each number, the struts and kinks, the matrix entries, the tightened polygon and its step records); a line
ends in "same" when every build's digest agrees and names the builds that differ otherwise.

One line per measure and size: microseconds per call for each build, then the ratio of this build's time to
each reference's (below 1: this build is faster).

Run: python benchmarks/bench_tube_measures.py [--reference PYTHON ...] [--rounds R] [sizes ...]
"""

from __future__ import annotations

import argparse
import hashlib
import json
import math
import os
import struct
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import numpy as np

SIZES = [48, 150, 500, 2000, 6000, 20000]
ANALYSIS_SKIP = 2
# (vertices, skip) of the tightened polygons and the steps a call.
TIGHTEN_CASES = [(48, 6), (96, 12)]
TIGHTEN_STEPS = 40
# The rigidity matrices take at most this many contacts (the analysis of the larger polygons holds more).
MAX_CONTACTS = 8192
# Each timed batch of calls lasts about this long; a child keeps the least of a few batches.
BATCH_SECONDS = 0.04
BATCHES = 3


# --- the polygons, made by the parent -------------------------------------------------------------------------


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([np.sin(s) + 2.0 * np.sin(2.0 * s), np.cos(s) - 2.0 * np.cos(2.0 * s), -np.sin(3.0 * s)], axis=1)


def equal_arclength_trefoil(n: int, skip: int, dense: int = 8192) -> np.ndarray:
    """n vertices at equal arclength along the trefoil, scaled to tube diameter 1 under `skip`."""
    from tolvane import _native

    curve = trefoil(dense)
    closed = np.vstack([curve, curve[:1]])
    cum = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(closed, axis=0), axis=1))])
    targets = np.arange(n) * cum[-1] / n
    points = np.stack([np.interp(targets, cum, closed[:, k]) for k in range(3)], axis=1)
    return points * (0.5 / _native.resolved_tube_analyze(points, skip).thickness_rad)


# --- a child: one build's times and digests -------------------------------------------------------------------


def digest_of(value) -> str:
    """SHA-256 over the bits of every number in a result, walking records by their public attributes."""
    h = hashlib.sha256()

    def walk(x) -> None:
        if isinstance(x, bool) or x is None:
            h.update(repr(x).encode())
        elif isinstance(x, float):
            h.update(struct.pack("<d", x))
        elif isinstance(x, (int, str)):
            h.update(repr(x).encode())
        elif isinstance(x, np.ndarray):
            h.update(np.ascontiguousarray(x, dtype=np.float64).tobytes())
        elif isinstance(x, (list, tuple)):
            h.update(b"[")
            for item in x:
                walk(item)
            h.update(b"]")
        else:
            for name in sorted(a for a in dir(x) if not a.startswith("_")):
                attribute = getattr(x, name)
                if not callable(attribute):
                    h.update(name.encode())
                    walk(attribute)

    walk(value)
    return h.hexdigest()[:16]


def least_seconds_per_call(call) -> float:
    start = time.perf_counter()
    call()
    once = max(time.perf_counter() - start, 1e-7)
    calls = max(1, int(BATCH_SECONDS / once))
    best = math.inf
    for _ in range(BATCHES):
        start = time.perf_counter()
        for _ in range(calls):
            call()
        best = min(best, (time.perf_counter() - start) / calls)
    return best


def child(polygon_file: str, name: str) -> None:
    from tolvane import _native

    points = np.load(polygon_file)[name]
    n = len(points)
    results = {}

    def measure(key: str, call) -> None:
        results[key] = {"seconds": least_seconds_per_call(call), "digest": digest_of(call())}

    if name.startswith("trefoil_"):
        tube = _native.resolved_tube_analyze(points, ANALYSIS_SKIP)
        measure(f"resolved_tube_length {n}", lambda: _native.resolved_tube_length(points))
        measure(f"resolved_tube_analyze {n}", lambda: _native.resolved_tube_analyze(points, ANALYSIS_SKIP))
        measure(f"resolved_tube_minrad {n}", lambda: _native.resolved_tube_minrad(points))
        measure(f"resolved_tube_length_gradient_flat {n}",
                lambda: _native.resolved_tube_length_gradient_flat(points))
        if len(tube.struts) + len(tube.kinks) <= MAX_CONTACTS:
            measure(f"resolved_tube_build_sparse_rigidity_matrix {n}",
                    lambda: _native.resolved_tube_build_sparse_rigidity_matrix(points, tube))
    else:
        options = _native.TighteningOptions()
        options.skip_neighbors = dict(TIGHTEN_CASES)[n]
        options.max_steps = TIGHTEN_STEPS
        start = time.perf_counter()
        result = _native.resolved_tube_tighten(points, options)
        steps = max(len(result.steps), 1)
        best = (time.perf_counter() - start) / steps
        for _ in range(2):
            start = time.perf_counter()
            _native.resolved_tube_tighten(points, options)
            best = min(best, (time.perf_counter() - start) / steps)
        results[f"resolved_tube_tighten per step {n}"] = {"seconds": best, "digest": digest_of(result)}
    print(json.dumps(results))


# --- the parent: rounds of children, one table ----------------------------------------------------------------


def run_child(python: str, polygon_file: str, name: str) -> dict:
    # One thread per BLAS pool: idle pool threads spinning beside the timed loop load the machine unevenly.
    env = dict(os.environ, OPENBLAS_NUM_THREADS="1", OMP_NUM_THREADS="1", MKL_NUM_THREADS="1")
    done = subprocess.run([python, str(Path(__file__).resolve()), "--child", polygon_file, name], env=env,
                          capture_output=True, text=True, cwd=tempfile.gettempdir())
    if done.returncode != 0:
        sys.exit(f"{python} failed:\n{done.stderr}")
    return json.loads(done.stdout)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--reference", action="append", default=[], metavar="PYTHON",
                        help="the interpreter of another build to time beside this one (repeatable)")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--child", nargs=2, metavar=("POLYGONS", "NAME"), help=argparse.SUPPRESS)
    parser.add_argument("sizes", nargs="*", type=int, default=SIZES)
    args = parser.parse_args()
    if args.child:
        child(*args.child)
        return

    builds = [("this", sys.executable)] + [(f"ref{k + 1}", python) for k, python in enumerate(args.reference)]
    for label, python in builds:
        print(f"{label}: {python}", flush=True)
    with tempfile.TemporaryDirectory() as folder:
        polygon_file = str(Path(folder) / "polygons.npz")
        polygons = {f"trefoil_{n}": trefoil(n) for n in args.sizes}
        polygons.update({f"tighten_{n}": equal_arclength_trefoil(n, skip) for n, skip in TIGHTEN_CASES})
        np.savez(polygon_file, **polygons)
        best: dict[str, dict[str, float]] = {label: {} for label, _ in builds}
        digests: dict[str, dict[str, str]] = {label: {} for label, _ in builds}
        for round_index in range(args.rounds):
            shift = round_index % len(builds)
            for name in polygons:
                for label, python in builds[shift:] + builds[:shift]:
                    for key, result in run_child(python, polygon_file, name).items():
                        best[label][key] = min(best[label].get(key, math.inf), result["seconds"])
                        digests[label][key] = result["digest"]
            print(f"round {round_index + 1} of {args.rounds} done", flush=True)

    header = "".join(f"{label:>12s}" for label, _ in builds)
    ratios = "".join(f"  this/{label:<5s}" for label, _ in builds[1:])
    print(f"{'measure':44s}{'N':>6s}{header} (us){ratios}  results")
    for key in best["this"]:
        name, size = key.rsplit(" ", 1)
        times = [best[label].get(key, math.nan) for label, _ in builds]
        cells = "".join(f"{1e6 * t:12.2f}" for t in times)
        ratio_cells = "".join(f"  {times[0] / t:10.3f}" for t in times[1:])
        differing = [label for label, _ in builds if digests[label].get(key) != digests["this"][key]]
        verdict = "same" if not differing else "DIFFER: " + ", ".join(differing)
        print(f"{name:44s}{size:>6s}{cells}     {ratio_cells}  {verdict}", flush=True)


if __name__ == "__main__":
    main()
