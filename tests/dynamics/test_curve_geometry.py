"""Curve geometry from Python: sampling ("resample_closed_curve", "sample_curve",
"sample_circle"), the polygonal Gauss integrals ("compute_polygonal_gauss"), the
intrinsic frame ("compute_intrinsic_frame") and the rigid-motion fit
("compute_rigid_motion")."""

from __future__ import annotations

import math
from pathlib import Path

import numpy as np
import pytest

from polygonal_gauss_reference import polygonal_gauss
from tolvane import _native

POINTS_MESSAGE = "Expected (N,3) array"
BOUND_MESSAGE = "n must be at most 16777216."

SQUARE_A = [(-1, -1, 0), (1, -1, 0), (1, 1, 0), (-1, 1, 0)]
SQUARE_B = [(0, 0, -1), (2, 0, -1), (2, 0, 1), (0, 0, 1)]


def fourier_trefoil(n: int) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack((np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)))


def torus_link(d: int, a: int, b: int, points: int) -> list[np.ndarray]:
    """The d components of the torus link T(d·a, d·b) on the torus of radii 2 and 1."""
    s = 2.0 * np.pi * np.arange(points) / points
    components = []
    for k in range(d):
        phi = a * s + 2.0 * np.pi * k / (d * b)
        theta = b * s
        components.append(
            np.column_stack(((2 + np.cos(theta)) * np.cos(phi), (2 + np.cos(theta)) * np.sin(phi), np.sin(theta)))
        )
    return components


def planar_flower(n: int) -> np.ndarray:
    """A simple three-lobed polygon in the plane z = 0.7."""
    s = 2.0 * np.pi * np.arange(n) / n
    r = 1.0 + 0.3 * np.cos(3 * s)
    return np.column_stack((r * np.cos(s), r * np.sin(s), np.full(n, 0.7)))


def gauss_quadrature_writhe(points: np.ndarray, nodes: int) -> float:
    """The Gauss double integral of a closed polygon by Gauss-Legendre quadrature on every
    non-adjacent segment pair: an independent form of the writhe."""
    x, w = np.polynomial.legendre.leggauss(nodes)
    s, ws = (x + 1) / 2, w / 2
    m = len(points)
    ends = np.roll(points, -1, axis=0)
    total = 0.0
    for i in range(m):
        for j in range(i + 2, m):
            if i == 0 and j == m - 1:
                continue
            t1, t2 = ends[i] - points[i], ends[j] - points[j]
            p = points[i] + np.outer(s, t1)
            q = points[j] + np.outer(s, t2)
            r = p[:, None, :] - q[None, :, :]
            integrand = (r @ np.cross(t1, t2)) / np.linalg.norm(r, axis=2) ** 3
            total += float(ws @ integrand @ ws)
    return total / (2.0 * np.pi)


def rotation(axis, angle) -> np.ndarray:
    axis = np.asarray(axis, float) / np.linalg.norm(axis)
    k = np.array([[0, -axis[2], axis[1]], [axis[2], 0, -axis[0]], [-axis[1], axis[0], 0]])
    return np.eye(3) + math.sin(angle) * k + (1 - math.cos(angle)) * k @ k


def split_edges(points, parts) -> np.ndarray:
    """The same closed polygon with every edge cut into `parts` equal pieces (collinear neighbours), or, for a
    list, cut at those fractions of its length (starting with 0)."""
    points = np.asarray(points, dtype=float)
    ends = np.roll(points, -1, axis=0)
    t = np.arange(parts) / parts if isinstance(parts, int) else np.asarray(parts, dtype=float)
    return (points[:, None, :] + t[None, :, None] * (ends - points)[:, None, :]).reshape(-1, 3)


def torus_knot(p: int, q: int, n: int) -> np.ndarray:
    """n vertices of the torus knot T(p, q) on the torus of radii 2 and 1."""
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack(((2 + np.cos(q * s)) * np.cos(p * s), (2 + np.cos(q * s)) * np.sin(p * s), np.sin(q * s)))


def pentagram() -> np.ndarray:
    """A five-pointed star in the plane z = 0: five self-intersections."""
    angle = np.pi / 2 + 4 * np.pi * np.arange(5) / 5
    return np.column_stack((np.cos(angle), np.sin(angle), np.zeros(5)))


def writhe(points) -> float:
    return _native.compute_polygonal_gauss(points)["signed_integral"]


UNIT_SQUARE = np.array([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], dtype=float)


def passing_quadrilateral(theta: float, gap: float) -> np.ndarray:
    """A quadrilateral whose first edge runs back along UNIT_SQUARE's first edge at angle theta, gap above it,
    crossing it in projection at its middle; its third edge pierces the square's disk downwards at the centre."""
    slope = math.tan(theta)
    return np.array([(1.5, -slope, gap), (-0.5, slope, gap), (0.5, 0.5, 1.0), (0.5, 0.5, -1.0)])


def passing_hexagon(theta: float, gap: float) -> np.ndarray:
    """A hexagon whose fourth edge (4.2 long) runs back along its first (1 long) at angle theta, gap above it
    (below for a negative gap), crossing it in projection at its middle."""
    slope = math.tan(theta)
    return np.array(
        [(0, 0, 0), (1, 0, 0), (1.3, 0.9, 0.8), (1.2, -0.7 * slope, gap), (-3.0, 3.5 * slope, gap), (-2.5, 0.7, -0.9)]
    )


# ---- sampling -------------------------------------------------------------------


def test_resampling_the_unit_square_walks_its_closed_boundary():
    square = [(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)]
    expected = [(0, 0, 0), (0.5, 0, 0), (1, 0, 0), (1, 0.5, 0), (1, 1, 0), (0.5, 1, 0), (0, 1, 0), (0, 0.5, 0)]
    np.testing.assert_array_equal(_native.resample_closed_curve(square, 8), expected)
    assert _native.resample_closed_curve(square, 0).shape == (0, 3)


def test_a_square_of_side_1e_30_resamples_like_the_unit_square():
    # Edges this short are still edges: only a length below 1e-30 counts as a
    # repeated point, so the samples are the unit square's scaled down.
    side = 1.1e-30
    square = np.array([(0, 0, 0), (1, 0, 0), (1, 1, 0), (0, 1, 0)], float)
    np.testing.assert_allclose(_native.resample_closed_curve(square * side, 8),
                               _native.resample_closed_curve(square, 8) * side, rtol=1e-14, atol=0)


def test_two_points_are_resampled_as_a_closed_back_and_forth_walk():
    # Closed, two points make a doubled segment of length 2d: n = 4 walks out and back.
    out = _native.resample_closed_curve([(0, 0, 0), (1, 0, 0)], 4)
    np.testing.assert_array_equal(out, [(0, 0, 0), (0.5, 0, 0), (1, 0, 0), (0.5, 0, 0)])
    # A target exactly on a vertex ends the edge before it (t = 1 there), so the
    # sample is start + (end - start), which for these coordinates rounds away
    # from the vertex itself: the documented rule, fixed to the bit.
    start, end = 2.7, 0.1
    assert start + (end - start) != end
    out = _native.resample_closed_curve([(start, 0, 0), (end, 0, 0)], 2)
    assert out[1, 0] == start + (end - start)


def test_sample_curve_copies_unless_it_resamples():
    rng = np.random.default_rng(2)
    points = rng.normal(size=(7, 3))
    for copied in (_native.sample_curve(points, 7), _native.sample_curve(points, 12, arclength_uniform=False)):
        np.testing.assert_array_equal(copied, points)
        assert copied is not points and copied.flags.c_contiguous
    np.testing.assert_array_equal(_native.sample_curve(points, 12), _native.resample_closed_curve(points, 12))
    # An n that is ignored is not bounded either.
    assert _native.sample_curve(points, 2**40, arclength_uniform=False).shape == (7, 3)


def test_circles():
    expected = [(2, 0, 0.5), (0, 2, 0.5), (-2, 0, 0.5), (0, -2, 0.5)]
    np.testing.assert_allclose(_native.sample_circle(4, 2.0, 0.5), expected, rtol=0, atol=1e-15)
    assert _native.sample_circle(0).shape == (0, 3)
    np.testing.assert_allclose(np.linalg.norm(_native.sample_circle(7), axis=1), 1.0, rtol=1e-15)


@pytest.mark.parametrize(
    "call",
    [
        lambda n: _native.resample_closed_curve([(0, 0, 0), (1, 0, 0), (0, 1, 0)], n),
        lambda n: _native.sample_curve([(0, 0, 0), (1, 0, 0), (0, 1, 0)], n),
        lambda n: _native.sample_circle(n),
    ],
    ids=["resample", "sample_curve", "circle"],
)
def test_sample_counts_are_bounded(call):
    with pytest.raises(ValueError) as raised:
        call(16777217)
    assert str(raised.value) == BOUND_MESSAGE
    with pytest.raises(TypeError):
        call(-1)
    with pytest.raises(TypeError):
        call(3.0)


def test_sampling_rejects_bad_points():
    with pytest.raises(ValueError) as raised:
        _native.resample_closed_curve(np.zeros((4, 2)), 5)
    assert str(raised.value) == f"{POINTS_MESSAGE}: points has shape (4, 2)"
    with pytest.raises(TypeError):
        _native.sample_curve("not points", 5)


# ---- polygonal Gauss integrals ----------------------------------------------------------


@pytest.mark.parametrize("order", ["a-b", "b-a"])
def test_two_squares_form_a_hopf_link(order):
    first, second = (SQUARE_A, SQUARE_B) if order == "a-b" else (SQUARE_B, SQUARE_A)
    result = _native.compute_polygonal_gauss(first, second, same_curve=False)
    assert list(result) == ["signed_integral", "absolute_integral", "linking_integer_audit"]
    # Sums of 16 solid angles: a few ulps.
    assert result["signed_integral"] == pytest.approx(-1.0, abs=1e-14)
    assert result["absolute_integral"] == pytest.approx(4.0 / 3.0, abs=1e-14)
    assert result["linking_integer_audit"] == -1 and type(result["linking_integer_audit"]) is int


def test_moving_one_square_away_unlinks_them():
    for shift in (5.0, 6.0, 7.0):
        apart = [(x + shift, y, z) for x, y, z in SQUARE_B]
        result = _native.compute_polygonal_gauss(SQUARE_A, apart, same_curve=False)
        assert abs(result["signed_integral"]) < 1e-14 and result["linking_integer_audit"] == 0
        assert result["absolute_integral"] > 0.0


# Segment pairs lying in one plane by symmetry (at 40 points some such planes are oblique) contribute exactly 0,
# not the ~1e-8 a rounding error of their unit normals' dot product costs at the arcsine's ±1: every sampling is
# exact to the rounding of a sum of a few thousand terms.
@pytest.mark.parametrize(
    "d, a, b, linking, points, tolerance",
    [
        (2, 1, 2, -2, 40, 1e-12),
        (2, 1, 3, -3, 40, 1e-12),
        (2, 2, 3, -6, 40, 1e-12),
        (2, 1, 2, -2, 60, 1e-12),
        (2, 1, 3, -3, 30, 1e-12),
        (2, 2, 3, -6, 30, 1e-12),
    ],
    ids=["T(2,4)-40", "T(2,6)-40", "T(4,6)-40", "T(2,4)-60", "T(2,6)-30", "T(4,6)-30"],
)
def test_torus_links_have_linking_number_minus_a_b(d, a, b, linking, points, tolerance):
    first, second = torus_link(d, a, b, points)
    result = _native.compute_polygonal_gauss(first, second, same_curve=False)
    assert result["signed_integral"] == pytest.approx(linking, abs=tolerance)
    assert result["linking_integer_audit"] == linking
    mirrored = _native.compute_polygonal_gauss(first * [1, 1, -1], second * [1, 1, -1], same_curve=False)
    assert mirrored["signed_integral"] == pytest.approx(-linking, abs=tolerance)


@pytest.mark.parametrize(
    "curve",
    [
        [(0, 0, 0), (1, 0, 0), (0, 1, 0)],
        [(0, 0, 0), (1, 0, 0)],
        np.zeros((0, 3)),
        [(0, 0, 0), (2, 0, 0), (2, 1, 0), (1, 1, 0), (1, 3, 0), (0, 3, 0)],
        planar_flower(30),
        planar_flower(1000),
        planar_flower(97)[:, [2, 0, 1]],
    ],
    ids=["triangle", "two-points", "empty", "planar-hexagon", "planar-30", "planar-1000", "planar-x-97"],
)
def test_curves_without_crossings_have_zero_writhe(curve):
    result = _native.compute_polygonal_gauss(curve)
    assert result == {"signed_integral": 0.0, "absolute_integral": 0.0, "linking_integer_audit": 0}


@pytest.mark.parametrize("two_point_first", [False, True], ids=["second", "first"])
def test_a_two_point_curve_gives_zeros(two_point_first):
    # The stick pierces the square, so its two opposite segments would add a
    # nonzero absolute sum if a curve of two points were evaluated.
    stick = [(0, 0, -1), (0, 0, 1)]
    curves = (stick, SQUARE_A) if two_point_first else (SQUARE_A, stick)
    result = _native.compute_polygonal_gauss(*curves, same_curve=False)
    assert result == {"signed_integral": 0.0, "absolute_integral": 0.0, "linking_integer_audit": 0}


@pytest.mark.parametrize("corner", [0, 1, 2])
@pytest.mark.parametrize("bad", [math.nan, math.inf, -math.inf])
def test_only_non_adjacent_segment_pairs_carry_a_non_finite_point(bad, corner):
    # A triangle has no segment pair that is not adjacent (the closing segment
    # included), so its writhe stays zero; an adjacent pair evaluated anyway
    # would turn NaN through the point it shares. A square's opposite sides are
    # such a pair.
    triangle = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]
    triangle[corner][1] = bad
    assert _native.compute_polygonal_gauss(triangle) == {
        "signed_integral": 0.0,
        "absolute_integral": 0.0,
        "linking_integer_audit": 0,
    }
    square = [*triangle[:2], [1.0, 1.0, 0.0], triangle[2]]
    assert math.isnan(_native.compute_polygonal_gauss(square)["signed_integral"])


def test_writhe_agrees_with_quadrature_of_the_gauss_integral():
    points = np.random.default_rng(11).normal(size=(9, 3))
    # Two of its segments pass within 0.1 of each other, so the quadrature
    # needs 300 nodes per segment to converge (to about 1e-13).
    assert _native.compute_polygonal_gauss(points)["signed_integral"] == pytest.approx(
        gauss_quadrature_writhe(points, 300), abs=1e-10
    )


@pytest.fixture(scope="module")
def coarse_polygons() -> dict[str, np.ndarray]:
    # 12a1's coordinate file of 48 vertices, where the cases below were found (kept with the tightener's tests,
    # as the table's file was taken further)
    twelve = np.loadtxt(Path(__file__).resolve().parents[1] / "tube" / "data" / "tight_12a1_48.txt")
    return {
        "random-9": np.random.default_rng(11).normal(size=(9, 3)),
        "T(2,3)-24": torus_knot(2, 3, 24),
        "T(3,4)-30": torus_knot(3, 4, 30),
        "12a1": twelve,
        # Coordinates 2000 times the edge length: points meant to lie on one line are off it by their rounding.
        "12a1-far": twelve + [1000.0, -2000.0, 500.0],
    }


# Every pair that is not degenerate keeps its solid angle; a polygon of a few hundred thousand pairs sums them to
# ~1e-13 (measured at most 3e-13 here). Before the degeneracy bound was relative, a piece of an edge against a
# piece two further along the same edge gave a solid angle of rounding noise: 12a1 cut in three read 2.49480.
# The uneven cut leaves a piece 2^-30 of its edge long half an edge away from another piece on its line: their
# face normal comes out exactly 0 and, taken for a direction, would make the sum NaN. That cut also brings the
# pieces on either side of each corner within 2^-30 edge lengths of each other, a near contact whose solid angle
# turns on the rounding of the corner points (~1e-9 each): the sum holds to the 1e-6 the cut is asked for.
@pytest.mark.parametrize(
    "parts, tolerance",
    [(2, 1e-9), (3, 1e-9), (10, 1e-9), ([0.0, 0.5, 1.0 - 2.0**-30], 1e-6)],
    ids=["2", "3", "10", "uneven"],
)
@pytest.mark.parametrize("name", ["random-9", "T(2,3)-24", "T(3,4)-30", "12a1", "12a1-far"])
def test_cutting_the_edges_into_pieces_keeps_the_writhe(coarse_polygons, name, parts, tolerance):
    polygon = coarse_polygons[name]
    assert writhe(split_edges(polygon, parts)) == pytest.approx(writhe(polygon), abs=tolerance)


def test_the_writhe_of_a_cut_polygon_is_the_gauss_integral_of_the_polygon(coarse_polygons):
    # The quadrature reads the nine edges, the exact form the ninety pieces.
    reference = gauss_quadrature_writhe(coarse_polygons["random-9"], 300)
    assert writhe(split_edges(coarse_polygons["random-9"], 10)) == pytest.approx(reference, abs=1e-10)


@pytest.mark.parametrize("name", ["random-9", "T(2,3)-24", "12a1"])
def test_resampling_along_the_edges_barely_moves_the_writhe(coarse_polygons, name):
    # 2000 points at equal arclength lie on the polygon's edges (collinear runs) but cut its corners: a nearby
    # polygon, whose writhe differs by ~1e-11 here (-857 for random-9 when collinear pairs gave noise).
    polygon = coarse_polygons[name]
    resampled = _native.resample_closed_curve(polygon, 2000)
    assert writhe(resampled) == pytest.approx(writhe(polygon), abs=1e-6)


@pytest.mark.parametrize(
    "curve, exact",
    [
        (pentagram(), True),
        (pentagram()[::-1], True),
        (pentagram() @ rotation([1, -2, 0.5], 0.7).T + [3.0, -1.0, 4.0], False),
        (split_edges(pentagram(), 7) @ rotation([0.3, 1, 1], 2.1).T, False),
        (np.column_stack((np.random.default_rng(5).normal(size=(40, 2)), np.zeros(40))) @ rotation([1, 1, 0], 0.4).T,
         False),
        (split_edges(planar_flower(200), 3) @ rotation([2, 0, 1], 1.1).T, False),
        (split_edges(planar_flower(200), 3) @ rotation([2, 0, 1], 1.1).T + 1e3, False),
    ],
    ids=["pentagram", "pentagram-reversed", "pentagram-oblique", "pentagram-cut-oblique", "random-40-oblique",
         "flower-cut-oblique", "flower-cut-oblique-far"],
)
def test_planar_polygons_have_zero_writhe_even_where_they_cross(curve, exact):
    # A plane curve has writhe 0. Crossing segments lie at distance 0, where the solid angle has no sign: before
    # such pairs counted as degenerate the pentagram read 5 (whatever its orientation). In a coordinate plane
    # every other pair is exactly in one plane and its solid angle exactly 0. Turned into an oblique plane the
    # points are off it by the rounding of their coordinates, and pairs that do not touch keep the solid angles
    # of that (the far flower, whose coordinates of 1e3 are rounded to 1e-13, sums 1.8e-11 of them); the arcsine
    # of the earlier form left them ~1e-8 each.
    result = _native.compute_polygonal_gauss(curve)
    if exact:
        assert result == {"signed_integral": 0.0, "absolute_integral": 0.0, "linking_integer_audit": 0}
    else:
        assert result["linking_integer_audit"] == 0
        assert result["signed_integral"] == pytest.approx(0.0, abs=1e-12)
        assert result["absolute_integral"] < 1e-10


@pytest.mark.parametrize(
    "curve",
    [
        split_edges(pentagram(), 7) @ rotation([0.3, 1, 1], 2.1).T,
        np.column_stack((np.random.default_rng(5).normal(size=(40, 2)), np.zeros(40))) @ rotation([1, 1, 0], 0.4).T,
    ],
    ids=["pentagram-cut-oblique", "random-40-oblique"],
)
def test_an_oblique_plane_polygon_keeps_the_solid_angles_of_its_rounding(curve):
    # Its writhe (-6.9e-17 and 6.4e-15) is that of the points as given, against a 50-digit sum of every pair
    # that does not touch: the rule zeroes the crossings only.
    assert writhe(curve) == pytest.approx(polygonal_gauss(curve), abs=1e-15)


def test_a_crossing_at_distance_zero_sits_halfway_between_its_two_resolutions():
    # Edges (-1,0,0)->(1,0,0) and (0,-1,h)->(0,1,h) cross at h = 0. Lifting the second by ±h changes the
    # crossing: the writhe jumps by 2 and every other pair moves by O(h), so at h = 0 the crossing pair
    # contributes nothing and the writhe is the mean of the two sides.
    def polygon(h: float) -> list[tuple[float, float, float]]:
        return [(-1, 0, 0), (1, 0, 0), (0.5, -1.5, 1.0), (0, -1, h), (0, 1, h), (-0.7, 1.2, -0.8)]

    above, below, touching = writhe(polygon(1e-6)), writhe(polygon(-1e-6)), writhe(polygon(0.0))
    assert above - below == pytest.approx(-2.0, abs=1e-5)
    assert touching == pytest.approx((above + below) / 2, abs=1e-5)


# Two segments passing nearly antiparallel close together cross in almost every projection: their solid angle is
# near ±2π (6.2032 at theta 1e-4, gap 1e-6 against a 60-digit reference). Judged against the segments' own vectors
# their triple product looked degenerate, and such pairs read 0: the linking numbers below read 0.5064 and 0.8524.
@pytest.mark.parametrize("offset", [0.0, 1e3], ids=["origin", "far"])
@pytest.mark.parametrize("theta, gap", [(1e-4, 1e-6), (1e-5, 1e-5)], ids=["1e-4,1e-6", "1e-5,1e-5"])
def test_polygons_passing_nearly_antiparallel_still_link_once(theta, gap, offset):
    # The quadrilateral crosses the square's disk once, against the square's normal: linking number -1, as for
    # SQUARE_A and SQUARE_B. Reversing it reverses the linking number. A sum of 16 solid angles, each within a few
    # ulps of 2π (measured 4e-16 off); the arcsine of an earlier form, its faces near ±1 on a far, nearly coplanar
    # pair, left 5e-10 and 7e-10.
    square, quadrilateral = UNIT_SQUARE + offset, passing_quadrilateral(theta, gap) + offset
    forward = _native.compute_polygonal_gauss(square, quadrilateral, False)
    backward = _native.compute_polygonal_gauss(square, quadrilateral[::-1], False)
    assert forward["signed_integral"] == pytest.approx(-1.0, abs=1e-14)
    assert backward["signed_integral"] == pytest.approx(-forward["signed_integral"], abs=1e-14)
    assert (forward["linking_integer_audit"], backward["linking_integer_audit"]) == (-1, 1)


@pytest.mark.parametrize("theta, gap", [(1e-4, 1e-6), (1e-3, 1e-8), (1e-2, 1e-8)])
def test_passing_a_strand_nearly_antiparallel_through_another_changes_the_writhe_by_two(theta, gap):
    # Moving the hexagon's fourth edge from gap above its first to gap below changes their crossing in all but a
    # fraction of order gap/theta of the projections, and every other pair by O(gap): the writhe jumps by 2, to
    # 2e-6 here. Zeroing the passing pair would leave a jump of 0.025 or less.
    jump = writhe(passing_hexagon(theta, gap)) - writhe(passing_hexagon(theta, -gap))
    assert abs(jump) == pytest.approx(2.0, abs=1e-4)


@pytest.mark.parametrize("angle", [0.7, 2.3])
def test_a_nearly_antiparallel_pass_at_distance_zero_sits_halfway_between_its_two_resolutions(angle):
    # As for the perpendicular crossing above: at gap 0 the two edges touch, and the writhe is the mean of the two
    # sides, to the O(gap) every other pair moves (1e-11 here). Turned into an oblique plane the touching pair's
    # triple product is a rounding error of the product itself, a few 1e-16 |a||b||r13|: here 2 and 37 times
    # what moving its points by their coordinates' rounding can make of it (its normals are of order
    # theta |a||b|), so only the bound on the product's own rounding marks the pair.
    turn, shift = rotation([1, -2, 0.5], angle).T, [0.3, -0.2, 0.1]
    above, below, touching = (writhe(passing_hexagon(1e-5, gap) @ turn + shift) for gap in (1e-6, -1e-6, 0.0))
    assert touching == pytest.approx((above + below) / 2, abs=1e-9)


@pytest.mark.parametrize(
    "polygon",
    [
        passing_hexagon(1e-4, 5e-6),
        passing_hexagon(1e-4, 2.5e-8),
        passing_hexagon(1e-4, 1e-6) + 1e3,
        passing_hexagon(1e-2, 1e-8),
        passing_hexagon(1e-5, 1e-5),
        np.vstack([UNIT_SQUARE, passing_quadrilateral(1e-4, 1e-6)]),
    ],
    ids=["1e-4,5e-6", "1e-4,2.5e-8", "1e-4,1e-6-far", "1e-2,1e-8", "1e-5,1e-5", "square-and-quadrilateral"],
)
def test_reversing_a_polygon_with_a_close_pass_keeps_its_writhe(polygon):
    # The writhe does not depend on the orientation. Reversed, each pair of segments swaps its end points, and a
    # rule that read one vector between them where the reverse reads another (as a triple product judged against
    # |p3 - p1| did: 1.2 against 4.2 for the hexagons) zeroed the close pass one way only: at 5e-6 under a
    # sine of 2^-32, at 2.5e-8 (touching, within the rounding of the triple product) under one of 2^-40.
    assert writhe(polygon[::-1]) == pytest.approx(writhe(polygon), abs=1e-9)


# Scaling by a power of two scales every operation exactly while no product leaves the range of normal doubles
# (here the normals' squared lengths, the fourth power of a length, reach 2^±740). Finiteness read from a bound
# of the sixth power overflowed past 1e54 and made 12a1 cut in three NaN at 2^180; a squared triple product
# underflowed at 2^-180 and zeroed pairs that cross (-0.774 for the same polygon).
@pytest.mark.parametrize("exponent", [180, -180])
def test_scaling_by_a_huge_or_tiny_power_of_two_keeps_the_integrals_to_the_bit(coarse_polygons, exponent):
    scale = 2.0**exponent
    for polygon in (coarse_polygons["12a1"], split_edges(coarse_polygons["12a1"], 3), coarse_polygons["T(3,4)-30"]):
        assert _native.compute_polygonal_gauss(polygon * scale) == _native.compute_polygonal_gauss(polygon)
    first, second = np.asarray(SQUARE_A, dtype=float), np.asarray(SQUARE_B, dtype=float)
    assert _native.compute_polygonal_gauss(first * scale, second * scale, False) == _native.compute_polygonal_gauss(
        first, second, False
    )


@pytest.mark.parametrize("parts", [3, 10])
def test_cutting_linked_polygons_keeps_their_linking_number(parts):
    pairs = [(SQUARE_A, SQUARE_B, -1), (*torus_link(2, 1, 2, 40), -2)]
    for first, second, linking in pairs:
        result = _native.compute_polygonal_gauss(split_edges(first, parts), split_edges(second, parts), False)
        assert result["signed_integral"] == pytest.approx(linking, abs=1e-12)
        assert result["linking_integer_audit"] == linking


def test_writhe_is_invariant_under_rigid_motion_and_scaling_and_odd_under_mirroring():
    curve = fourier_trefoil(300)
    writhe = _native.compute_polygonal_gauss(curve)["signed_integral"]
    moved = 2.5 * curve @ rotation([1, -2, 0.5], 0.7).T + [3.0, -1.0, 4.0]
    # Some 44000 solid angles, each within a few ulps, of points moved by their rounding: measured 2e-15 apart
    # (near-coplanar neighbour pairs cost the arcsine of an earlier form ~1e-9).
    assert _native.compute_polygonal_gauss(moved)["signed_integral"] == pytest.approx(writhe, abs=1e-12)
    assert _native.compute_polygonal_gauss(curve * [-1, 1, 1])["signed_integral"] == pytest.approx(-writhe, abs=1e-12)


def test_the_fourier_trefoil_writhe_converges_quadratically():
    values = {n: _native.compute_polygonal_gauss(fourier_trefoil(n))["signed_integral"] for n in (500, 1000, 2000, 4000)}
    assert values[500] == pytest.approx(-3.3541302, abs=5e-8)
    assert values[2000] == pytest.approx(-3.3541265, abs=5e-8)
    assert values[4000] == pytest.approx(-3.354126, abs=1e-6)
    # Differences fall by four per doubling of N.
    ratio = (values[500] - values[1000]) / (values[1000] - values[2000])
    assert 3.8 < ratio < 4.2


def test_same_curve_decides_between_writhe_and_linking():
    writhe_a = _native.compute_polygonal_gauss(SQUARE_A)
    assert _native.compute_polygonal_gauss(SQUARE_A, SQUARE_B) == writhe_a
    assert _native.compute_polygonal_gauss(SQUARE_A, None, same_curve=False) == writhe_a
    # With the writhe chosen, curve_b is neither converted nor inspected.
    assert _native.compute_polygonal_gauss(SQUARE_A, object()) == writhe_a
    assert _native.compute_polygonal_gauss(SQUARE_A, SQUARE_B, False)["linking_integer_audit"] == -1


@pytest.mark.parametrize(
    "curve_a, curve_b, error, message",
    [
        (np.zeros((4, 2)), None, ValueError, f"{POINTS_MESSAGE}: curve_a has shape (4, 2)"),
        ("abc", None, TypeError, None),
        (SQUARE_A, np.zeros((5, 2)), ValueError, f"{POINTS_MESSAGE}: curve_b has shape (5, 2)"),
        (SQUARE_A, [[0, 0, 0], [1, 0]], TypeError,
         "compute_polygonal_gauss(): curve_b: expected an (N, 3) array of real numbers, got rows of different lengths"),
        (np.zeros((4, 2)), [[0, 0, 0], [1, 0]], ValueError, f"{POINTS_MESSAGE}: curve_a has shape (4, 2)"),
    ],
    ids=["a-Nx2", "a-not-numbers", "b-Nx2", "b-ragged", "a-before-b"],
)
def test_bad_curves_raise(curve_a, curve_b, error, message):
    with pytest.raises(error) as raised:
        _native.compute_polygonal_gauss(curve_a, curve_b, same_curve=False)
    if message is not None:
        assert str(raised.value) == message


# ---- intrinsic frame ---------------------------------------------------------------------

FRAME_KEYS = ["centroid", "axis_x", "axis_y", "axis_z", "eigenvalues"]


@pytest.mark.parametrize(
    "points, frame",
    [
        ([[1.0, 2.0, 3.0]], ([1, 2, 3], [0, 0, 1], [0, -1, 0], [1, 0, 0], [0, 0, 0])),
        ([[0, 0, 0], [1, 0, 0], [2, 0, 0]], ([1, 0, 0], [1, 0, 0], [0, 0, -1], [0, 1, 0], [0, 0, 2 / 3])),
    ],
    ids=["one-point", "three-on-a-line"],
)
def test_frames_of_degenerate_clouds(points, frame):
    result = _native.compute_intrinsic_frame(points)
    assert list(result) == FRAME_KEYS
    assert all(type(result[key]) is list and len(result[key]) == 3 for key in FRAME_KEYS)
    for key, value in zip(FRAME_KEYS, frame):
        np.testing.assert_allclose(result[key], value, rtol=0, atol=1e-15)


def test_an_ellipse_gives_its_axes():
    s = 2.0 * np.pi * np.arange(64) / 64
    ellipse = np.column_stack((3 * np.cos(s), np.sin(s), np.zeros(64)))
    result = _native.compute_intrinsic_frame(ellipse)
    np.testing.assert_allclose(result["axis_x"], [1, 0, 0], atol=1e-14)
    np.testing.assert_allclose(result["axis_y"], [0, 1, 0], atol=1e-14)
    np.testing.assert_allclose(result["axis_z"], [0, 0, 1], atol=1e-14)
    # Covariance of the ellipse samples: 9/2, 1/2 and 0.
    np.testing.assert_allclose(result["eigenvalues"], [0.0, 0.5, 4.5], atol=1e-14)


def test_weights_follow_the_frame_rules():
    points = np.random.default_rng(4).normal(size=(10, 3))
    plain = _native.compute_intrinsic_frame(points)
    assert _native.compute_intrinsic_frame(points, None) == plain
    assert _native.compute_intrinsic_frame(points, [2.0] * 9) == plain  # wrong count: ignored
    weights = np.linspace(0.5, 2.0, 10)
    assert _native.compute_intrinsic_frame(points, weights) == _native.compute_intrinsic_frame(points, list(weights))
    assert _native.compute_intrinsic_frame(points, tuple(weights)) == _native.compute_intrinsic_frame(
        points, (w for w in weights)
    )
    zero = _native.compute_intrinsic_frame(points, [0.0] * 10)
    assert zero["centroid"] == [0.0, 0.0, 0.0] and zero["eigenvalues"] == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("seed", range(5))
def test_frames_of_weighted_clouds_match_numpy(seed):
    rng = np.random.default_rng(seed)
    points = rng.normal(size=(50, 3)) * [3.0, 1.5, 0.5] @ rotation(rng.normal(size=3), rng.uniform(0, 3)).T
    weights = rng.uniform(0.1, 2.0, 50)
    result = _native.compute_intrinsic_frame(points, weights)
    centroid = weights @ points / weights.sum()
    d = points - centroid
    covariance = (weights[:, None] * d).T @ d / weights.sum()
    values, vectors = np.linalg.eigh(covariance)
    np.testing.assert_allclose(result["centroid"], centroid, rtol=0, atol=1e-14)
    np.testing.assert_allclose(result["eigenvalues"], values, rtol=0, atol=1e-12 * values[-1])
    # Axes agree up to sign.
    assert abs(np.dot(result["axis_z"], vectors[:, 0])) == pytest.approx(1.0, abs=1e-12)
    assert abs(np.dot(result["axis_x"], vectors[:, 2])) == pytest.approx(1.0, abs=1e-12)
    frame = np.array([result["axis_x"], result["axis_y"], result["axis_z"]])
    np.testing.assert_allclose(frame @ frame.T, np.eye(3), rtol=0, atol=1e-14)
    np.testing.assert_allclose(np.cross(frame[0], frame[1]), frame[2], rtol=0, atol=1e-14)


def elongated_cloud(n: int = 40) -> np.ndarray:
    """A cloud with covariance eigenvalues near 0.04, 1 and 8, turned off the axes."""
    rng = np.random.default_rng(21)
    return rng.normal(size=(n, 3)) * [0.2, 1.0, 2.9] @ rotation([1.0, 2.0, 0.5], 0.7).T


def numpy_frame(points, weights=None):
    weights = np.ones(len(points)) if weights is None else np.asarray(weights)
    centroid = weights @ points / weights.sum()
    d = points - centroid
    values, vectors = np.linalg.eigh((weights[:, None] * d).T @ d / weights.sum())
    return centroid, values, vectors


@pytest.mark.parametrize("scale", [1e-300, 1e-150, 1e-15, 1e-8, 1e8, 1e150, 1e300])
def test_frames_of_tiny_and_huge_clouds_match_numpy(scale):
    # The rotations stopped once the off-diagonal fell below 1e-14 max(1,
    # |diagonal|): at 1e-8 (eigenvalues of 1e-16) they never started, giving
    # the diagonal [0.956, 3.789, 4.617] for [0.042, 1.025, 8.295] and an axis
    # 45 degrees off; from about 1e155 on the covariance overflowed. At 1e300
    # the eigenvalues themselves leave the double range (0 and inf), the
    # axes do not.
    points = elongated_cloud() * scale
    result = _native.compute_intrinsic_frame(points)
    centroid, values, vectors = numpy_frame(elongated_cloud())
    np.testing.assert_allclose(np.array(result["centroid"]) / scale, centroid, rtol=0, atol=1e-14)
    if 1e-150 <= scale <= 1e150:
        np.testing.assert_allclose(np.array(result["eigenvalues"]) / scale**2, values, rtol=1e-13)
    assert abs(np.dot(result["axis_z"], vectors[:, 0])) == pytest.approx(1.0, abs=1e-13)
    assert abs(np.dot(result["axis_x"], vectors[:, 2])) == pytest.approx(1.0, abs=1e-13)


@pytest.mark.parametrize("k", [-500, -200, -27, 27, 200, 500])
def test_frames_scale_exactly_with_powers_of_two(k):
    # Eigenvalues of about 0.04 to 8 times 2^(2k) stay normal doubles.
    points = elongated_cloud()
    weights = np.linspace(0.5, 2.0, len(points))
    plain = _native.compute_intrinsic_frame(points, weights)
    scaled = _native.compute_intrinsic_frame(np.ldexp(points, k), weights)
    assert scaled["centroid"] == [math.ldexp(x, k) for x in plain["centroid"]]
    assert scaled["eigenvalues"] == [math.ldexp(x, 2 * k) for x in plain["eigenvalues"]]
    assert [scaled[key] for key in ("axis_x", "axis_y", "axis_z")] == [plain[key] for key in ("axis_x", "axis_y", "axis_z")]
    # The weights have no unit: scaling them changes nothing.
    assert _native.compute_intrinsic_frame(points, np.ldexp(weights, k)) == plain


def test_tiny_weights_give_the_weighted_centroid():
    # Weights summing below 1e-30 were divided by 1e-30: centroid (0.9, 0.2, 0)
    # for (3, 2/3, 0).
    points = [[0.0, 0.0, 0.0], [6.0, 0.0, 0.0], [3.0, 2.0, 0.0]]
    result = _native.compute_intrinsic_frame(points, [1e-31] * 3)
    assert result == _native.compute_intrinsic_frame(points)
    assert result["centroid"] == pytest.approx([3.0, 2.0 / 3.0, 0.0], rel=1e-15)


@pytest.mark.parametrize("distance", [1e6, 1e12])
def test_frames_far_from_the_origin_are_those_of_the_rounded_cloud(distance):
    offset = distance * np.array([3.0, -2.0, 1.0])
    far = elongated_cloud() + offset
    back = far - offset
    moved, near = _native.compute_intrinsic_frame(far), _native.compute_intrinsic_frame(back)
    np.testing.assert_allclose(np.array(moved["centroid"]) - offset, near["centroid"], rtol=0,
                               atol=4 * np.spacing(np.abs(offset)).max())
    np.testing.assert_allclose(moved["eigenvalues"], near["eigenvalues"], rtol=1e-13)
    for key in ("axis_x", "axis_y", "axis_z"):
        np.testing.assert_allclose(moved[key], near[key], rtol=0, atol=1e-13)


@pytest.mark.parametrize(
    "weights", ["abc", 3.0, [1.0, "x", 2.0]], ids=["string", "number", "non-number-inside"]
)
def test_bad_weights_raise_before_points_are_checked(weights):
    # A list of weights holding a non-number is refused naming it; what holds no numbers at all, by pybind11's error.
    refused = r"incompatible function arguments|\(\): weights: expected .*, got 'x' at index 1$"
    with pytest.raises(TypeError, match=refused):
        _native.compute_intrinsic_frame(np.zeros((4, 2)), weights)
    with pytest.raises(TypeError, match=refused):
        _native.compute_rigid_motion(np.zeros((4, 2)), np.zeros((4, 2)), weights)


# ---- rigid motion ------------------------------------------------------------------------

RIGID_KEYS = [
    "centroid",
    "translation",
    "omega",
    "translation_field",
    "rotation_field",
    "deformation_field",
    "reconstruction_relative_error",
    "deformation_relative_norm",
]


def test_a_pure_translation():
    points = np.random.default_rng(1).normal(size=(12, 3))
    velocity = np.tile([0.3, -1.0, 2.0], (12, 1))
    fit = _native.compute_rigid_motion(points, velocity)
    assert list(fit) == RIGID_KEYS
    assert fit["translation"] == pytest.approx([0.3, -1.0, 2.0], abs=1e-15)
    np.testing.assert_allclose(fit["omega"], 0.0, atol=1e-14)
    np.testing.assert_allclose(fit["deformation_field"], 0.0, atol=1e-14)
    assert fit["reconstruction_relative_error"] < 1e-15
    # The rotation carries none of the energy.
    assert fit["deformation_relative_norm"] == pytest.approx(1.0, abs=1e-12)


def test_a_pure_rotation_about_the_centroid():
    rng = np.random.default_rng(2)
    points = rng.normal(size=(20, 3))
    centroid = points.mean(axis=0)
    omega = np.array([0.4, -1.2, 0.7])
    velocity = np.cross(omega, points - centroid)
    fit = _native.compute_rigid_motion(points, velocity)
    np.testing.assert_allclose(fit["omega"], omega, rtol=0, atol=1e-12)
    np.testing.assert_allclose(fit["translation"], 0.0, atol=1e-14)
    assert fit["deformation_relative_norm"] < 1e-7  # square root of a rounding-level difference
    assert [type(fit[k]) for k in RIGID_KEYS[:3]] == [list] * 3
    assert all(fit[k].shape == (20, 3) and fit[k].dtype == np.float64 for k in RIGID_KEYS[3:6])


def test_points_on_a_line_give_no_rotation():
    points = np.column_stack((np.arange(6.0), np.zeros(6), np.zeros(6)))
    velocity = np.random.default_rng(3).normal(size=(6, 3))
    fit = _native.compute_rigid_motion(points, velocity)
    assert fit["omega"] == [0.0, 0.0, 0.0]
    np.testing.assert_array_equal(fit["rotation_field"], 0.0)
    np.testing.assert_allclose(fit["deformation_field"], velocity - velocity.mean(axis=0), atol=1e-15)


def test_fewer_velocities_than_points():
    points = np.random.default_rng(5).normal(size=(8, 3))
    velocity = np.random.default_rng(6).normal(size=(5, 3))
    fit = _native.compute_rigid_motion(points, velocity)
    assert fit["translation_field"].shape == (5, 3)
    np.testing.assert_allclose(fit["centroid"], points.mean(axis=0), atol=1e-15)
    np.testing.assert_allclose(
        fit["rotation_field"], np.cross(fit["omega"], points[:5] - fit["centroid"]), atol=1e-15
    )


def test_no_motion_has_zero_norms():
    points = np.random.default_rng(7).normal(size=(6, 3))
    fit = _native.compute_rigid_motion(points, np.zeros((6, 3)))
    assert fit["reconstruction_relative_error"] == 0.0 and fit["deformation_relative_norm"] == 0.0
    empty = _native.compute_rigid_motion(np.zeros((0, 3)), np.zeros((0, 3)))
    assert empty["translation_field"].shape == (0, 3) and empty["omega"] == [0.0, 0.0, 0.0]


@pytest.mark.parametrize("seed", range(4))
def test_rotation_matches_numpy_normal_equations(seed):
    rng = np.random.default_rng(seed)
    points, velocity = rng.normal(size=(30, 3)), rng.normal(size=(30, 3))
    weights = rng.uniform(0.2, 3.0, 30)
    fit = _native.compute_rigid_motion(points, velocity, weights)
    centroid = weights @ points / weights.sum()
    mean_velocity = weights @ velocity / weights.sum()
    r = points - centroid
    a = sum(w * (ri @ ri * np.eye(3) - np.outer(ri, ri)) for w, ri in zip(weights, r))
    b = sum(w * np.cross(ri, vi - mean_velocity) for w, ri, vi in zip(weights, r, velocity))
    omega = np.linalg.solve(a, b)
    np.testing.assert_allclose(fit["omega"], omega, rtol=0, atol=1e-10)
    energy = weights @ np.sum(velocity**2, axis=1)
    assert fit["deformation_relative_norm"] == pytest.approx(math.sqrt((energy - omega @ b) / energy), abs=1e-12)
    np.testing.assert_allclose(
        fit["translation_field"] + fit["rotation_field"] + fit["deformation_field"], velocity, atol=1e-14
    )


@pytest.mark.parametrize("k, j", [(530, 530), (-530, -530), (300, -200), (-300, 400), (20, 0)])
def test_rigid_motions_scale_exactly_with_powers_of_two(k, j):
    # Positions times 2^k and velocities times 2^j: omega is a velocity over a
    # length, the fields are velocities and the norms have no unit. A cloud of
    # size 1e160 gave omega NaN (its normal equations overflowed).
    rng = np.random.default_rng(9)
    points, velocity = elongated_cloud(30), rng.normal(size=(30, 3))
    weights = rng.uniform(0.2, 3.0, 30)
    plain = _native.compute_rigid_motion(points, velocity, weights)
    scaled = _native.compute_rigid_motion(np.ldexp(points, k), np.ldexp(velocity, j), np.ldexp(weights, -k))
    assert scaled["centroid"] == [math.ldexp(x, k) for x in plain["centroid"]]
    assert scaled["translation"] == [math.ldexp(x, j) for x in plain["translation"]]
    assert scaled["omega"] == [math.ldexp(x, j - k) for x in plain["omega"]]
    for key in ("translation_field", "rotation_field", "deformation_field"):
        np.testing.assert_array_equal(scaled[key], np.ldexp(plain[key], j))
    for key in ("reconstruction_relative_error", "deformation_relative_norm"):
        assert scaled[key] == plain[key]


def test_rigid_motion_of_a_huge_rotating_cloud():
    points = elongated_cloud(30) * 1e160
    omega = np.array([0.4, -1.2, 0.7])
    fit = _native.compute_rigid_motion(points, np.cross(omega, points - points.mean(axis=0)))
    np.testing.assert_allclose(fit["omega"], omega, rtol=1e-12)
    assert fit["deformation_relative_norm"] < 1e-7
