"""Polygonal Gauss integrals at every instruction-set level: native `compute_polygonal_gauss` against NumPy.

Writhe of the Fourier trefoil (sin t + 2 sin 2t, cos t - 2 cos 2t, -sin 3t) at
1,000 and 4,000 vertices, of the torus knot T(2,3) as a 200-gon with every edge
cut into ten pieces (2,000 vertices, a tenth of them in collinear runs, so many
pairs are degenerate) and the linking number of the two components of the torus
link T(4,6) at 2,000 vertices each. The peer is a NumPy form of the same
four-normal solid-angle formula and degeneracy rule evaluated over blocks of
segment pairs.

Each level the processor has runs in a child process started with TOLVANE_SIMD
set to it, since the library picks its level once per process; the last one
listed is the level the library runs by default. Prints one line per case and
level: segment pairs per second of both and the ratio native / NumPy.
Run: python benchmarks/bench_gauss.py
"""

from __future__ import annotations

import numpy as np

from timing import best_time, measure_each_level

BLOCK_PAIRS = 2_000_000  # bounds NumPy's temporaries
# Best of several runs: the machine is shared, so take the least disturbed one
# (NumPy's too where that takes seconds, not minutes).
NATIVE_REPEATS = 7
NUMPY_REPEATS = 3


def trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack((np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)))


def cut_torus_knot(corners: int, parts: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(corners) / corners
    polygon = np.column_stack(((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s)))
    t = np.arange(parts) / parts
    ends = np.roll(polygon, -1, axis=0)
    return (polygon[:, None, :] + t[None, :, None] * (ends - polygon)[:, None, :]).reshape(-1, 3)


def torus_link_components(points: int) -> tuple[np.ndarray, np.ndarray]:
    s = 2.0 * np.pi * np.arange(points) / points
    out = []
    for k in range(2):
        phi, theta = 2 * s + np.pi * k / 3, 3 * s
        out.append(np.column_stack(((2 + np.cos(theta)) * np.cos(phi), (2 + np.cos(theta)) * np.sin(phi), np.sin(theta))))
    return out[0], out[1]


def cases() -> list[tuple[str, np.ndarray, np.ndarray | None]]:
    return [
        ("writhe 1000", trefoil(1000), None),
        ("writhe 4000", trefoil(4000), None),
        ("writhe 200 cut x10", cut_torus_knot(200, 10), None),
        ("linking 2 x 2000", *torus_link_components(2000)),
    ]


def pair_count(a: np.ndarray, b: np.ndarray | None) -> int:
    return len(a) * (len(a) - 3) // 2 if b is None else len(a) * len(b)


def dot_rows(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    return np.einsum("ij,ij->i", a, b)


def numpy_omega(p1, p2, p3, p4) -> np.ndarray:
    """Zero where, m the largest |coordinate| of the four points, a face normal f x g is within
    2^-40 m sqrt(|f|^2 + |g|^2) (an end point on the other segment's line), or the triple product within
    2^-40 |a||b| times the longest vector between end points plus 2^-46 m times the normals' lengths (the
    segments in one plane); finite coordinates only."""
    r13, r14, r23, r24 = p3 - p1, p4 - p1, p3 - p2, p4 - p2
    factors = [r13, r14, r24, r23]
    factor2 = [dot_rows(f, f) for f in factors]
    normals = [np.cross(factors[k], factors[(k + 1) % 4]) for k in range(4)]
    lengths2 = [dot_rows(n, n) for n in normals]
    lengths = [np.sqrt(length2) for length2 in lengths2]
    a, b = p2 - p1, p4 - p3
    corners = np.stack([p1, p2, p3, p4])
    largest = np.abs(corners).max(axis=(0, 2))
    degenerate = np.zeros(len(p1), dtype=bool)
    for k in range(4):
        degenerate |= lengths2[k] <= 2.0**-80 * (largest * largest) * (factor2[k] + factor2[(k + 1) % 4])
    orientation = dot_rows(np.cross(b, a), r13)
    span = np.sqrt(np.maximum(np.maximum(factor2[0], factor2[1]), np.maximum(factor2[2], factor2[3])))
    rounding = np.sqrt(dot_rows(b, b)) * (np.sqrt(dot_rows(a, a)) * (2.0**-40 * span))
    degenerate |= np.abs(orientation) <= rounding + 2.0**-46 * largest * sum(lengths)
    with np.errstate(divide="ignore", invalid="ignore"):
        units = [n / length[:, None] for n, length in zip(normals, lengths)]
        angle = sum(np.arcsin(np.clip(dot_rows(units[k], units[(k + 1) % 4]), -1, 1)) for k in range(4))
    sign = np.where(orientation < 0, -1.0, 1.0)
    return np.where(degenerate & np.isfinite(corners).all(axis=(0, 2)), 0.0, sign * angle)


def numpy_gauss(a: np.ndarray, b: np.ndarray | None) -> float:
    same = b is None
    b = a if same else b
    m, n = len(a), len(b)
    i, j = np.triu_indices(m, 2) if same else np.divmod(np.arange(m * n), n)
    if same:
        keep = ~((i == 0) & (j == m - 1))
        i, j = i[keep], j[keep]
    total = 0.0
    for start in range(0, len(i), BLOCK_PAIRS):
        bi, bj = i[start : start + BLOCK_PAIRS], j[start : start + BLOCK_PAIRS]
        total += numpy_omega(a[bi], a[(bi + 1) % m], b[bj], b[(bj + 1) % n]).sum()
    return total / (2 * np.pi if same else 4 * np.pi)


def native_gauss(a: np.ndarray, b: np.ndarray | None) -> float:
    from tolvane import _native

    result = _native.compute_polygonal_gauss(a) if b is None else _native.compute_polygonal_gauss(a, b, False)
    return result["signed_integral"]


def measure_level() -> dict[str, float]:
    """Native pairs per second of every case at this process's level (run as a child)."""
    return {label: pair_count(a, b) / best_time(lambda: native_gauss(a, b), NATIVE_REPEATS) for label, a, b in cases()}


def main() -> None:
    native = measure_each_level("bench_gauss.py", measure_level)
    if native is None:
        return
    print(f"{'case':>18} {'pairs':>10} {'level':>7} {'native pairs/s':>15} {'numpy pairs/s':>14} {'ratio':>7}")
    for label, a, b in cases():
        pairs = pair_count(a, b)
        reference = best_time(lambda: numpy_gauss(a, b), NUMPY_REPEATS if pairs < 5_000_000 else 1)
        # Neighbouring segments of a fine polygon are nearly coplanar: their normals' dot products sit by ±1,
        # where the arcsine magnifies the two forms' last-place differences to ~1e-9 in the sum.
        assert abs(native_gauss(a, b) - numpy_gauss(a, b)) < 1e-8
        for level, rates in native.items():
            rate = rates[label]
            print(f"{label:>18} {pairs:>10} {level:>7} {rate:>15.3e} {pairs / reference:>14.3e} "
                  f"{rate * reference / pairs:>6.1f}x")


if __name__ == "__main__":
    main()
