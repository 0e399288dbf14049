"""Polygon tube analysis: records, edge statistics, minrad and kinks, edge-pair
distances and struts, thickness and ropelength, seen from Python."""

from __future__ import annotations

import math
import re
from fractions import Fraction

import numpy as np
import pytest

INF = math.inf
NAN = math.nan
# Values below come from formulas of a few double operations; 1e-12 relative
# leaves room for their rounding and nothing else.
REL = 1e-12

TRIANGLE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.5, math.sqrt(3.0) / 2.0, 0.0]]
SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
# Tall isosceles triangle: the apex (vertex 2) has the smaller minrad.
ISOSCELES = [[0.0, 0.0, 0.0], [2.0, 0.0, 0.0], [1.0, 3.0, 0.0]]
# The square with vertex 2 repeated: a zero-length edge from vertex 2 to 3.
REPEATED = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
# Vertex 1 lies on the straight line from vertex 0 to vertex 2.
COLLINEAR = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [2.0, 0.0, 0.0], [2.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def rectangle(width: float, height: float = 1.0) -> list[list[float]]:
    return [[0.0, 0.0, 0.0], [width, 0.0, 0.0], [width, height, 0.0], [0.0, height, 0.0]]


# A 1.5 x 1 rectangle with its corners cut short: curvature limits the tube.
CUT_RECTANGLE = [
    [0.05, 0.0, 0.0], [1.45, 0.0, 0.0], [1.5, 0.05, 0.0], [1.5, 0.95, 0.0],
    [1.45, 1.0, 0.0], [0.05, 1.0, 0.0], [0.0, 0.95, 0.0], [0.0, 0.05, 0.0],
]


@pytest.fixture(scope="module")
def geometry(native):
    return native.ResolvedTubeGeometry


def strut_keys(tube):
    return [(p.i, p.j) for p in tube.struts]


# --- worked examples -------------------------------------------------------


def test_equilateral_triangle(geometry):
    tube = geometry.analyze(TRIANGLE)
    minrad = 1.0 / (2.0 * math.tan(math.pi / 3.0))
    assert tube.length == pytest.approx(3.0, rel=REL)
    assert tube.edge_length_mean == pytest.approx(1.0, rel=REL)
    assert tube.minrad == pytest.approx(minrad, rel=REL)
    assert tube.min_dcsd == INF and tube.half_min_dcsd == INF
    assert tube.thickness_rad == tube.reach_rad == pytest.approx(0.288675134594813, rel=REL)
    assert tube.ropelength_rad == pytest.approx(3.0 / minrad, rel=REL)
    assert tube.ropelength_diam == pytest.approx(1.5 / minrad, rel=REL)
    assert tube.lower_bound_ok is False
    assert tube.equilateral_ok is True
    assert tube.struts == []
    assert [k.vertex for k in tube.kinks] == [0, 1, 2]
    for kink in tube.kinks:
        assert kink.minrad_minus == pytest.approx(minrad, rel=REL)
        assert kink.minrad_plus == pytest.approx(minrad, rel=REL)
        assert kink.turning_angle == pytest.approx(2.0 * math.pi / 3.0, rel=REL)


def test_unit_square_with_adjacent_edges_skipped(geometry):
    tube = geometry.analyze(SQUARE, skip_neighbors=1)
    assert tube.min_dcsd == 1.0
    assert tube.thickness_rad == 0.5
    assert tube.ropelength_rad == 8.0
    assert [(p.i, p.j, p.s, p.t, p.distance, p.arclength_i, p.arclength_j) for p in tube.struts] == [
        (0, 2, 0.0, 1.0, 1.0, 0.0, 3.0),
        (1, 3, 0.0, 1.0, 1.0, 1.0, 4.0),
    ]
    assert [k.vertex for k in tube.kinks] == [0, 1, 2, 3]
    assert all(k.minrad == pytest.approx(0.5, rel=REL) for k in tube.kinks)


def test_unit_square_with_two_neighbours_skipped_is_curvature_limited(geometry):
    tube = geometry.analyze(SQUARE)
    assert geometry.dcsd_candidates(SQUARE) == []
    assert tube.min_dcsd == INF
    assert tube.thickness_rad == pytest.approx(0.5, rel=REL)
    assert tube.struts == []
    assert len(tube.kinks) == 4


@pytest.mark.parametrize(
    "below_bound, expected",
    [pytest.param(0.5e-9, True, id="within-the-1e-9-slack"), pytest.param(1.1e-9, False, id="beyond-the-slack")],
)
def test_lower_bound_flag_allows_1e_9_of_rounding(geometry, below_bound, expected):
    # A w x 1 rectangle with edges 0 and 2 one apart has thickness 1/2 and
    # ropelength 4 (w + 1): w is chosen to put it just below the bound.
    bound = geometry.nontrivial_knot_lower_bound_rad()
    width = ((bound - below_bound) / 2.0 - 2.0) / 2.0
    tube = geometry.analyze(rectangle(width), 1)
    assert tube.ropelength_rad == pytest.approx(bound - below_bound, rel=0.0, abs=1e-13)
    assert tube.lower_bound_ok is expected


def test_constants_and_conversions(geometry, native):
    assert geometry.nontrivial_knot_lower_bound_rad() == 21.452136490675905
    assert native.resolved_tube_lower_bound_rad() == 21.452136490675905
    assert geometry.radius_to_diameter_ropelength(10.0) == 5.0
    assert geometry.diameter_to_radius_ropelength(5.0) == 10.0


# --- argument errors -------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda g: g.analyze(SQUARE[:2]), "analyze requires at least 3 points.", id="analyze-two-points"),
        pytest.param(
            lambda g: g.analyze(SQUARE[:2], 2, -1.0, -1.0),
            "analyze requires at least 3 points.",
            id="points-checked-before-tolerances",
        ),
        pytest.param(lambda g: g.analyze(SQUARE, 2, -1e-9), "contact_tol must be non-negative.", id="contact-tol"),
        pytest.param(
            lambda g: g.analyze(SQUARE, 2, -1.0, -1.0),
            "contact_tol must be non-negative.",
            id="contact-tol-checked-first",
        ),
        pytest.param(
            lambda g: g.analyze(SQUARE, 2, 0.001, -0.5), "equilateral_tol must be non-negative.", id="equilateral-tol"
        ),
        pytest.param(
            lambda g: g.kink_at_vertex(SQUARE[:2], 0), "kink_at_vertex requires at least 3 points.", id="kink-two-points"
        ),
    ],
)
def test_argument_errors(geometry, call, message):
    with pytest.raises(ValueError) as raised:
        call(geometry)
    assert str(raised.value) == message


# A NaN tolerance used to pass the sign check and keep no contact; a NaN or
# infinite vertex used to drop out of the distance search and leave a finite
# thickness of a tube that was never measured.
def with_vertex(points, index, value, axis=1):
    bad = [list(p) for p in points]
    bad[index][axis] = value
    return bad


KNOT = [[math.cos(t) * (2 + math.cos(1.5 * t)), math.sin(t) * (2 + math.cos(1.5 * t)), math.sin(1.5 * t)]
        for t in (4 * math.pi * k / 64 for k in range(64))]


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda g: g.analyze(SQUARE, 1, NAN), "contact_tol must be finite.", id="analyze-nan-contact"),
        pytest.param(lambda g: g.analyze(SQUARE, 1, INF), "contact_tol must be finite.", id="analyze-inf-contact"),
        pytest.param(
            lambda g: g.analyze(SQUARE, 1, 0.001, NAN), "equilateral_tol must be finite.", id="analyze-nan-equilateral"
        ),
        pytest.param(
            lambda g: g.analyze(SQUARE, 1, NAN, -1.0), "contact_tol must be finite.", id="contact-tol-checked-first"
        ),
        pytest.param(
            lambda g: g.analyze(with_vertex(KNOT, 5, NAN)), "points must have finite coordinates.", id="analyze-nan-point"
        ),
        pytest.param(
            lambda g: g.analyze(with_vertex(KNOT, 63, -INF), 2, NAN),
            "contact_tol must be finite.",
            id="tolerances-checked-before-points",
        ),
        pytest.param(
            lambda g: g.dcsd_candidates(SQUARE, 1, NAN), "distance_tol must be finite.", id="candidates-nan-tol"
        ),
        pytest.param(
            lambda g: g.dcsd_candidates(with_vertex(KNOT, 0, INF)),
            "points must have finite coordinates.",
            id="candidates-inf-point",
        ),
    ],
)
def test_non_finite_arguments_are_refused(geometry, call, message):
    with pytest.raises(ValueError) as raised:
        call(geometry)
    assert str(raised.value) == message


@pytest.mark.parametrize("axis", [0, 1, 2], ids=["x", "y", "z"])
@pytest.mark.parametrize("value", [NAN, INF, -INF], ids=["nan", "inf", "-inf"])
def test_module_analysis_refuses_non_finite_vertex(native, value, axis):
    assert native.resolved_tube_analyze(KNOT).thickness_rad > 0.0
    with pytest.raises(ValueError, match=r"^points must have finite coordinates\.$"):
        native.resolved_tube_analyze(with_vertex(KNOT, 17, value, axis))


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda g: g.length([[0.0, 0.0], [1.0, 0.0]]), id="two-coordinates"),
        pytest.param(lambda g: g.minrad_at_vertex(SQUARE, -1), id="negative-index"),
        pytest.param(lambda g: g.turning_angle([0, 0, 0], [1, 0, 0], [1, 1, 0, 0]), id="four-coordinates"),
    ],
)
def test_unconvertible_arguments_raise_type_error(geometry, call):
    with pytest.raises(TypeError):
        call(geometry)


# --- edge statistics -------------------------------------------------------


@pytest.mark.parametrize(
    "points, length, mean, rel_std, max_rel_dev",
    [
        pytest.param(rectangle(2.0), 6.0, 1.5, 1.0 / 3.0, 1.0 / 3.0, id="rectangle"),
        pytest.param(SQUARE, 4.0, 1.0, 0.0, 0.0, id="square"),
        pytest.param(SQUARE[:2], 2.0, 1.0, 0.0, 0.0, id="two-points-both-edges"),
        pytest.param(SQUARE[:1], 0.0, 0.0, 0.0, 0.0, id="one-point"),
        pytest.param([[1.0, 1.0, 1.0]] * 3, 0.0, 0.0, 0.0, 0.0, id="zero-mean"),
    ],
)
def test_edge_statistics(geometry, native, points, length, mean, rel_std, max_rel_dev):
    assert geometry.length(points) == pytest.approx(length, rel=REL)
    assert native.resolved_tube_length(points) == geometry.length(points)
    assert geometry.edge_length_mean(points) == pytest.approx(mean, rel=REL)
    assert geometry.edge_length_relative_std(points) == pytest.approx(rel_std, rel=REL)
    assert geometry.edge_length_max_relative_deviation(points) == pytest.approx(max_rel_dev, rel=REL)


def test_relative_std_of_a_nearly_square_rectangle(geometry):
    # Lengths w, 1, w, 1 have relative standard deviation (w - 1) / (w + 1).
    # Each deviation from the mean is exact (the two are within a factor 2 of
    # each other), so only the last few operations round: 1e-12 relative.
    # Formed as sum of len * (len - mean) instead, the cancellation of terms
    # near 1e-8 would lose most digits.
    width = 1.0 + math.pi * 1e-8
    expected = (width - 1.0) / (width + 1.0)
    assert geometry.edge_length_relative_std(rectangle(width)) == pytest.approx(expected, rel=1e-12)
    assert geometry.analyze(rectangle(width), 1).edge_length_rel_std == pytest.approx(expected, rel=1e-12)


@pytest.mark.parametrize("equilateral_tol, expected", [(0.3, False), (0.34, True)])
def test_equilateral_flag_compares_the_largest_deviation(geometry, equilateral_tol, expected):
    assert geometry.analyze(rectangle(2.0), 1, 0.001, equilateral_tol).equilateral_ok is expected


# --- turning angles, minrad and kinks --------------------------------------


@pytest.mark.parametrize(
    "a, b, c, angle",
    [
        pytest.param([0, 0, 0], [1, 0, 0], [2, 0, 0], 0.0, id="straight"),
        pytest.param([0, 0, 0], [1, 0, 0], [1, 1, 0], math.pi / 2.0, id="right-angle"),
        pytest.param([0, 0, 0], [1, 0, 0], [0, 0, 0], math.pi, id="reversal"),
        pytest.param([0, 0, 0], [0, 0, 0], [1, 0, 0], 0.0, id="degenerate-first-edge"),
        pytest.param([0, 0, 0], [1, 0, 0], [1, 5e-15, 0], 0.0, id="second-edge-below-1e-14"),
        # Edges exactly 1e-14 long (sqrt(1e-14^2) is 1e-14 to the bit) count as
        # zero; one ulp longer, they turn.
        pytest.param([0, 0, 0], [1e-14, 0, 0], [1e-14, 1, 0], 0.0, id="first-edge-at-1e-14"),
        pytest.param([0, 0, 0], [1, 0, 0], [1, 1e-14, 0], 0.0, id="second-edge-at-1e-14"),
        pytest.param([0, 0, 0], [1, 0, 0], [1, math.nextafter(1e-14, 1.0), 0], math.pi / 2.0,
                     id="second-edge-above-1e-14"),
    ],
)
def test_turning_angle(geometry, a, b, c, angle):
    assert geometry.turning_angle(a, b, c) == pytest.approx(angle, rel=REL, abs=0.0)


# A NaN edge was read as a degenerate one (angle 0, straight on), and the least radius passed over the corners
# at a NaN or infinite point: neither is a measure of the points given.
@pytest.mark.parametrize("value", [NAN, INF, -INF], ids=["nan", "inf", "-inf"])
def test_non_finite_points_give_nan_angle_and_least_radius(native, geometry, value):
    for at in range(3):
        corner = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0]]
        corner[at][1] = value
        assert math.isnan(geometry.turning_angle(*corner))
    assert math.isnan(geometry.global_minrad(with_vertex(KNOT, 17, value)))
    assert math.isnan(native.resolved_tube_minrad(with_vertex(KNOT, 0, value, 2)))


def tiny_edge(d):
    return [[-1.0, 0.0, 0.0], [0.0, 0.0, 0.0], [0.0, d, 0.0], [-1.0, 1.0, 0.0]]


@pytest.mark.parametrize(
    "points, vertex, minrad",
    [
        pytest.param(REPEATED, 2, 0.0, id="repeated-vertex-start"),
        pytest.param(REPEATED, 3, 0.0, id="repeated-vertex-end"),
        pytest.param(COLLINEAR, 1, INF, id="collinear-middle"),
        pytest.param(SQUARE, 4, 0.5, id="index-wraps"),
        pytest.param(SQUARE[:2], 0, 0.0, id="fewer-than-three-points"),
        pytest.param(ISOSCELES, 2, math.sqrt(10.0) / 6.0, id="apex"),
        # An edge exactly 1e-14 long counts as zero from either end; one ulp
        # longer, the right-angled corner has radius d / (2 tan(pi / 4)) = d / 2.
        pytest.param(tiny_edge(1e-14), 1, 0.0, id="edge-out-at-1e-14"),
        pytest.param(tiny_edge(1e-14), 2, 0.0, id="edge-in-at-1e-14"),
        pytest.param(tiny_edge(math.nextafter(1e-14, 1.0)), 1, math.nextafter(1e-14, 1.0) / 2.0,
                     id="edge-out-above-1e-14"),
    ],
)
def test_minrad_at_vertex(geometry, points, vertex, minrad):
    # abs=0: a zero radius is exactly zero (two points would otherwise give the
    # radius of a reversal, about 3e-17).
    assert geometry.minrad_at_vertex(points, vertex) == pytest.approx(minrad, rel=REL, abs=0.0)


@pytest.mark.parametrize(
    "points, minrad",
    [
        pytest.param(TRIANGLE, 1.0 / (2.0 * math.sqrt(3.0)), id="triangle"),
        pytest.param(ISOSCELES, math.sqrt(10.0) / 6.0, id="isosceles-apex"),
        pytest.param(SQUARE, 0.5, id="square"),
        pytest.param(SQUARE[:2], 0.0, id="two-points"),
    ],
)
def test_global_minrad_is_the_least_vertex_radius(geometry, points, minrad):
    assert geometry.global_minrad(points) == pytest.approx(minrad, rel=REL, abs=0.0)


@pytest.mark.parametrize(
    "points, vertex, reported",
    [
        pytest.param(REPEATED, 2, 2, id="zero-edge-start"),
        pytest.param(REPEATED, 3, 3, id="zero-edge-end"),
        pytest.param(COLLINEAR, 6, 1, id="collinear-index-reduced"),
    ],
)
def test_kink_of_straight_or_degenerate_vertex_has_infinite_radii(geometry, points, vertex, reported):
    kink = geometry.kink_at_vertex(points, vertex)
    assert kink.vertex == reported
    assert kink.turning_angle == 0.0
    assert kink.minrad_minus == kink.minrad_plus == kink.minrad == INF


def test_kink_radii_use_the_incoming_and_outgoing_edges(geometry):
    kink = geometry.kink_at_vertex(rectangle(2.0), 1)  # edges of length 2 in, 1 out
    assert kink.turning_angle == pytest.approx(math.pi / 2.0, rel=REL)
    assert kink.minrad_minus == pytest.approx(1.0, rel=REL)
    assert kink.minrad_plus == pytest.approx(0.5, rel=REL)
    assert kink.minrad == kink.minrad_plus


def test_repeated_vertex_gives_a_zero_thickness_tube(geometry, native):
    tube = geometry.analyze(REPEATED, skip_neighbors=1)
    assert tube.minrad == 0.0 == native.resolved_tube_minrad(REPEATED)
    assert tube.thickness_rad == 0.0
    assert tube.ropelength_rad == 0.0 and tube.ropelength_diam == 0.0
    assert tube.lower_bound_ok is True
    assert tube.struts == [] and tube.kinks == []


def test_collinear_vertex_is_never_a_kink(geometry):
    tube = geometry.analyze(COLLINEAR, skip_neighbors=1, contact_tol=10.0)
    assert [k.vertex for k in tube.kinks] == [0, 2, 3, 4]


@pytest.mark.parametrize("side, kinks", [("below", [2]), ("above", [0, 1, 2])])
def test_kink_rule_at_the_tolerance_boundary(geometry, side, kinks):
    # Kept when minrad <= thickness * (1 + tol) + tol; the base vertices reach
    # that limit at tol* = (m_base - m_apex) / (m_apex + 1).
    m_apex = geometry.minrad_at_vertex(ISOSCELES, 2)
    m_base = geometry.minrad_at_vertex(ISOSCELES, 0)
    critical = (m_base - m_apex) / (m_apex + 1.0)
    tol = critical * (1.0 - 1e-9 if side == "below" else 1.0 + 1e-9)
    assert [k.vertex for k in geometry.analyze(ISOSCELES, 2, tol).kinks] == kinks


def test_kink_limit_is_rounded_in_its_documented_order(geometry):
    # thickness * (1 + tol) + tol, in that order of double operations: at the
    # last tolerance whose limit stays below the base vertices' minrad they are
    # no kinks, at the next one they are. The same sum in another order rounds
    # differently at some of these ulps.
    m_apex = geometry.minrad_at_vertex(ISOSCELES, 2)
    m_base = geometry.minrad_at_vertex(ISOSCELES, 0)
    reaching = (m_base - m_apex) / (m_apex + 1.0)
    while m_apex * (1.0 + reaching) + reaching >= m_base:
        reaching = math.nextafter(reaching, 0.0)
    while m_apex * (1.0 + reaching) + reaching < m_base:
        reaching = math.nextafter(reaching, INF)
    below = math.nextafter(reaching, 0.0)
    assert [k.vertex for k in geometry.analyze(ISOSCELES, 2, below).kinks] == [2]
    assert [k.vertex for k in geometry.analyze(ISOSCELES, 2, reaching).kinks] == [0, 1, 2]


# --- segment distances, candidates and struts ------------------------------


@pytest.mark.parametrize(
    "p0, p1, q0, q1, expected",
    [
        pytest.param([0, 0, 0], [1, 0, 0], [-1, 1, 0], [2, 1, 0], (1.0, 0.0, 1.0 / 3.0), id="parallel-t-inside"),
        pytest.param([0, 0, 0], [1, 0, 0], [0.5, 1, 0], [2, 1, 0], (1.0, 0.5, 0.0), id="parallel-t-clamped-moves-s"),
        pytest.param([0, 0, 0], [1, 0, 0], [0.5, -1, 1], [0.5, 1, 1], (1.0, 0.5, 0.5), id="skew"),
        pytest.param([0, 0, 0], [2, 0, 0], [1, -1, 0], [1, 1, 0], (0.0, 0.5, 0.5), id="crossing"),
        pytest.param([0, 0, 0], [1, 0, 0], [3, 0, 0], [4, 0, 0], (2.0, 1.0, 0.0), id="collinear-apart"),
        pytest.param([1, 2, 2], [1, 2, 2], [0, 0, 0], [0, 0, 0], (3.0, 0.0, 0.0), id="two-points"),
        pytest.param([0, 0, 0], [4, 0, 0], [1, 3, 0], [1, 3, 0], (3.0, 0.25, 0.0), id="second-is-a-point"),
        pytest.param([1, 3, 0], [1, 3, 0], [0, 0, 0], [4, 0, 0], (3.0, 0.0, 0.25), id="first-is-a-point"),
        pytest.param([0, 0, 0], [1, 0, 0], [-2, 1, 0], [-2, 1, 0], (math.sqrt(5.0), 0.0, 0.0), id="point-beyond-end"),
        # Parallel to 1e-8 rad: p0 lies exactly over q1, so t = 1 stays in
        # [0, 1] and s keeps its parallel start 0.
        pytest.param([1, 1, 0], [2, 1 - 1e-8, 0], [0, 0, 0], [1, 0, 0], (1.0, 0.0, 1.0), id="nearly-parallel-t-at-end"),
        # Parameters of exactly 1e-14 are kept; only smaller ones become 0.
        pytest.param([0, 0, 0], [1, 0, 0], [1e-14, 1, 0], [1e-14, 2, 0], (1.0, 1e-14, 0.0), id="s-of-1e-14"),
        pytest.param([1e-14, 1, 0], [1e-14, 2, 0], [0, 0, 0], [1, 0, 0], (1.0, 0.0, 1e-14), id="t-of-1e-14"),
    ],
)
def test_segment_segment_distance(geometry, p0, p1, q0, q1, expected):
    distance, s, t = geometry.segment_segment_distance(p0, p1, q0, q1)
    assert (distance, s, t) == pytest.approx(expected, rel=REL, abs=1e-15)


def point_segment_distance(p, a, b):
    ab = b - a
    t = min(max(np.dot(p - a, ab) / np.dot(ab, ab), 0.0), 1.0)
    return np.linalg.norm(p - (a + t * ab))


@pytest.mark.parametrize("seed", [1, 2, 3])
def test_parallel_segments_of_any_size_give_their_distance(geometry, seed):
    # Parallel segments up to the rounding of their end points, a few units
    # long, overlapping or apart, in general position. a*e - b^2 is then
    # rounding noise of order 1e-16 * a * e: well above 1e-14 for such
    # lengths, so closest points solved from it would be arbitrary. Their
    # distance is that of an end point to the other segment (exact for
    # parallel segments); the reported parameters must reach it.
    rng = np.random.default_rng(seed)
    for _ in range(2000):
        d = rng.normal(size=3)
        d /= np.linalg.norm(d)
        p0 = rng.normal(size=3) * 3
        p1 = p0 + d * rng.uniform(0.5, 5.0)
        q0 = p0 + d * rng.uniform(-3.0, 6.0) + rng.normal(size=3) * 0.5
        q1 = q0 + d * rng.uniform(0.5, 5.0) * rng.choice([-1.0, 1.0])
        expected = min(point_segment_distance(p0, q0, q1), point_segment_distance(p1, q0, q1),
                       point_segment_distance(q0, p0, p1), point_segment_distance(q1, p0, p1))
        distance, s, t = geometry.segment_segment_distance(p0, p1, q0, q1)
        # The end points hold the segments' directions to ~1e-16; at these
        # lengths that moves the distance by well under 1e-12.
        assert distance == pytest.approx(expected, rel=1e-12, abs=1e-12)
        reached = np.linalg.norm((p0 + s * (p1 - p0)) - (q0 + t * (q1 - q0)))
        assert reached == pytest.approx(distance, rel=1e-12, abs=1e-12)


def exact_segment_distance(p0, p1, q0, q1):
    """Least distance of two segments with the doubles' exact rational values:
    the least of |w + s u - t v|^2 over the unit square, at the stationary
    point when it lies inside, else on an edge; rounded once at the end."""
    p0, p1, q0, q1 = ([Fraction(float(x)) for x in p] for p in (p0, p1, q0, q1))
    u = [b - a for a, b in zip(p0, p1)]
    v = [b - a for a, b in zip(q0, q1)]
    w = [a - b for a, b in zip(p0, q0)]

    def dot(x, y):
        return sum(a * b for a, b in zip(x, y))

    def squared(s, t):
        r = [wi + s * ui - t * vi for wi, ui, vi in zip(w, u, v)]
        return dot(r, r)

    def clamp(x):
        return min(max(x, Fraction(0)), Fraction(1))

    a, b, c, e, f = dot(u, u), dot(u, v), dot(u, w), dot(v, v), dot(v, w)
    candidates = [squared(s, clamp((f + s * b) / e) if e else 0) for s in (0, 1)]
    candidates += [squared(clamp((t * b - c) / a) if a else 0, t) for t in (0, 1)]
    det = a * e - b * b
    if det:
        s, t = (b * f - e * c) / det, (a * f - b * c) / det
        if 0 < s < 1 and 0 < t < 1:
            candidates.append(squared(s, t))
    return rational_sqrt(min(candidates))


def rational_sqrt(x: Fraction) -> float:
    """The square root of a non-negative rational, taken of x / 4^k near 1 and scaled back by 2^k: the square of a
    distance of 2^-900 is no double, its root is."""
    if x == 0:
        return 0.0
    k = (x.numerator.bit_length() - x.denominator.bit_length()) // 2
    return math.ldexp(math.sqrt(x / Fraction(4) ** k), k)


def random_unit(rng):
    d = rng.normal(size=3)
    return d / np.linalg.norm(d)


@pytest.mark.parametrize("seed", [8, 9])
@pytest.mark.parametrize("angle", [None, (-3.0, -1.0), (-5.0, -3.0)],
                         ids=["across", "within-0.1-rad", "within-1e-3-rad"])
def test_segments_of_very_unequal_lengths_against_exact_distances(geometry, angle, seed):
    # One segment 2^-3 to 2^-36 as long as the other, in any direction or within an angle of parallel, its foot along
    # the other or beyond an end, 1e-2 to 10 of its own length away. The degeneracy tests read a.e - b^2 and the
    # closest-point numerators in units of the longer segment's scale, which for such a pair is not the scale of
    # the products: a numerator of the short segment's size was read as 0, a segment under 1e-7 of the other as a
    # point, and a pair within an angle of 1e-7 times their length ratio of parallel as parallel, moving a closest
    # point by up to the short segment's length, many times the distance.
    rng = np.random.default_rng(seed)
    for _ in range(500):
        p0 = rng.normal(size=3)
        u = random_unit(rng) * rng.uniform(0.5, 2.0)
        short = np.linalg.norm(u) * 2.0 ** -rng.uniform(3.0, 36.0)
        v = random_unit(rng)
        if angle is not None:
            v = u / np.linalg.norm(u) + v * 10.0 ** rng.uniform(*angle)
        v = v / np.linalg.norm(v) * short
        q0 = p0 + u * rng.uniform(-0.1, 1.1) + random_unit(rng) * short * 10.0 ** rng.uniform(-2.0, 1.0)
        ends = (p0, p0 + u, q0, q0 + v) if rng.uniform() < 0.5 else (q0, q0 + v, p0, p0 + u)
        distance, s, t = geometry.segment_segment_distance(*ends)
        # Points formed from coordinates of size up to 4 carry a few units of 2^-52 * 4 (2^-48). Near parallel the
        # closed form solves the closest points out of terms of the size of the segments' distance apart, |w| at
        # most 4, over a.e sin^2 of their angle: they move by up to about 2^-52 |w| / sin^2 along the segments,
        # and the distance by that times sin.
        sine = np.linalg.norm(np.cross(u, v)) / (np.linalg.norm(u) * np.linalg.norm(v))
        floor = 2.0 ** -48 * (1.0 if angle is None else 1.0 + 4.0 / sine)
        assert abs(distance - exact_segment_distance(*ends)) <= floor
        reached = np.linalg.norm((ends[0] + s * (ends[1] - ends[0])) - (ends[2] + t * (ends[3] - ends[2])))
        assert abs(reached - distance) <= 2.0 ** -48


@pytest.mark.parametrize("k", [60, 300, 600, 900, 1000])
def test_segment_beyond_the_range_of_the_other_against_exact_distances(geometry, k):
    # A segment from the origin 2^k long, and one of length 1 to 2 near the origin, across it or nearly parallel:
    # the squares of the short one, in units of the long one, leave the double range (taken past it), and its
    # closest-point parameter on the long one is of the order 2^-k.
    rng = np.random.default_rng(k)
    for _ in range(200):
        direction = random_unit(rng)
        p0, p1 = np.zeros(3), np.ldexp(direction, k)
        v = random_unit(rng) if rng.uniform() < 0.5 else direction + random_unit(rng) * 10.0 ** rng.uniform(-5.0, -1.0)
        q0 = direction * rng.uniform(-1.0, 2.0) + random_unit(rng) * rng.uniform(0.1, 2.0)
        q1 = q0 + v / np.linalg.norm(v) * rng.uniform(1.0, 2.0)
        distance, s, t = geometry.segment_segment_distance(p0, p1, q0, q1)
        floor = 2.0 ** -48
        assert abs(distance - exact_segment_distance(p0, p1, q0, q1)) <= floor
        # s 2^k times the unit direction is the closest point on the long segment, near the origin.
        reached = np.linalg.norm(np.ldexp(s, k) * direction - (q0 + t * (q1 - q0)))
        assert abs(reached - distance) <= floor


@pytest.mark.parametrize("seed", [6, 7])
def test_long_parallel_segments_against_exact_distances(geometry, seed):
    # Hundreds of units long: the rounding noise of a*e - b^2 (about 1e-16 a e)
    # is far above any absolute or length-free threshold, so only a parallel
    # test scaled by a*e keeps closest points from being solved out of noise.
    rng = np.random.default_rng(seed)
    for _ in range(300):
        d = rng.normal(size=3)
        d /= np.linalg.norm(d)
        length = rng.uniform(50.0, 500.0)
        p0 = rng.normal(size=3) * 100.0
        p1 = p0 + d * length
        q0 = p0 + d * rng.uniform(-length, length) + rng.normal(size=3)
        q1 = q0 + d * rng.uniform(50.0, 500.0) * rng.choice([-1.0, 1.0])
        distance, _, _ = geometry.segment_segment_distance(p0, p1, q0, q1)
        # The end points' rounding tilts the segments by ~1e-16 rad: at these
        # lengths the parallel form is off by ~1e-13 at most.
        assert distance == pytest.approx(exact_segment_distance(p0, p1, q0, q1), abs=1e-11)


def closest_distance_by_cases(p0, p1, q0, q1):
    """Least distance of two segments as the least of a convex quadratic on the
    unit square: at the stationary point of the two lines when it lies inside,
    else on an edge of the square, where one end point meets the other segment."""
    u, v, w = p1 - p0, q1 - q0, p0 - q0
    candidates = [point_segment_distance(p0, q0, q1), point_segment_distance(p1, q0, q1),
                  point_segment_distance(q0, p0, p1), point_segment_distance(q1, p0, p1)]
    gram = np.array([[u @ u, -(u @ v)], [-(u @ v), v @ v]])
    s, t = np.linalg.solve(gram, [-(u @ w), v @ w])
    if 0.0 < s < 1.0 and 0.0 < t < 1.0:
        candidates.append(np.linalg.norm(w + s * u - t * v))
    return min(candidates)


@pytest.mark.parametrize("seed", [4, 5])
def test_skew_segments_give_their_least_distance(geometry, seed):
    # Random segments of lengths 0.1 to 3 in general position, so the closest
    # points fall inside both, on one end, or on two ends, in every order.
    # Their Gram determinants are far from 0 (angles under 1e-6 rad have odds
    # near 1e-12), so both forms are accurate to a few ulps of the coordinates.
    rng = np.random.default_rng(seed)
    for _ in range(2000):
        p0, q0 = rng.normal(size=3), rng.normal(size=3)
        p1 = p0 + rng.normal(size=3) * rng.uniform(0.1, 2.0)
        q1 = q0 + rng.normal(size=3) * rng.uniform(0.1, 2.0)
        expected = closest_distance_by_cases(p0, p1, q0, q1)
        distance, s, t = geometry.segment_segment_distance(p0, p1, q0, q1)
        assert distance == pytest.approx(expected, rel=1e-12, abs=1e-12)
        reached = np.linalg.norm((p0 + s * (p1 - p0)) - (q0 + t * (q1 - q0)))
        assert reached == pytest.approx(distance, rel=1e-12, abs=1e-12)


@pytest.mark.parametrize(
    "width, expected",
    [
        pytest.param(1.0 + 0.5e-12, [(0, 2), (1, 3)], id="within-1e-12"),
        pytest.param(1.0 + 2e-12, [(0, 2)], id="beyond-1e-12"),
    ],
)
def test_minimal_candidates_keep_pairs_within_1e_12(geometry, width, expected):
    pairs = geometry.dcsd_candidates(rectangle(width), skip_neighbors=1)
    assert [(p.i, p.j) for p in pairs] == expected
    # A negative tolerance behaves as 0.
    assert [(p.i, p.j) for p in geometry.dcsd_candidates(rectangle(width), 1, -0.5)] == expected


def candidate_limit(b: float, tol: float) -> float:
    """The documented keep rule, in Python's own IEEE doubles."""
    return b + 1e-12 if tol == 0.0 else b * (1.0 + tol) + tol


@pytest.mark.parametrize(
    "scale",
    # At 2^250 the polygon is measured rescaled by a power of two (its fourth
    # powers would near the double range), the tolerance's added length
    # rescaled with it: the same limit, to the bit. Powers of two keep every
    # distance of the rectangle exact.
    [pytest.param(1.0, id="plain"), pytest.param(2.0**250, id="rescaled")],
)
@pytest.mark.parametrize(
    "height, tol",
    [
        pytest.param(1.0, 0.0, id="tol-0"),
        # For these, (1 + b) tol + b rounds one ulp below b (1 + tol) + tol: a
        # search that widened by the former would lose the pair on the limit.
        pytest.param(1.0, 0.1, id="tol-0.1"),
        pytest.param(0.75, 0.3, id="tol-0.3"),
        pytest.param(1.5, 0.25, id="exact-limit"),
    ],
)
def test_candidates_keep_a_pair_exactly_on_the_limit_and_no_ulp_beyond(geometry, scale, height, tol):
    # Rectangle: edges 0 and 2 are `height` apart (the minimum b), edges 1 and
    # 3 are `width` apart; the parallel closest points make both distances
    # exact, so the limit is met to the bit.
    b = height * scale
    limit = candidate_limit(b, tol)
    for width, kept in ((limit, 2), (math.nextafter(limit, INF), 1)):
        pairs = geometry.dcsd_candidates(rectangle(width, b), 1, tol)
        assert [(p.i, p.j, p.distance) for p in pairs] == [(0, 2, b), (1, 3, width)][:kept]


def test_candidate_records_place_the_closest_points_by_arclength(geometry):
    # Edge 0 runs along x from the origin (length 4), edge 1 to (1, 3, 1)
    # (length sqrt(19)), edge 2 to (1, -1, 1) (length 4), and the closing edge 3
    # back to the origin (length sqrt(3)). Edges 0 and 2 come closest at
    # (1, 0, 0) and (1, 0, 1); edges 1 and 3 at their midpoints (2.5, 1.5, 0.5)
    # and (0.5, -0.5, 0.5), 2 sqrt(2) apart.
    points = [[0.0, 0.0, 0.0], [4.0, 0.0, 0.0], [1.0, 3.0, 1.0], [1.0, -1.0, 1.0]]
    r19, r3 = math.sqrt(19.0), math.sqrt(3.0)
    expected = [
        (0, 2, 1.0, 0.25, 0.75, 1.0, 4.0 + r19 + 3.0),
        (1, 3, 2.0 * math.sqrt(2.0), 0.5, 0.5, 4.0 + r19 / 2.0, 8.0 + r19 + r3 / 2.0),
    ]
    pairs = geometry.dcsd_candidates(points, 1, 10.0)
    assert [(p.i, p.j) for p in pairs] == [(0, 2), (1, 3)]
    for pair, (i, j, *values) in zip(pairs, expected):
        got = (pair.distance, pair.s, pair.t, pair.arclength_i, pair.arclength_j)
        assert got == pytest.approx(values, rel=REL), (i, j)


@pytest.mark.parametrize(
    "points, skip, expected",
    [
        pytest.param(TRIANGLE, 0, [], id="fewer-than-four-points"),
        pytest.param(SQUARE, 2, [], id="no-pair-far-enough"),
        # With skip 0 neighbouring edges share a vertex: four pairs at distance 0.
        pytest.param(SQUARE, 0, [(0, 1), (0, 3), (1, 2), (2, 3)], id="skip-zero"),
        pytest.param(SQUARE, -3, [(0, 1), (0, 3), (1, 2), (2, 3)], id="negative-skip-as-zero"),
    ],
)
def test_candidate_pairs_respect_the_neighbour_skip(geometry, points, skip, expected):
    assert [(p.i, p.j) for p in geometry.dcsd_candidates(points, skip)] == expected


@pytest.mark.parametrize(
    "points, skip, struts, kinks",
    [
        # The square's closest pairs set its thickness (its corner radii exceed
        # 1/2 by an ulp of tan(pi/4)); the isosceles apex sets the triangle's.
        pytest.param(SQUARE, 1, [(0, 2), (1, 3)], [], id="distance-limited"),
        pytest.param(ISOSCELES, 2, [], [2], id="curvature-limited"),
    ],
)
def test_zero_contact_tolerance_keeps_the_records_that_attain_the_thickness(geometry, points, skip, struts, kinks):
    tube = geometry.analyze(points, skip, 0.0)
    assert strut_keys(tube) == struts
    assert [k.vertex for k in tube.kinks] == kinks


@pytest.mark.parametrize("side, struts", [("below", [(0, 2)]), ("above", [(0, 2), (1, 3)])])
def test_strut_rule_at_the_candidate_limit(geometry, side, struts):
    # 1.5 x 1 rectangle: the pair (1, 3) at distance 1.5 joins the widened
    # candidates when 1.5 <= 1 * (1 + tol) + tol, at tol* = 0.25.
    tol = 0.25 * (1.0 - 1e-9 if side == "below" else 1.0 + 1e-9)
    tube = geometry.analyze(rectangle(1.5), 1, tol)
    assert strut_keys(tube) == struts
    assert strut_keys(tube) == [(p.i, p.j) for p in geometry.dcsd_candidates(rectangle(1.5), 1, tol)]


@pytest.mark.parametrize("side", ["below", "above"])
def test_strut_rule_at_the_contact_limit(geometry, side):
    # Curvature limits the cut rectangle: thickness = minrad < min_dcsd / 2.
    # Its closest pairs become struts when min_dcsd / 2 <= minrad * (1 + tol) + tol.
    first = geometry.analyze(CUT_RECTANGLE)
    assert first.thickness_rad == first.minrad < first.half_min_dcsd
    assert first.struts == [] and first.kinks != []
    critical = (first.half_min_dcsd - first.minrad) / (first.minrad + 1.0)
    tol = critical * (1.0 - 1e-9 if side == "below" else 1.0 + 1e-9)
    tube = geometry.analyze(CUT_RECTANGLE, 2, tol)
    closest = [(p.i, p.j) for p in geometry.dcsd_candidates(CUT_RECTANGLE)]
    assert strut_keys(tube) == ([] if side == "below" else closest)


# --- bounded contact lists --------------------------------------------------

TOO_MANY_STRUTS = "points: more than 16777216 struts lie within contact_tol of the thickness."
TOO_MANY_CANDIDATES = "points: more than 16777216 edge pairs lie within distance_tol of the minimal distance."


def ring(n: int, radius: float = 1.0) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.stack([radius * np.cos(s), radius * np.sin(s), np.zeros(n)], axis=1)


def admissible_pairs(n: int, skip: int) -> list[tuple[int, int]]:
    return [(i, j) for i in range(n - 1) for j in range(i + 1, n) if min(j - i, n - j + i) > skip]


def test_degenerate_polygons_stay_within_a_memory_limit(run_within_memory):
    # 8,192 coincident points put all 3.4e7 admissible edge pairs at the minimal
    # distance 0; the analysis once held every one of them (about 1.8 GB). A
    # repeated vertex makes the thickness 0, so none is a strut. A ring of 6,000
    # points with a huge contact_tol makes all 1.8e7 pairs struts: refused, as
    # is the candidate list of the coincident points.
    lines = run_within_memory(
        """
points = [[0.5, -1.0, 2.0]] * 8192
tube = _native.resolved_tube_analyze(points)
print(tube.min_dcsd, tube.thickness_rad, tube.ropelength_rad, len(tube.struts), len(tube.kinks))
for call in (lambda: _native.ResolvedTubeGeometry.dcsd_candidates(points),
             lambda: _native.ResolvedTubeGeometry.analyze(
                 np.stack([np.cos(s := 2 * np.pi * np.arange(6000) / 6000), np.sin(s), 0 * s], axis=1),
                 contact_tol=1e9)):
    try:
        call()
        print("no error")
    except ValueError as error:
        print(error)
"""
    )
    assert lines == ["0.0 0.0 0.0 0 0", TOO_MANY_CANDIDATES, TOO_MANY_STRUTS]


def test_contact_lists_beyond_the_working_budget_keep_every_record(geometry):
    # 1,100 points: 602,250 admissible pairs, more than the search holds while
    # its minimum still shrinks, so it counts and collects them in later passes.
    n = 1100
    expected = admissible_pairs(n, 2)
    assert len(expected) == n * (n - 5) // 2 > 2**19
    same_point = [[1.0, 2.0, 3.0]] * n
    pairs = geometry.dcsd_candidates(same_point)
    assert [(p.i, p.j) for p in pairs] == expected
    assert {(p.distance, p.s, p.t, p.arclength_i, p.arclength_j) for p in pairs} == {(0.0, 0.0, 0.0, 0.0, 0.0)}
    # A ring of radius 1 fits in a ball of diameter 2, so with contact_tol 10
    # every admissible pair is a strut.
    tube = geometry.analyze(ring(n), contact_tol=10.0)
    assert tube.thickness_rad == tube.half_min_dcsd > 0.0
    assert strut_keys(tube) == expected


# --- scale and position ----------------------------------------------------
#
# L/D has no unit: the analysis reads a polygon scaled by a power of two as the
# same numbers, so every length scales exactly and every ratio, index and flag
# stays the bits it was, until a length leaves the double range. contact_tol
# is a length of the caller, so the contact lists are compared at tolerance 0.


@pytest.fixture(scope="module")
def trefoil48(native):
    """The Fourier trefoil "3_1" resampled to 48 vertices at equal arclength (L/D 31.678 under the skip 6)."""
    block = native.load_embedded_knot_block("3_1")
    dense = native.evaluate_fourier_block(block, np.linspace(0.0, 2.0 * np.pi, 4096, endpoint=False))
    return native.resample_closed_curve(dense, 48)


TUBE_LENGTHS = ("length", "minrad", "min_dcsd", "half_min_dcsd", "thickness_rad", "reach_rad", "edge_length_mean")
TUBE_RATIOS = ("ropelength_rad", "ropelength_diam", "edge_length_rel_std", "edge_length_max_rel_dev",
               "equilateral_ok", "lower_bound_ok")


def scaled_tube(tube, k: int):
    """Every field of a ResolvedTubeMetrics with its lengths multiplied by 2^k."""
    def length(x: float) -> float:
        return math.ldexp(x, k)

    return (
        [length(getattr(tube, name)) for name in TUBE_LENGTHS],
        [getattr(tube, name) for name in TUBE_RATIOS],
        [(p.i, p.j, p.s, p.t, length(p.distance), length(p.arclength_i), length(p.arclength_j)) for p in tube.struts],
        [(q.vertex, length(q.minrad_minus), length(q.minrad_plus), length(q.minrad), q.turning_angle)
         for q in tube.kinks],
    )


@pytest.mark.parametrize("k", [-1000, -600, -300, -47, -13, 13, 300, 600, 1000])
def test_analysis_scales_exactly_with_powers_of_two(geometry, trefoil48, k):
    # Degeneracy tests once compared squared lengths with an absolute 1e-14:
    # at 2^-13 every pair of edges read as parallel (L/D 31.48, the closest pair
    # missed), at 2^-47 every edge as a point (L/D 0), and from about 1e77 on
    # the squares overflowed.
    plain = geometry.analyze(trefoil48, 6, 0.0)
    scaled = geometry.analyze(np.ldexp(trefoil48, k), 6, 0.0)
    assert scaled_tube(scaled, 0) == scaled_tube(plain, k)
    assert plain.ropelength_diam == pytest.approx(31.678, abs=5e-4)
    assert len(plain.struts) > 0


@pytest.mark.parametrize("scale", [1e-300, 1e-80, 1e-14, 1e-8, 1e-4, 1e100, 1e155, 1e200, 1e300])
def test_ropelength_does_not_depend_on_the_scale(native, trefoil48, scale):
    # Scaled by a power of ten the coordinates round, which moves L/D by a few
    # units of 1e-16; before, it read 31.483 at 1e-4, 26.886 at 1e100 and 0 at
    # 1e-14 or 1e155.
    plain = native.resolved_tube_analyze(trefoil48, 6)
    scaled = native.resolved_tube_analyze(trefoil48 * scale, 6)
    assert scaled.ropelength_diam == pytest.approx(plain.ropelength_diam, rel=1e-14)
    assert scaled.thickness_rad == pytest.approx(plain.thickness_rad * scale, rel=1e-14)


@pytest.mark.parametrize("distance", [1e6, 1e12])
def test_analysis_far_from_the_origin_is_that_of_the_rounded_polygon(geometry, trefoil48, distance):
    # The polygon moved `distance` times its extent away rounds to coarser
    # coordinates; those very points moved back (exactly) are measured alike,
    # though differences taken far out would carry the far coordinates'
    # rounding (a relative 1e-4 at 1e12).
    offset = distance * np.ptp(trefoil48, axis=0).max() * np.array([1.0, -0.5, 0.25])
    far = trefoil48 + offset
    back = far - offset
    assert np.array_equal(back + offset, far)
    near, moved = geometry.analyze(back, 6, 0.0), geometry.analyze(far, 6, 0.0)
    for name in TUBE_LENGTHS:
        assert getattr(moved, name) == pytest.approx(getattr(near, name), rel=1e-13), name
    assert moved.ropelength_diam == pytest.approx(near.ropelength_diam, rel=1e-13)
    assert strut_keys(moved) == strut_keys(near) and len(moved.kinks) == len(near.kinks)


@pytest.mark.parametrize("k", [-1010, -600, -13, 13, 600, 1000])
@pytest.mark.parametrize(
    "measure, degree",
    [
        pytest.param(lambda g, p: g.length(p), 1, id="length"),
        pytest.param(lambda g, p: g.edge_length_mean(p), 1, id="edge_length_mean"),
        pytest.param(lambda g, p: g.edge_length_relative_std(p), 0, id="edge_length_relative_std"),
        pytest.param(lambda g, p: g.edge_length_max_relative_deviation(p), 0, id="edge_length_max_relative_deviation"),
        pytest.param(lambda g, p: g.global_minrad(p), 1, id="global_minrad"),
        pytest.param(lambda g, p: g.minrad_at_vertex(p, 7), 1, id="minrad_at_vertex"),
        pytest.param(lambda g, p: g.turning_angle(p[6], p[7], p[8]), 0, id="turning_angle"),
        pytest.param(lambda g, p: g.segment_segment_distance(p[3], p[4], p[29], p[30]), (1, 0, 0),
                     id="segment_segment_distance"),
        pytest.param(lambda g, p: (lambda q: (q.minrad_minus, q.minrad_plus, q.minrad, q.turning_angle))(
            g.kink_at_vertex(p, 7)), (1, 1, 1, 0), id="kink_at_vertex"),
    ],
)
def test_single_measures_scale_with_powers_of_two(geometry, trefoil48, measure, degree, k):
    # Far beyond the range where their squared lengths stay normal doubles:
    # each measure's frame brings the points back before anything is squared.
    plain, scaled = measure(geometry, trefoil48), measure(geometry, np.ldexp(trefoil48, k))
    if isinstance(degree, int):
        plain, scaled, degree = (plain,), (scaled,), (degree,)
    assert tuple(scaled) == tuple(math.ldexp(x, k * d) for x, d in zip(plain, degree))


# --- records and Python surface --------------------------------------------


def test_record_defaults(native):
    tube = native.ResolvedTubeMetrics()
    assert tube.lower_bound_ok is True and tube.equilateral_ok is False
    assert tube.length == tube.min_dcsd == tube.thickness_rad == tube.ropelength_rad == 0.0
    assert tube.struts == [] and tube.kinks == []
    pair = native.SegmentPair()
    assert (pair.i, pair.j, pair.s, pair.t, pair.distance, pair.arclength_i, pair.arclength_j) == (0, 0, 0, 0, 0, 0, 0)
    kink = native.KinkRecord()
    assert (kink.vertex, kink.minrad_minus, kink.minrad_plus, kink.minrad, kink.turning_angle) == (0, 0, 0, 0, 0)


def test_list_attributes_are_copies_until_assigned(native):
    tube = native.ResolvedTubeMetrics()
    tube.struts.append(native.SegmentPair())
    assert tube.struts == []
    pair = native.SegmentPair()
    pair.j = 7
    tube.struts = [pair]
    assert [p.j for p in tube.struts] == [7]


@pytest.mark.parametrize("name", ["ResolvedTubeGeometry", "ResolvedTubeTightener", "ContactStressMap"])
def test_static_method_classes_cannot_be_instantiated(native, name):
    with pytest.raises(TypeError):
        getattr(native, name)()


def test_module_functions_match_the_static_methods(geometry, native):
    a = native.resolved_tube_analyze(CUT_RECTANGLE, 2, 0.4, 0.5)
    b = geometry.analyze(CUT_RECTANGLE, 2, 0.4, 0.5)
    assert (a.thickness_rad, a.ropelength_rad, strut_keys(a), len(a.kinks)) == (
        b.thickness_rad,
        b.ropelength_rad,
        strut_keys(b),
        len(b.kinks),
    )
    assert native.resolved_tube_minrad(ISOSCELES) == geometry.global_minrad(ISOSCELES)


def test_numpy_points_are_accepted(geometry):
    points = np.array(rectangle(1.5), dtype=np.float64)
    tube = geometry.analyze(points, 1, 0.3)
    assert strut_keys(tube) == [(0, 2), (1, 3)]
    assert isinstance(tube.struts, list)
    assert geometry.length(points) == 5.0


# The Python surface in registration order: keyword names with the defaults as
# pybind11 renders them into the signature line (there are no doc strings).
GEOMETRY_METHODS = {
    "length": ["points"],
    "edge_length_mean": ["points"],
    "edge_length_relative_std": ["points"],
    "edge_length_max_relative_deviation": ["points"],
    "turning_angle": ["a", "b", "c"],
    "minrad_at_vertex": ["points", "i"],
    "kink_at_vertex": ["points", "i"],
    "global_minrad": ["points"],
    "segment_segment_distance": ["p0", "p1", "q0", "q1"],
    "dcsd_candidates": ["points", "skip_neighbors=2", "distance_tol=0.0"],
    "analyze": ["points", "skip_neighbors=2", "contact_tol=0.001", "equilateral_tol=0.001"],
    "length_gradient_flat": ["points"],
    "strut_gradient_flat": ["points", "pair"],
    "kink_minrad_plus_gradient_flat": ["points", "kink"],
    "kink_minrad_minus_gradient_flat": ["points", "kink"],
    "kink_minrad_gradient_flat": ["points", "kink", "use_analytic=True", "finite_difference_step=1e-06"],
    "nontrivial_knot_lower_bound_rad": [],
    "radius_to_diameter_ropelength": ["ropelength_rad"],
    "diameter_to_radius_ropelength": ["ropelength_diam"],
}
RIGIDITY_BUILDER = [
    "points", "tube", "include_struts=True", "include_kinks=True", "kink_finite_difference_step=1e-06",
    "use_analytic_kink_gradient=True",
]
ACTIVE_SET_SOLVER = ["matrix", "target", "max_iterations=2000", "tolerance=1e-10", "ridge=1e-12"]
DIAGNOSTICS = [
    "points", "tube", "solve_nnls=True", "max_iterations=5000", "tolerance=1e-10", "use_sparse_solver=True",
    "use_analytic_kink_gradient=True", "use_active_set_solver=True",
]
TIGHTENER_METHODS = {
    "rescale_to_thickness": [
        "points", "target_thickness", "skip_neighbors=2", "contact_tol=0.001", "equilateral_tol=0.001",
    ],
    "correct_thickness": ["points", "target_thickness", "options=defaults"],
    "projected_gradient_flat": ["points", "tube", "options=defaults"],
    "tighten": ["initial_points", "options=defaults"],
}
CONTACT_STRESS_METHODS = {
    "build_rigidity_matrix": RIGIDITY_BUILDER,
    "build_sparse_rigidity_matrix": RIGIDITY_BUILDER,
    "sparse_to_dense": ["sparse"],
    "write_sparse_matrix_market": ["sparse", "path", "one_based_indices=True"],
    "write_vector_market": ["vector", "path"],
    "write_vector_csv": ["vector", "path"],
    "solve_nonnegative_least_squares": ["matrix", "target", "max_iterations=5000", "tolerance=1e-10"],
    "solve_nonnegative_least_squares_sparse": ["matrix", "target", "max_iterations=5000", "tolerance=1e-10"],
    "solve_nonnegative_least_squares_active_set": ACTIVE_SET_SOLVER,
    "solve_nonnegative_least_squares_sparse_active_set": ACTIVE_SET_SOLVER,
    "diagnose_length_criticality": DIAGNOSTICS,
}
MODULE_FUNCTIONS = {
    "resolved_tube_analyze": ["points", "skip_neighbors=2", "contact_tol=0.001", "equilateral_tol=0.001"],
    "resolved_tube_length": ["points"],
    "resolved_tube_minrad": ["points"],
    "resolved_tube_lower_bound_rad": [],
    "resolved_tube_length_gradient_flat": ["points"],
    "resolved_tube_build_rigidity_matrix": RIGIDITY_BUILDER,
    "resolved_tube_build_sparse_rigidity_matrix": RIGIDITY_BUILDER,
    "resolved_tube_write_matrix_market": ["sparse", "path", "one_based_indices=True"],
    "resolved_tube_write_vector_market": ["vector", "path"],
    "resolved_tube_solve_active_set": ACTIVE_SET_SOLVER,
    "resolved_tube_kkt_diagnostics": DIAGNOSTICS,
    "resolved_tube_tighten": ["initial_points", "options=defaults"],
    "resolved_tube_projected_gradient": ["points", "tube", "options=defaults"],
}
RECORD_ATTRIBUTES = {
    "SegmentPair": ["i", "j", "s", "t", "distance", "arclength_i", "arclength_j"],
    "KinkRecord": ["vertex", "minrad_minus", "minrad_plus", "minrad", "turning_angle"],
    "ResolvedTubeMetrics": [
        "length", "minrad", "min_dcsd", "half_min_dcsd", "thickness_rad", "reach_rad", "ropelength_rad",
        "ropelength_diam", "edge_length_mean", "edge_length_rel_std", "edge_length_max_rel_dev", "equilateral_ok",
        "lower_bound_ok", "struts", "kinks",
    ],
    "SparseEntry": ["row", "value"],
    "RigidityColumn": ["kind", "strut_index", "kink_index", "vertex", "norm", "values"],
    "RigidityMatrix": ["row_count", "column_count", "columns"],
    "SparseRigidityColumn": ["kind", "strut_index", "kink_index", "vertex", "norm", "entries"],
    "SparseRigidityMatrix": ["row_count", "column_count", "nonzero_count", "columns"],
    "NNLSResult": [
        "multipliers", "residual_norm", "relative_residual", "objective", "iterations", "converged", "algorithm",
        "active_set_size",
    ],
    "TighteningOptions": [
        "max_steps", "line_search_trials", "nnls_max_iterations", "skip_neighbors", "contact_tol", "equilateral_tol",
        "target_kkt_residual", "nnls_tolerance", "max_step_size", "min_step_size", "line_search_shrink",
        "thickness_floor_fraction", "ropelength_increase_tolerance", "newton_correction_damping", "newton_ridge",
        "use_sparse_solver", "use_active_set_solver", "use_analytic_kink_gradient", "normalize_direction",
        "preserve_initial_thickness", "correction_strategy",
    ],
    "TighteningStepRecord": [
        "step", "ropelength_before", "ropelength_after", "thickness_before", "thickness_after", "length_before",
        "length_after", "kkt_residual_before", "projected_gradient_norm", "alpha", "strut_count", "kink_count",
        "rigidity_columns", "accepted", "thickness_corrected", "correction_strategy", "solver_algorithm",
    ],
    "TighteningResult": ["points", "metrics", "steps", "converged", "reason"],
    "ContactStressDiagnostics": [
        "contact_residual", "strut_weight_sum", "kink_weight_sum", "contact_entropy", "gradient_norm",
        "residual_norm", "nnls_objective", "strut_count", "kink_count", "rigidity_rows", "rigidity_columns",
        "nnls_iterations", "nnls_active_set_size", "nnls_algorithm", "solved_nnls", "nnls_converged", "multipliers",
    ],
}


# The shared default options object renders with its address.
DEFAULT_OPTIONS = re.compile(r"<tolvane\._native\.TighteningOptions object at 0x[0-9a-f]+>")


def rendered_parameters(doc: str, name: str) -> list[str]:
    """`name=default` (or `name`) per parameter of a pybind11 signature line;
    the default options object is written `defaults`."""
    doc = DEFAULT_OPTIONS.sub("defaults", doc)
    match = re.fullmatch(re.escape(name) + r"\((.*)\) -> .*", doc.strip())
    assert match, doc
    parameters = []
    for part in re.split(r", (?=\w+: )", match.group(1)) if match.group(1) else []:
        head, _, default = part.partition(" = ")
        parameters.append(head.split(":")[0] + ("=" + default if default else ""))
    return parameters


def public(namespace) -> list[str]:
    return [name for name in vars(namespace) if not name.startswith("_")]


def test_registration_is_complete_and_in_order(native):
    assert public(native.ResolvedTubeGeometry) == list(GEOMETRY_METHODS)
    assert public(native.ResolvedTubeTightener) == list(TIGHTENER_METHODS)
    assert public(native.ContactStressMap) == list(CONTACT_STRESS_METHODS)
    order = public(native)
    # 13 records and three classes of static methods, then 13 module functions.
    classes = [*RECORD_ATTRIBUTES, "ResolvedTubeGeometry", "ResolvedTubeTightener", "ContactStressMap"]
    assert len(classes) == 16 and len(MODULE_FUNCTIONS) == 13
    assert [n for n in order if n in classes] == classes
    # The .fseries workbench registers one name with the same prefix.
    tube_functions = [n for n in order if n.startswith("resolved_tube_") and n != "resolved_tube_metrics_from_fseries"]
    assert tube_functions == list(MODULE_FUNCTIONS)
    assert order.index("ContactStressMap") < order.index("resolved_tube_analyze")


@pytest.mark.parametrize("record", RECORD_ATTRIBUTES)
def test_record_attributes_in_member_order(native, record):
    assert public(getattr(native, record)) == RECORD_ATTRIBUTES[record]


@pytest.mark.parametrize("name", GEOMETRY_METHODS)
def test_static_method_keywords_and_defaults(geometry, name):
    assert rendered_parameters(getattr(geometry, name).__doc__, name) == GEOMETRY_METHODS[name]


@pytest.mark.parametrize("name", TIGHTENER_METHODS)
def test_tightener_method_keywords_and_defaults(native, name):
    method = getattr(native.ResolvedTubeTightener, name)
    assert rendered_parameters(method.__doc__, name) == TIGHTENER_METHODS[name]


def test_one_default_options_object_is_shared(native):
    functions = [
        native.ResolvedTubeTightener.correct_thickness, native.ResolvedTubeTightener.projected_gradient_flat,
        native.ResolvedTubeTightener.tighten, native.resolved_tube_tighten, native.resolved_tube_projected_gradient,
    ]
    assert len({DEFAULT_OPTIONS.search(f.__doc__).group(0) for f in functions}) == 1


@pytest.mark.parametrize("name", CONTACT_STRESS_METHODS)
def test_contact_stress_method_keywords_and_defaults(native, name):
    method = getattr(native.ContactStressMap, name)
    assert rendered_parameters(method.__doc__, name) == CONTACT_STRESS_METHODS[name]


@pytest.mark.parametrize("name", MODULE_FUNCTIONS)
def test_module_function_keywords_and_defaults(native, name):
    assert rendered_parameters(getattr(native, name).__doc__, name) == MODULE_FUNCTIONS[name]


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda n, p: n.ResolvedTubeGeometry.analyze(p), id="analyze"),
        pytest.param(lambda n, p: n.resolved_tube_analyze(p), id="resolved_tube_analyze"),
        pytest.param(lambda n, p: n.ResolvedTubeGeometry.dcsd_candidates(p), id="dcsd_candidates"),
        pytest.param(lambda n, p: n.ResolvedTubeTightener.rescale_to_thickness(p, 1e9), id="rescale_to_thickness"),
        pytest.param(lambda n, p: n.ResolvedTubeTightener.correct_thickness(p, 1e9), id="correct_thickness"),
    ],
)
def test_ctrl_c_stops_a_long_edge_pair_search(native, call, interrupted_after):
    # Edges between 30,000 random points criss-cross one small ball, so the
    # grid prunes nothing: 4.5e8 segment distances, many seconds of work.
    points = np.random.default_rng(2).normal(size=(30_000, 3))
    assert interrupted_after(lambda: call(native, points)) < 2.0
