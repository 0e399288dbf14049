"""The exact Gauss integral of closed polygons at 50 digits (mpmath): each pair of segments by its own closed
form, summed exactly. A reference for `compute_polygonal_gauss` that shares no code or formula with its kernel
(which takes exterior angles, or one combined angle, from double arithmetic)."""

from __future__ import annotations

import mpmath
import numpy as np

DIGITS = 50


def _vector(point) -> list:
    return [mpmath.mpf(float(c)) for c in point]


def _sub(a: list, b: list) -> list:
    return [a[k] - b[k] for k in range(3)]


def _dot(a: list, b: list):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def _cross(a: list, b: list) -> list:
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def _triangle_solid_angle(x: list, y: list, z: list):
    """The signed solid angle of the triangle x, y, z seen from the origin (Van Oosterom and Strackee)."""
    lx, ly, lz = (mpmath.sqrt(_dot(v, v)) for v in (x, y, z))
    denominator = lx * ly * lz + _dot(x, y) * lz + _dot(y, z) * lx + _dot(z, x) * ly
    return 2 * mpmath.atan2(_dot(x, _cross(y, z)), denominator)


def _segment_distance(p1: list, p2: list, p3: list, p4: list):
    """The least distance between the segments p1 p2 and p3 p4: the four end point to segment distances, and
    the distance of the two lines where their closest points lie inside both segments."""

    def to_segment(p, s0, s1):
        edge, offset = _sub(s1, s0), _sub(p, s0)
        edge2 = _dot(edge, edge)
        t = min(max(_dot(offset, edge) / edge2, 0), 1) if edge2 > 0 else 0
        apart = [offset[k] - t * edge[k] for k in range(3)]
        return mpmath.sqrt(_dot(apart, apart))

    best = min(to_segment(p1, p3, p4), to_segment(p2, p3, p4), to_segment(p3, p1, p2), to_segment(p4, p1, p2))
    a, b, r = _sub(p2, p1), _sub(p4, p3), _sub(p3, p1)
    aa, ab, bb, ar, br = _dot(a, a), _dot(a, b), _dot(b, b), _dot(a, r), _dot(b, r)
    determinant = aa * bb - ab * ab
    if determinant > 0:
        t = (ar * bb - br * ab) / determinant  # along a
        s = (ar * ab - br * aa) / determinant  # along b
        if 0 < t < 1 and 0 < s < 1:
            apart = [r[k] + s * b[k] - t * a[k] for k in range(3)]
            best = min(best, mpmath.sqrt(_dot(apart, apart)))
    return best


def pair_solid_angle(p1, p2, p3, p4, touching: float = 1e-14):
    """The Gauss integral of the segments p1->p2 and p3->p4 times 4 pi: the solid angle of the parallelogram
    of their differences r_ij = p_j - p_i, as two triangles (r13, r14, r24) and (r13, r24, r23) at 50 digits,
    taken negative where the triangles turn positively about the origin (the sign of the integrand
    (x - y) . (dx x dy) / |x - y|^3 of x on the first segment, y on the second); 0 where the segments come
    within `touching` times the largest |coordinate| of the four points (they touch, and the solid angle
    has no sign)."""
    with mpmath.workdps(DIGITS):
        q1, q2, q3, q4 = (_vector(p) for p in (p1, p2, p3, p4))
        largest = max(abs(c) for p in (q1, q2, q3, q4) for c in p)
        if _segment_distance(q1, q2, q3, q4) <= touching * largest:
            return mpmath.mpf(0)
        r13, r14, r24, r23 = _sub(q3, q1), _sub(q4, q1), _sub(q4, q2), _sub(q3, q2)
        return -(_triangle_solid_angle(r13, r14, r24) + _triangle_solid_angle(r13, r24, r23))


def polygonal_gauss(a, b=None, touching: float = 1e-14) -> float:
    """The writhe of the closed polygon a (b None: every pair of segments that are not neighbours, over
    2 pi) or the linking number of a and b (every pair, over 4 pi), summed exactly from pair_solid_angle."""
    a = np.asarray(a, dtype=float)
    with mpmath.workdps(DIGITS):
        total = mpmath.mpf(0)
        m = len(a)
        if b is None:
            for i in range(m):
                for j in range(i + 2, m - (1 if i == 0 else 0)):
                    total += pair_solid_angle(a[i], a[(i + 1) % m], a[j], a[(j + 1) % m], touching)
            return float(total / (2 * mpmath.pi))
        b = np.asarray(b, dtype=float)
        n = len(b)
        for i in range(m):
            for j in range(n):
                total += pair_solid_angle(a[i], a[(i + 1) % m], b[j], b[(j + 1) % n], touching)
        return float(total / (4 * mpmath.pi))
