"""Ab initio evaluator: the relaxation step against NumPy, and the default road.

(a) One relaxation iteration (springs, centroid pull, repulsion inside
    r² < 0.2², damping) of "3:1:1" at the default 4000 samples and of the
    three-component link "6:3:2" (12000 points), natively (cell search) and
    with NumPy over all ordered pairs in row chunks with the same window and
    ring-neighbour skips. Prints seconds of both and the ratio NumPy / native.
(b) The default road ParticleEvaluator(id), relax(), get_mass_mev_ab_initio()
    for every ideal-database id that a knot-dictionary entry names; entries
    whose id the data lacks are listed as skipped. Seconds per id and in total.

Run: python benchmarks/bench_ab_initio.py
"""

from __future__ import annotations

import time

import numpy as np

from tolvane import _native
from timing import best_time

CHUNK_PAIRS = 4_000_000  # bounds NumPy's temporaries to a few hundred MB

# Dictionary entry -> ideal-database id (crossings:components:index).
DICTIONARY_IDS = {
    "Unknot": "0:1:1",
    "Unlink": "0:1:2",
    "Knot 3_1 (Trefoil)": "3:1:1",
    "Knot 4_1 (Figure-Eight)": "4:1:1",
    "Knot 5_1 (Torus)": "5:1:1",
    "Knot 5_2 (Twist)": "5:1:2",
    "Knot 6_1 (Twist)": "6:1:1",
    "Knot 6_2": "6:1:2",
    "Knot 6_3": "6:1:3",
    "Knot 7_1 (Torus)": "7:1:1",
    "Knot 7_2 (Twist)": "7:1:2",
    "Knot 8_1 (Twist)": "8:1:1",
    "Knot 8_2": "8:1:2",
    "Knot 8_9": "8:1:9",
    "Knot 8_12": "8:1:12",
    "Knot 8_17": "8:1:17",
    "Knot 8_19 (T_3,4)": "8:1:19",
    "Knot 8_21": "8:1:21",
    "Knot 9_1 (Torus)": "9:1:1",
    "Knot 9_2 (Twist)": "9:1:2",
    "Knot 10_1 (Twist)": "10:1:1",
    "Knot 11_1 (Torus)": "11:1:1",
    "Knot 12a1202": "12:1:1202",
    "Knot 15a331": "15:1:331",
    "Link 2^2_1 (Hopf Link)": "2:2:1",
    "Link 4^2_1 (Solomon's)": "4:2:1",
    "Link 5^2_1 (Whitehead)": "5:2:1",
    "Link 6^2_1": "6:2:1",
    "Link 6^3_1": "6:3:1",
    "Link 6^3_2 (Borromean)": "6:3:2",
    "Link 6^3_3": "6:3:3",
    "Link 8^2_1": "8:2:1",
}


def numpy_step(filaments: list[np.ndarray], velocity: np.ndarray, dt: float) -> np.ndarray:
    sizes = [len(f) for f in filaments]
    x = np.concatenate(filaments)
    local = np.concatenate([np.arange(n) for n in sizes])
    starts = np.repeat(np.cumsum([0] + sizes[:-1]), sizes)
    counts = np.repeat(sizes, sizes)
    nxt = starts + (local + 1) % counts
    prv = starts + (local - 1) % counts
    c = x.mean(axis=0)
    force = 25 * ((x[nxt] - x) + (x[prv] - x)) + 15 * (c - x)
    n = len(x)
    step = max(1, CHUNK_PAIRS // n)
    for start in range(0, n, step):
        rows = np.arange(start, min(n, start + step))
        d = x[rows, None, :] - x[None, :, :]
        r2 = np.einsum("ijk,ijk->ij", d, d)
        inside = (r2 > 1e-8) & (r2 < 0.2 * 0.2)
        local_rows = rows - start
        inside[local_rows, rows] = False
        inside[local_rows, nxt[rows]] = False
        inside[local_rows, prv[rows]] = False
        i, j = np.nonzero(inside)
        rr = r2[i, j]
        s = np.minimum(0.5 / (rr * rr), 200.0) / np.sqrt(rr)
        np.add.at(force, rows[i], s[:, None] * d[i, j])
    velocity[:] = 0.7 * (velocity + dt * force)
    return x + dt * velocity


def step_line(ab_id: str) -> None:
    filaments = [np.asarray(f) for f in _native.ParticleEvaluator(ab_id).get_filaments()]
    as_lists = [f.tolist() for f in filaments]
    points = sum(len(f) for f in filaments)
    native = best_time(lambda: _native.ParticleEvaluator(as_lists).relax(iterations=1), 5)
    rescale_only = best_time(lambda: _native.ParticleEvaluator(as_lists).relax(iterations=0), 5)
    native_step = max(native - rescale_only, 1e-9)
    reference = best_time(lambda: numpy_step(filaments, np.zeros((points, 3)), 0.01), 1)
    print(f"{ab_id:>8} {points:>6} {native_step:>12.5f} {reference:>10.3f} {reference / native_step:>8.0f}")


def road() -> None:
    total = 0.0
    skipped = []
    print(f"{'entry':>26} {'id':>9} {'seconds':>8} {'MeV':>12}")
    for entry, ab_id in DICTIONARY_IDS.items():
        if not _native.find_ideal_ab_block_by_id(ab_id):
            skipped.append(f"{entry} ({ab_id})")
            continue
        start = time.perf_counter()
        evaluator = _native.ParticleEvaluator(ab_id)
        evaluator.relax()
        mass = evaluator.get_mass_mev_ab_initio()
        seconds = time.perf_counter() - start
        total += seconds
        print(f"{entry:>26} {ab_id:>9} {seconds:>8.2f} {mass:>12.4f}")
    print(f"total {total:.1f} s for {len(DICTIONARY_IDS) - len(skipped)} ids")
    print("skipped (not in the data): " + (", ".join(skipped) if skipped else "none"))


def main() -> None:
    print(f"{'id':>8} {'points':>6} {'native s':>12} {'numpy s':>10} {'ratio':>8}")
    for ab_id in ("3:1:1", "6:3:2"):
        step_line(ab_id)
    road()


if __name__ == "__main__":
    main()
