"""The polygonal Gauss integrals ("compute_polygonal_gauss") where pairs of segments pass close: push-offs, Hopf
links and strands nearly parallel or antiparallel, touching and crossing pairs, and scales far from 1, against
integers that the topology fixes and against a 50-digit sum of every pair's solid angle in a form of its own
(polygonal_gauss_reference)."""

from __future__ import annotations

import math

import numpy as np
import pytest

from polygonal_gauss_reference import polygonal_gauss
from tolvane import _native


def linking(a, b) -> float:
    return _native.compute_polygonal_gauss(a, b, False)["signed_integral"]


def writhe(points) -> float:
    return _native.compute_polygonal_gauss(points)["signed_integral"]


def rotation(axis, angle) -> np.ndarray:
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k


# A generic turn and shift: every coordinate of the cases below is then rounded, and no pair lies in a
# coordinate plane.
TURN = rotation([1, -2, 0.5], 0.7).T
SHIFT = np.array([0.3, -0.2, 0.1])


def trefoil_and_push_off(n: int, eps: float) -> tuple[np.ndarray, np.ndarray]:
    """n vertices of the torus knot T(2,3) on the torus of radii 2 and 1, and the same moved by eps along the
    tube's radial direction (from the core circle to the point): a framing curve whose linking number with
    the knot is -6, the blackboard framing of this embedding."""
    s = 2.0 * np.pi * np.arange(n) / n
    knot = np.column_stack(((2 + np.cos(3 * s)) * np.cos(2 * s), (2 + np.cos(3 * s)) * np.sin(2 * s), np.sin(3 * s)))
    radial = knot - np.column_stack((2 * np.cos(2 * s), 2 * np.sin(2 * s), 0 * s))
    return knot, knot + eps * radial / np.linalg.norm(radial, axis=1)[:, None]


# Each pair of a knot's edge with its pushed-off copy is a pair of segments eps apart at an angle of order eps:
# such a pair crosses in almost every projection, and one dropped pair carries up to 2 pi. A rule that zeroed
# pairs whose triple product was below a relative 2^-40 read -4.998 at 1e-6 and -3.51 below; the exact sum of
# 3600 or 40000 solid angles is -6 to the rounding of the sum (measured 3e-14 at 200 vertices).
@pytest.mark.parametrize(
    "n, eps", [(60, 1e-6), (60, 1e-7), (60, 1e-8), (200, 1e-6), (200, 1e-7), (200, 1e-8)],
    ids=["60-1e-6", "60-1e-7", "60-1e-8", "200-1e-6", "200-1e-7", "200-1e-8"],
)
def test_a_knot_links_its_push_off_six_times(n, eps):
    knot, push_off = trefoil_and_push_off(n, eps)
    assert linking(knot, push_off) == pytest.approx(-6.0, abs=1e-12)
    assert linking(push_off, knot) == pytest.approx(-6.0, abs=1e-12)


# A triangle and a quadrilateral whose first edges cross at angle ~2s with gap d: linked once. Read 0.5 with
# s d below 2^-40, 0.968 at (1e-7, 1e-6). Turned and shifted, their coordinates are rounded and the close
# pair's triple product (8 s d) is below its own rounding from s d = 1e-17 on: its sign comes from the exact
# product.
@pytest.mark.parametrize(
    "s, d",
    [(1e-1, 1e-12), (1e-3, 1e-10), (1e-5, 1e-8), (1e-7, 1e-6), (1e-9, 1e-9), (1e-12, 1e-6), (1e-13, 1e-13)],
    ids=["1e-1,1e-12", "1e-3,1e-10", "1e-5,1e-8", "1e-7,1e-6", "1e-9,1e-9", "1e-12,1e-6", "1e-13,1e-13"],
)
@pytest.mark.parametrize("turned", [False, True], ids=["plain", "turned"])
def test_a_hopf_link_with_a_close_pass_links_once(s, d, turned):
    a = np.array([(-1, 0, 0), (1, 0, 0), (0, 0, -2)], dtype=float)
    b = np.array([(1, s, d), (-1, -s, d), (0, -1, -1), (0, 1, -1)], dtype=float)
    if turned:
        a, b = a @ TURN + SHIFT, b @ TURN + SHIFT
    # Sums of 12 solid angles: a few ulps of 2 pi each.
    assert linking(a, b) == pytest.approx(1.0, abs=1e-14)
    assert linking(b, a) == pytest.approx(1.0, abs=1e-14)
    assert linking(a, b[::-1]) == pytest.approx(-1.0, abs=1e-14)


# The same link with the crossing strand of the quadrilateral made short (length ell) and nearly parallel to the
# triangle's edge, h above it and turned by dy within its plane (delta = 2^-46 here, twice the close pair's own
# delta, whose four points have coordinates of at most 1):
# the two polygons are h apart, so they link once. The triangle's far end points lie within delta |v| / ell of the
# short strand's line as its end points fix it, and a rule that counted that as lying on the line (in one plane
# within rounding) dropped the pair, up to 2 dy / h of solid angle: 0.9735 at h = 3 delta, 0.99992 at 1000 delta.
@pytest.mark.parametrize(
    "ell, h",
    [(1e-3, 3), (1e-3, 30), (1e-3, 1000), (1e-6, 3), (1e-6, 30), (1e-6, 1000)],
    ids=["1e-3,3d", "1e-3,30d", "1e-3,1000d", "1e-6,3d", "1e-6,30d", "1e-6,1000d"],
)
def test_a_short_strand_passing_a_long_one_nearly_parallel_links_once(ell, h):
    delta = 2.0**-46
    dy = 0.5 * delta
    a = np.array([(-1, 0, 0), (1, 0, 0), (0, 0, -2)], dtype=float)
    b = np.array([(ell / 2, dy / 2, h * delta), (-ell / 2, -dy / 2, h * delta), (0, -1, -1), (0, 1, -1)])
    # Sums of 12 solid angles: a few ulps of 2 pi each.
    assert linking(a, b) == pytest.approx(1.0, abs=1e-14)
    assert linking(b, a) == pytest.approx(1.0, abs=1e-14)


# The fourth edge passes 1e-8 over the first at an angle of 1e-5.
ANTIPARALLEL_PASS = np.array([(-1, 0, 0), (1, 0, 0), (1.5, -1, 1), (0.9, -9e-6, 1e-8), (-0.9, 9e-6, 1e-8), (-1.5, 1, 1)])


def test_a_writhe_with_a_close_antiparallel_pass():
    # It read +0.49925 where the exact value is -0.50004.
    points = ANTIPARALLEL_PASS
    assert writhe(points) == pytest.approx(polygonal_gauss(points), abs=1e-15)
    assert writhe(points) == pytest.approx(-0.50004350073858, abs=1e-13)


def pass_pair(angle: float, gap: float, antiparallel: bool) -> tuple[np.ndarray, np.ndarray]:
    """Two triangles whose first edges (lengths 2 and 1.6) cross in projection at their middles, at the given
    angle between their lines, gap apart, the second running back along the first (antiparallel) or with it;
    turned and shifted."""
    direction = -1.0 if antiparallel else 1.0
    c, s = math.cos(angle), math.sin(angle)
    first = np.array([(-1, 0, 0), (1, 0, 0), (0.2, 0.9, -1.1)])
    second = np.array([(-0.8 * direction * c, -0.8 * direction * s, gap), (0.8 * direction * c, 0.8 * direction * s, gap),
                       (-0.3, -1.2, 0.9)])
    return first @ TURN + SHIFT, second @ TURN + SHIFT


def rounding_tolerance(first: np.ndarray, second: np.ndarray) -> float:
    """What the linking number of two polygons may be off by when computed from points that are only known to
    their rounding: each solid angle moves by about 2^-53 m / d when a point moves by a rounding of
    coordinates of size m (here about 1) a distance d from the segment it sees (d the least distance of a
    vertex of one polygon from an edge of the other), and by a few ulps of 2 pi besides."""
    nearest = np.inf
    for points, polygon in ((first, second), (second, first)):
        for p in points:
            for k in range(len(polygon)):
                s0, s1 = polygon[k], polygon[(k + 1) % len(polygon)]
                t = np.clip((p - s0) @ (s1 - s0) / ((s1 - s0) @ (s1 - s0)), 0.0, 1.0)
                nearest = min(nearest, float(np.linalg.norm(p - s0 - t * (s1 - s0))))
    return 1e-14 + 2.0**-53 / nearest


# Nearly parallel and nearly antiparallel passes over a grid of (angle, gap), from passes apart by about 100
# times their coordinates' rounding to 1e-4, against the 50-digit sum of their nine pairs. Where the strands
# are nearly parallel an end point of one comes within 0.8 angle + gap of the other: measured errors are
# below 1/200 of the rounding tolerance, and the exterior-angle form keeps a few ulps of the pass itself
# where the arcsine of normals near +-1 lost about 1e-8.
@pytest.mark.parametrize("antiparallel", [True, False], ids=["antiparallel", "parallel"])
@pytest.mark.parametrize("gap", [1e-4, 1e-8, 1e-12, 1e-13], ids=["gap1e-4", "gap1e-8", "gap1e-12", "gap1e-13"])
@pytest.mark.parametrize("angle", [1e-2, 1e-6, 1e-10, 1e-15], ids=["1e-2", "1e-6", "1e-10", "1e-15"])
def test_close_passes_take_their_solid_angles(angle, gap, antiparallel):
    first, second = pass_pair(angle, gap, antiparallel)
    expected = polygonal_gauss(first, second)
    assert linking(first, second) == pytest.approx(expected, abs=rounding_tolerance(first, second))


# Pairs that touch or cross within the rounding of their coordinates (here 2^-53 * 1.2 ~ 1.3e-16) are 0 by rule:
# below 48 such roundings always, above 128 never (between, either). Their solid angle would be about +-2 pi
# with the sign of a rounding error. The reference zeroes pairs within 1e-14 of each other.
@pytest.mark.parametrize("antiparallel", [True, False], ids=["antiparallel", "parallel"])
@pytest.mark.parametrize("gap", [0.0, 1e-17, 2e-16, 2e-15], ids=["0", "1e-17", "2e-16", "2e-15"])
@pytest.mark.parametrize("angle", [1.2, 1e-3, 1e-8], ids=["1.2", "1e-3", "1e-8"])
def test_touching_and_crossing_pairs_are_zero(angle, gap, antiparallel):
    first, second = pass_pair(angle, gap, antiparallel)
    expected = polygonal_gauss(first, second)
    assert linking(first, second) == pytest.approx(expected, abs=rounding_tolerance(first, second))
    # Lifted by h and dropped by h, the pair resolves one way and the other: the linking number jumps by 1 and
    # the touching pair sits halfway. Every other pair moves by O(h/d), d = 0.8 sin(angle) the distance of the
    # second strand's ends from the first, and the mean by O((h/d)^2): h = d/1000.
    lift = 8e-4 * math.sin(angle)
    above, below = (linking(*pass_pair(angle, h, antiparallel)) for h in (lift, -lift))
    assert abs(above - below) == pytest.approx(1.0, abs=1e-2)
    assert linking(first, second) == pytest.approx((above + below) / 2, abs=1e-5)


def vertex_on_edge(h: float) -> tuple[np.ndarray, np.ndarray]:
    """A triangle and a quadrilateral whose second vertex lies h above the triangle's first edge, 0.3 along it
    (coordinates exact, the largest |coordinate| of each pair at it 1, so delta = 2^-47): as h changes sign the
    quadrilateral's corner passes through the edge and the linking number goes from 0 to 1."""
    first = np.array([(-1, 0, 0), (1, 0, 0), (0.2, 0.9, -1.1)], dtype=float)
    second = np.array([(0.1, -1.0, 0.6), (0.3, 0.0, h), (0.5, 1.0, 0.5), (0.3, 0.1, 1.0)])
    return first, second


# An end point within 1.25 delta of the other segment's middle touches it, though it is off that segment's line
# by more than the end point rule's 0.74 delta there: both pairs of the corner read 0, and the sum is not the
# mean of the two sides (each pair's two limits are 2(pi - psi) and -2 psi, psi the angle at which its plane
# meets the direction of approach) but lies between them, 0.34. At 2 delta the corner is apart and the
# polygons resolve (linking 0). The reference zeroes pairs within 1e-14 (1.4 delta) of each other, the two
# touching pairs at every h below 1.25 included. Sums of 12 solid angles of pairs at least 0.5 apart, or
# touching: a few ulps of 2 pi.
@pytest.mark.parametrize("h", [0.0, 0.5, 0.85, 1.0, 2.0, -2.0], ids=["0", "0.5d", "0.85d", "1.0d", "2d", "-2d"])
def test_a_corner_touching_an_edge_reads_between_the_two_sides(h):
    first, second = vertex_on_edge(h * 2.0**-47)
    expected = polygonal_gauss(first, second)
    assert linking(first, second) == pytest.approx(expected, abs=1e-14)
    assert linking(second, first) == pytest.approx(expected, abs=1e-14)
    if abs(h) < 1.25:
        assert 0.1 < linking(first, second) < 0.9


@pytest.fixture(scope="module")
def close_cases() -> list[tuple[np.ndarray, np.ndarray | None]]:
    knot, push_off = trefoil_and_push_off(60, 1e-8)
    return [(knot, push_off), pass_pair(1e-10, 1e-12, True), (ANTIPARALLEL_PASS, None), (knot, None)]


# Every pair is evaluated at its own power-of-two scale: any scale whose coordinates stay normal doubles (the
# cases' smallest coordinates, 1e-8, reach 1e-279 at 2^-900) gives the unit-scale dictionary to the bit.
# Before, products of lengths under- and overflowed: 0.0 at 2^260 and 2^-270 (read as an unknot), NaN before
# that.
@pytest.mark.parametrize("exponent", [-900, -300, -270, -260, 260, 270, 300, 1000])
def test_any_power_of_two_scale_gives_the_unit_scale_result(close_cases, exponent):
    scale = 2.0**exponent
    for a, b in close_cases:
        if b is None:
            assert _native.compute_polygonal_gauss(a * scale) == _native.compute_polygonal_gauss(a)
        else:
            scaled = _native.compute_polygonal_gauss(a * scale, b * scale, False)
            assert scaled == _native.compute_polygonal_gauss(a, b, False)
