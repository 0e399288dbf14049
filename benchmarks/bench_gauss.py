"""Polygonal Gauss integrals at every instruction-set level: native `compute_polygonal_gauss` against NumPy.

Writhe of the Fourier trefoil (sin t + 2 sin 2t, cos t - 2 cos 2t, -sin 3t) at
1,000 and 4,000 vertices, of the torus knot T(2,3) as a 200-gon with every edge
cut into ten pieces (2,000 vertices, a tenth of them in collinear runs, so many
pairs are degenerate) and the linking number of the two components of the torus
link T(4,6) at 2,000 vertices each. Then polygons in one plane, whose pairs'
triple products are 0 or within their rounding: a unit ring of 2,000 vertices
in the xy-plane, in an oblique plane (spanned by (2, 1, 2)/3 and (1, 2, -2)/3)
and in the xy-plane turned by 1e-3 about the x axis (nearly a coordinate
plane), and the star polygon {1001/500} in the oblique plane, whose every pair
of edges that do not meet crosses. The peer is a NumPy form of the same
solid-angle forms (one angle for far pairs, exterior angles for near ones),
end point rule and touching rules evaluated over blocks of segment pairs, with
the triple product as computed (for the crossing rule, from the nearest
corner, the form with the least rounding), where the native one takes it exact
wherever its rounding matters.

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


OBLIQUE = (np.array([2.0, 1.0, 2.0]) / 3, np.array([1.0, 2.0, -2.0]) / 3)
XY_PLANE = (np.array([1.0, 0.0, 0.0]), np.array([0.0, 1.0, 0.0]))
TILTED = (np.array([1.0, 0.0, 0.0]), np.array([0.0, np.cos(1e-3), np.sin(1e-3)]))


def plane_polygon(points: int, step: int, plane: tuple[np.ndarray, np.ndarray]) -> np.ndarray:
    """Point k at angle 2 pi k step / points on the unit circle of the plane: a ring for step 1, the star polygon
    {points/step} otherwise."""
    s = 2.0 * np.pi * (np.arange(points) * step % points) / points
    return np.cos(s)[:, None] * plane[0] + np.sin(s)[:, None] * plane[1]


def cases() -> list[tuple[str, np.ndarray, np.ndarray | None]]:
    return [
        ("writhe 1000", trefoil(1000), None),
        ("writhe 4000", trefoil(4000), None),
        ("writhe 200 cut x10", cut_torus_knot(200, 10), None),
        ("linking 2 x 2000", *torus_link_components(2000)),
        ("ring xy-plane 2000", plane_polygon(2000, 1, XY_PLANE), None),
        ("ring oblique 2000", plane_polygon(2000, 1, OBLIQUE), None),
        ("ring tilted 2000", plane_polygon(2000, 1, TILTED), None),
        ("star 1001/500", plane_polygon(1001, 500, OBLIQUE), None),
    ]


def pair_count(a: np.ndarray, b: np.ndarray | None) -> int:
    return len(a) * (len(a) - 3) // 2 if b is None else len(a) * len(b)


def dot_rows(a: np.ndarray, b: np.ndarray) -> np.ndarray:
    return np.einsum("ij,ij->i", a, b)


def squared_distance_to_segment(p: np.ndarray, s0: np.ndarray, s1: np.ndarray) -> np.ndarray:
    edge, offset = s1 - s0, p - s0
    edge2 = dot_rows(edge, edge)
    t = np.clip(dot_rows(offset, edge) / np.where(edge2 > 0, edge2, 1.0), 0.0, 1.0)
    apart = offset - t[:, None] * edge
    return dot_rows(apart, apart)


def numpy_omega(p1, p2, p3, p4) -> np.ndarray:
    """Zero where, m the largest |coordinate| of the four points and delta = 2^-47 m, a face normal
    N_k = v_k x v_(k+1) of the corners v = r13, r14, r24, r23 has |N_k|^2 <= delta^2 min(|v_k|^2 + |v_(k+1)|^2,
    |e_k|^2), e_k the edge between them (an end point on the other segment's line), where an end point lies
    within 1.25 delta of the other segment, or where every N_(k-1) . N_k is positive, |a x b|^2 >
    4 delta^2 max(|a|^2, |b|^2) and T^2 <= delta^2 |a x b|^2 (the segments cross within delta); else
    2 atan2(T S, Q) where Q > |r13||r14||r24||r23| / 4 (S the sum of those lengths), else 2 pi less the exterior
    angles atan2(|v_k| |T|, N_(k-1) . N_k) with the sign of T."""
    r13, r14, r24, r23 = p3 - p1, p4 - p1, p4 - p2, p3 - p2
    a, b = p2 - p1, p4 - p3
    corners = [r13, r14, r24, r23]
    length2 = [dot_rows(v, v) for v in corners]
    length = [np.sqrt(v) for v in length2]
    shorter = [np.where((length2[k] <= length2[(k + 1) % 4])[:, None], corners[k], corners[(k + 1) % 4])
               for k in range(4)]
    normals = [np.cross(shorter[0], b), np.cross(a, shorter[1]), np.cross(b, shorter[2]), np.cross(shorter[3], a)]
    contact = 2.0**-47 * np.abs(np.stack([p1, p2, p3, p4])).max(axis=(0, 2))
    degenerate = np.zeros(len(p1), dtype=bool)
    edge2 = [dot_rows(b, b), dot_rows(a, a)] * 2
    for k in range(4):
        reach2 = np.minimum(length2[k] + length2[(k + 1) % 4], edge2[k])
        degenerate |= dot_rows(normals[k], normals[k]) <= contact**2 * reach2
    for p, s0, s1 in ((p1, p3, p4), (p2, p3, p4), (p3, p1, p2), (p4, p1, p2)):
        degenerate |= squared_distance_to_segment(p, s0, s1) <= (1.25 * contact) ** 2
    b_cross_a = np.cross(b, a)
    area2 = dot_rows(b_cross_a, b_cross_a)
    turns = [dot_rows(normals[k - 1], normals[k]) for k in range(4)]
    nearest = np.argmin(np.stack(length2), axis=0)
    height = dot_rows(b_cross_a, np.choose(nearest[:, None], corners))
    degenerate |= ((turns[0] > 0) & (turns[1] > 0) & (turns[2] > 0) & (turns[3] > 0)
                   & (area2 > 4 * contact**2 * np.maximum(edge2[0], edge2[1])) & (height**2 <= contact**2 * area2))
    orientation = dot_rows(b_cross_a, r13)
    lx, ly, lz, lw = length
    xy, xz, xw = dot_rows(r13, r14), dot_rows(r13, r24), dot_rows(r13, r23)
    yz, yw, zw = dot_rows(r14, r24), dot_rows(r14, r23), dot_rows(r24, r23)
    q = (lx * ly * lz * lw + xy * lz * lw + zw * lx * ly + xw * ly * lz + yz * lx * lw + xz * ly * lw + yw * lx * lz
         + xy * zw - xz * yw + xw * yz)
    far = 2.0 * np.arctan2(orientation * (lx + ly + lz + lw), q)
    exterior = sum(np.arctan2(length[k] * np.abs(orientation), turns[k]) for k in range(4))
    near = np.copysign(2.0 * np.pi - exterior, orientation)
    return np.where(degenerate, 0.0, np.where(q > 0.25 * lx * ly * lz * lw, far, near))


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
        # The two forms differ in the order of their operations and, for pairs in or near one plane, in the
        # triple product (the native one is exact where its rounding matters): measured 2e-13 apart in the sums.
        assert abs(native_gauss(a, b) - numpy_gauss(a, b)) < 1e-10
        for level, rates in native.items():
            rate = rates[label]
            print(f"{label:>18} {pairs:>10} {level:>7} {rate:>15.3e} {pairs / reference:>14.3e} "
                  f"{rate * reference / pairs:>6.1f}x")


if __name__ == "__main__":
    main()
