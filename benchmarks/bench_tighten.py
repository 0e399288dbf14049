"""Tightens the compiled-in trefoil "3_1" and figure-eight "4_1p" with repeated
`resolved_tube_tighten` calls and prints ropelength in diameters (L/D) against
steps and wall time, with the ratio to the best known ropelength of the knot
(trefoil 16.372, figure-eight 21.04). The final polygon is confirmed by a fresh
analysis with the skip used and by an independent NumPy computation (clamped
distances of every edge pair beyond the skip, vertex minrads).

The recipe (also in the README): sample the knot densely, resample to equal
arclength at N vertices, scale to tube diameter D = 1 (the options are absolute
lengths) and choose skip_neighbors near 1 + (pi/2) N D / L, so that chords of
near neighbours along a bend do not bound the thickness.

With --contact it times the contact phase instead, where most of a long run is
spent: the trefoil at 96 vertices (skip 12), calls 3 to 6 of 100 steps, and the
tight twelve-crossing coordinate file 12a10 at its 192 vertices (skip 6, about
340 contact columns), one call of 30 steps; once per instruction-set level in
a child process started with TOLVANE_SIMD set to it (the library picks its
level once per process; the last line is the level it runs by default). One
line per case and level: milliseconds per step, the ratio to the sse2 level,
and a digest of the final polygon, the same at every level. With --reference
PYTHON the same children run again, after these, by that interpreter (a
virtual environment holding another build of the library), and each line adds
its milliseconds per step, the ratio of the two and whether the polygons
agree. The machine's load moves the figures; run it twice.

With --road it runs the road of calls (tolvane.tightening.tighten_road, the README's "Tightening to the
end") on the figure-eight and the trefoil from their closed forms and on coordinate files: one line per
road with its calls, its least L/D and the ratio to the best known ropelength, why it ended and its
seconds. The files "12n77" and "12a821" are read as they were when the road that resampled every call
on the polygon lost their knot (tests/tube/data); other names are read from the compiled-in files.

Run: python benchmarks/bench_tighten.py [knot vertices skip steps] ...
     python benchmarks/bench_tighten.py --contact [--reference PYTHON]
     python benchmarks/bench_tighten.py --road [knot vertices] ...
"""

from __future__ import annotations

import hashlib
import re
import sys
import time
from pathlib import Path

import numpy as np

from timing import measure_each_level
from tolvane import _native, tightening

BEST_KNOWN = {"3_1": 16.372, "4_1": 21.04, "4_1p": 21.04}
DEFAULT_RUNS = [("3_1", 48, 6, 800), ("4_1p", 64, 8, 2400)]
CHUNK = 100  # steps per tighten call
ROADS = [("4_1", 48), ("4_1", 64), ("3_1", 48), ("3_1", 64), ("12a821", 144), ("12n77", 192)]
LOOSE_FILES = Path(__file__).resolve().parents[1] / "tests" / "tube" / "data"
# case: (source, curve, vertices, skip, calls before the timed ones, timed calls, steps a call)
CONTACT_CASES = {
    "3_1": ("fourier", "3_1", 96, 12, 2, 4, CHUNK),
    "12a10": ("coordinate", "12a10", 192, 6, 0, 1, 30),
}


def equilateral_polygon(knot: str, count: int, skip: int, dense: int = 4096) -> np.ndarray:
    """`count` vertices at equal arclength along the knot's Fourier curve, scaled to thickness 1/2."""
    block = _native.load_embedded_knot_block(knot)
    s = 2.0 * np.pi * np.arange(dense) / dense
    curve = np.array(_native.evaluate_fourier_block(block, s.tolist()))
    closed = np.vstack([curve, curve[:1]])
    cum = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.diff(closed, axis=0), axis=1))])
    targets = np.arange(count) * cum[-1] / count
    points = np.stack([np.interp(targets, cum, closed[:, k]) for k in range(3)], axis=1)
    return points * (0.5 / _native.resolved_tube_analyze(points, skip).thickness_rad)


def point_segment_distance(p, a, b):
    ab = b - a
    t = np.clip(np.einsum("...k,...k", p - a, ab) / np.einsum("...k,...k", ab, ab), 0.0, 1.0)
    return np.linalg.norm(a + t[..., None] * ab - p, axis=-1)


def numpy_ropelength_diam(points: np.ndarray, skip: int) -> float:
    """L / (2 thickness), thickness = min(half the smallest distance of edges
    more than `skip` apart, smallest vertex minrad), from first principles."""
    n = len(points)
    nxt = np.roll(points, -1, axis=0)
    edges = nxt - points
    lengths = np.linalg.norm(edges, axis=1)
    i, j = np.triu_indices(n, 1)
    gap = np.minimum(j - i, n - (j - i))
    i, j = i[gap > skip], j[gap > skip]
    p0, p1, q0, q1 = points[i], nxt[i], points[j], nxt[j]
    # Closest points of two segments: an interior critical point or an endpoint against the other segment.
    candidates = [
        point_segment_distance(p0, q0, q1), point_segment_distance(p1, q0, q1),
        point_segment_distance(q0, p0, p1), point_segment_distance(q1, p0, p1),
    ]
    u, v, w = p1 - p0, q1 - q0, p0 - q0
    a, b, c = (u * u).sum(1), (u * v).sum(1), (v * v).sum(1)
    d, e = (u * w).sum(1), (v * w).sum(1)
    det = a * c - b * b
    with np.errstate(divide="ignore", invalid="ignore"):
        s, t = (b * e - c * d) / det, (a * e - b * d) / det
    inside = (det > 1e-14) & (s >= 0) & (s <= 1) & (t >= 0) & (t <= 1)
    interior = np.linalg.norm(w + s[:, None] * u - t[:, None] * v, axis=1)
    candidates.append(np.where(inside, interior, np.inf))
    min_dcsd = float(np.min(candidates))
    prev_len = np.roll(lengths, 1)
    cos_turn = np.einsum("ik,ik->i", np.roll(edges, 1, axis=0), edges) / (prev_len * lengths)
    theta = np.arccos(np.clip(cos_turn, -1.0, 1.0))
    minrad = float(np.min(np.minimum(prev_len, lengths) / (2.0 * np.tan(theta / 2.0))))
    return float(lengths.sum() / (2.0 * min(0.5 * min_dcsd, minrad)))


def run(knot: str, count: int, skip: int, steps: int) -> None:
    points = equilateral_polygon(knot, count, skip)
    options = _native.TighteningOptions()
    options.skip_neighbors = skip
    options.max_steps = CHUNK
    start = _native.resolved_tube_analyze(points, skip).ropelength_diam
    print(f"{knot} N={count} skip={skip}: start L/D {start:.4f}", flush=True)
    done, t0, reason = 0, time.perf_counter(), "max_steps"
    while done < steps and reason == "max_steps":
        options.max_steps = min(CHUNK, steps - done)
        result = _native.resolved_tube_tighten(points, options)
        points, done, reason = result.points, done + len(result.steps), result.reason
        rope = result.metrics.ropelength_diam
        print(
            f"{knot} steps {done:5d}  L/D {rope:.4f}  ratio to best known {rope / BEST_KNOWN[knot]:.4f}  "
            f"wall {time.perf_counter() - t0:7.1f} s  {reason}",
            flush=True,
        )
    fresh = _native.resolved_tube_analyze(points, skip).ropelength_diam
    independent = numpy_ropelength_diam(np.array(points), skip)
    print(f"{knot} final: fresh analysis L/D {fresh:.6f}, NumPy check L/D {independent:.6f}", flush=True)


def coordinate_polygon(name: str, skip: int) -> np.ndarray:
    """A compiled-in twelve-crossing coordinate file as it stands, scaled to thickness 1/2."""
    points = np.loadtxt(_native.get_embedded_ideal_files()[f"ideal/ideal_12_data/{name}.txt"].splitlines())
    return points * (0.5 / _native.resolved_tube_analyze(points, skip).thickness_rad)


def contact_phase() -> dict[str, dict[str, float | str]]:
    """Per case: milliseconds per step over the timed calls, and the SHA-256 of the polygon they end with."""
    results = {}
    for case, (source, curve, count, skip, before, timed, steps_a_call) in CONTACT_CASES.items():
        points = equilateral_polygon(curve, count, skip) if source == "fourier" else coordinate_polygon(curve, skip)
        assert len(points) == count
        options = _native.TighteningOptions()
        options.skip_neighbors = skip
        options.max_steps = steps_a_call
        for _ in range(before):
            points = _native.resolved_tube_tighten(points, options).points
        steps, start = 0, time.perf_counter()
        for _ in range(timed):
            result = _native.resolved_tube_tighten(points, options)
            points, steps = result.points, steps + len(result.steps)
        elapsed = time.perf_counter() - start
        digest = hashlib.sha256(np.asarray(points, dtype=np.float64).tobytes()).hexdigest()
        results[case] = {"ms_per_step": 1e3 * elapsed / steps, "digest": digest}
    return results


def contact_report(reference_python: str | None) -> None:
    results = measure_each_level("bench_tighten.py", contact_phase)
    if results is None:  # this process is a child
        return
    reference = measure_each_level("bench_tighten.py", contact_phase, reference_python) if reference_python else None
    for case, (source, curve, count, skip, before, timed, steps_a_call) in CONTACT_CASES.items():
        sse2 = results["sse2"][case]["ms_per_step"]
        for level, result in results.items():
            ms = result[case]["ms_per_step"]
            line = (
                f"contact phase {curve} N={count} skip={skip} calls {before + 1}-{before + timed} of {steps_a_call} "
                f"steps, {level:6s}: {ms:6.1f} ms per step  ratio to sse2 {sse2 / ms:.2f}  "
                f"polygon {result[case]['digest'][:16]}"
            )
            if reference is not None:
                other = reference[level][case]
                same = "same polygon" if other["digest"] == result[case]["digest"] else "POLYGONS DIFFER"
                line += f"  reference {other['ms_per_step']:6.1f} ms, {other['ms_per_step'] / ms:.2f}x  {same}"
            print(line, flush=True)


def road_start(knot: str) -> np.ndarray:
    """The closed form's dense samples, or a coordinate file's polygon."""
    if re.fullmatch(r"\d+[an]\d+", knot):  # a coordinate file, "12a821"
        loose = LOOSE_FILES / f"loose_{knot}.txt"
        if loose.exists():
            return np.loadtxt(loose)
        return np.loadtxt(_native.get_embedded_ideal_files()[f"ideal/ideal_12_data/{knot}.txt"].splitlines())
    block = _native.load_embedded_knot_block(knot)
    return np.array(_native.evaluate_fourier_block(block, np.linspace(0.0, 2.0 * np.pi, 4096, endpoint=False)))


def road(knot: str, count: int) -> None:
    start = road_start(knot)
    began = time.perf_counter()
    done = tightening.tighten_road(start, count)
    best = BEST_KNOWN.get(knot)
    ratio = f"  ratio to best known {done.ropelength / best:.4f}" if best else ""
    print(f"road {knot} N={count}: start L/D {done.start_ropelength:.3f}, {len(done.calls)} calls, L/D "
          f"{done.ropelength:.3f}{ratio}  {done.reason}  respaced {sum(c.respaced for c in done.calls)}  "
          f"wall {time.perf_counter() - began:.1f} s", flush=True)


def main(argv: list[str]) -> None:
    if argv and argv[0] in ("--contact", "--child"):
        contact_report(argv[2] if len(argv) > 2 and argv[1] == "--reference" else None)
        return
    if argv and argv[0] == "--road":
        pairs = [(argv[k], int(argv[k + 1])) for k in range(1, len(argv), 2)] or ROADS
        for knot, count in pairs:
            road(knot, count)
        return
    runs = DEFAULT_RUNS
    if argv:
        runs = [(argv[k], int(argv[k + 1]), int(argv[k + 2]), int(argv[k + 3])) for k in range(0, len(argv), 4)]
    for knot, count, skip, steps in runs:
        run(knot, count, skip, steps)


if __name__ == "__main__":
    main(sys.argv[1:])
