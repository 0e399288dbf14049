"""Initial embeddings: closed forms and closed braids lifted to 3-D."""

from __future__ import annotations

import numpy as np

TWO_PI = 2.0 * np.pi


def torus_rows(p: int, q: int, big_r: float = 2.0, small_r: float = 1.0, phase: float = 0.0) -> np.ndarray:
    """Fourier rows of the torus knot T(p, q) on the standard torus, exactly.

    x = (R + r cos(q t)) cos(p t), y = (R + r cos(q t)) sin(p t), z = r sin(q t): the curve winds p
    times around the z axis and q times around the core circle. The products expand into harmonics
    p, q, |p - q| and p + q with the coefficients written below.
    """
    kmax = p + q
    rows = np.zeros((kmax, 6))

    def add(k: int, col: int, value: float) -> None:
        sign = 1.0
        if k < 0:
            k = -k
            if col in (1, 3, 5):  # sin(-k t) = -sin(k t)
                sign = -1.0
        rows[k - 1, col] += sign * value

    # x: R cos(pt) + r/2 [cos((p+q)t) + cos((p-q)t)]
    add(p, 0, big_r)
    add(p + q, 0, small_r / 2)
    add(p - q, 0, small_r / 2)
    # y: R sin(pt) + r/2 [sin((p+q)t) + sin((p-q)t)]
    add(p, 3, big_r)
    add(p + q, 3, small_r / 2)
    add(p - q, 3, small_r / 2)
    # z: r sin(qt)
    add(q, 5, small_r)
    return rows


def torus_link_polys(p: int, q: int, points: int, big_r: float = 2.0, small_r: float = 1.0) -> list[np.ndarray]:
    """The gcd(p, q) components of the torus link T(p, q), each sampled at `points` vertices."""
    g = int(np.gcd(p, q))
    pp, qq = p // g, q // g
    t = np.arange(points) * (TWO_PI / points)
    comps = []
    for c in range(g):
        shift = TWO_PI * c / (g * pp) if pp else 0.0
        ang_p = pp * t + shift
        ang_q = qq * t
        rad = big_r + small_r * np.cos(ang_q)
        comps.append(np.stack([rad * np.cos(ang_p), rad * np.sin(ang_p), small_r * np.sin(ang_q)], axis=1))
    return comps


def figure_eight_rows() -> np.ndarray:
    """x = (2 + cos 2t) cos 3t, y = (2 + cos 2t) sin 3t, z = sin 4t, expanded into harmonics 1..5."""
    rows = np.zeros((5, 6))
    rows[2, 0] = 2.0  # 2 cos 3t
    rows[4, 0] += 0.5  # 1/2 cos 5t
    rows[0, 0] += 0.5  # 1/2 cos t
    rows[2, 3] = 2.0  # 2 sin 3t
    rows[4, 3] += 0.5  # 1/2 sin 5t
    rows[0, 3] += 0.5  # 1/2 sin t   (sin 3t cos 2t = (sin 5t + sin t)/2)
    rows[3, 5] = 1.0  # sin 4t
    return rows


def braid_closure(word: list[int], points_per_letter: int = 10, radius: float = 6.0,
                  spacing: float = 1.0, height: float = 0.6) -> list[np.ndarray]:
    """Closed polygons of the closure of a braid word (k stands for sigma_k, -k for its inverse).

    Strand position j sits at radius `radius + j * spacing`; letter i occupies the angular window
    [2 pi i / m, 2 pi (i + 1) / m], in which the strands at positions |k|-1 and |k| exchange radii,
    the one moving outward passing above (positive letter) or below (negative letter) the other.
    Each component is traced through as many passes as its cycle of the braid permutation has.
    """
    m = len(word)
    strands = max(abs(g) for g in word) + 1
    ease = 0.5 - 0.5 * np.cos(np.linspace(0.0, np.pi, points_per_letter, endpoint=False))
    bump = np.sin(np.linspace(0.0, np.pi, points_per_letter, endpoint=False))
    theta_local = np.arange(points_per_letter) / points_per_letter

    def pass_from(start: int):
        pos = start
        pts = []
        for i, g in enumerate(word):
            a = abs(g) - 1
            theta = TWO_PI * (i + theta_local) / m
            if pos in (a, a + 1):
                target = a + 1 if pos == a else a
                rad = radius + spacing * (pos + (target - pos) * ease)
                up = (target > pos) == (g > 0)
                z = height * bump * (1.0 if up else -1.0)
                pos_next = target
            else:
                # a strand that only passes by needs two vertices per window
                theta = theta[:: points_per_letter // 2]
                rad = np.full(len(theta), radius + spacing * pos)
                z = np.zeros(len(theta))
                pos_next = pos
            pts.append(np.stack([rad * np.cos(theta), rad * np.sin(theta), z], axis=1))
            pos = pos_next
        return np.concatenate(pts), pos

    seen = set()
    comps = []
    for start in range(strands):
        if start in seen:
            continue
        pos = start
        parts = []
        while True:
            seen.add(pos)
            pts, pos = pass_from(pos)
            parts.append(pts)
            if pos == start:
                break
        comps.append(np.concatenate(parts))
    return comps
