"""Curve topology of polylines: writhe, linking number, twist, close approaches, Fourier series, crossing estimates.

Closed curves go to the open-chain Gauss sums with their first point repeated at the end.
"""

from __future__ import annotations

import math
import re

import numpy as np
import pytest

TREFOIL_WRITHE = -3.354126  # Gauss-integral writhe of the standard Fourier trefoil, converged to ~1e-7


def closed(points):
    points = np.asarray(points, dtype=float)
    return np.vstack([points, points[:1]])


def params(n):
    return np.arange(n) * (2 * math.pi / n)


def trefoil_points(n):
    s = params(n)
    return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)


def trefoil_tangents(n):
    s = params(n)
    return np.stack([np.cos(s) + 4 * np.cos(2 * s), -np.sin(s) + 4 * np.sin(2 * s), -3 * np.cos(3 * s)], axis=1)


def circle(n, center=(0.0, 0.0, 0.0), u=(1.0, 0.0, 0.0), v=(0.0, 1.0, 0.0)):
    s = params(n)[:, None]
    return np.asarray(center) + np.cos(s) * np.asarray(u) + np.sin(s) * np.asarray(v)


def torus_link_component(k, n=400):
    """Component k of the (2,4) torus link: once along the core circle of radius 2, twice around the tube."""
    s = params(n)
    tube = 2 * s + math.pi * k
    return np.stack([(2 + np.cos(tube)) * np.cos(s), (2 + np.cos(tube)) * np.sin(s), np.sin(tube)], axis=1)


def rotation(seed):
    q, _ = np.linalg.qr(np.random.default_rng(seed).normal(size=(3, 3)))
    return q


def linking_by_projection(a, b):
    """Half the signed crossings between the xy-projections of two closed polygons (no repeated point)."""
    total = 0.0
    db = np.roll(b, -1, axis=0) - b
    for a0, a1 in zip(a, np.roll(a, -1, axis=0)):
        da = a1 - a0
        den = da[0] * db[:, 1] - da[1] * db[:, 0]
        w = b - a0
        s = (w[:, 0] * db[:, 1] - w[:, 1] * db[:, 0]) / den
        t = (w[:, 0] * da[1] - w[:, 1] * da[0]) / den
        hit = (s > 0) & (s < 1) & (t > 0) & (t < 1)
        a_over = a0[2] + s * da[2] > b[:, 2] + t * db[:, 2]
        total += (np.sign(den) * np.where(a_over, 1, -1))[hit].sum()
    return total / 2


def open_chain_gauss_sum(points):
    """All-pairs NumPy form of the open-chain writhe rule (start-point separations, pairs i < j)."""
    p = np.asarray(points, dtype=float)
    start, seg = p[:-1], np.diff(p, axis=0)
    r = start[:, None, :] - start[None, :, :]
    d = np.linalg.norm(r, axis=2)
    terms = np.einsum("ijk,ijk->ij", r, np.cross(seg[:, None, :], seg[None, :, :]))
    keep = np.triu(np.ones_like(d, dtype=bool), 1) & (d >= 1e-6)
    return (terms[keep] / d[keep] ** 3).sum() / (2 * math.pi)


# ---- linking number ---------------------------------------------------------------------------------------------

HOPF_A = circle(200)
HOPF_B = circle(200, center=(1.0, 0.0, 0.0), u=(1.0, 0.0, 0.0), v=(0.0, 0.0, 1.0))


@pytest.mark.parametrize(
    ("a", "b", "expected"),
    [
        pytest.param(HOPF_A, HOPF_B, -1, id="hopf"),
        pytest.param(HOPF_A, HOPF_B[::-1], 1, id="hopf-one-loop-reversed"),
        pytest.param(torus_link_component(0), torus_link_component(1), -2, id="torus-link-2-4"),
        pytest.param(torus_link_component(0)[:, [1, 0, 2]], torus_link_component(1)[:, [1, 0, 2]], 2, id="mirrored"),
        pytest.param(HOPF_A, HOPF_B + [10.0, 0.0, 0.0], 0, id="far-apart"),
    ],
)
def test_linking_number_counts_signed_crossings(native, a, b, expected):
    # Independent truth: half the signed crossings of a generic projection.
    moved = rotation(5)
    assert linking_by_projection(a @ moved.T, b @ moved.T) == expected
    assert native.compute_linking_number(closed(a).tolist(), closed(b).tolist()) == expected
    assert native.compute_linking_number(closed(b).tolist(), closed(a).tolist()) == expected


def test_linking_open_chains_leave_out_the_closing_segment(native):
    # Only the segment from the last point back to the first threads the disk of HOPF_A: with the
    # point repeated the loops link once; without it the three remaining sides sweep a solid angle
    # of about 0.3 of a full turn, which rounds to 0.
    corners = np.array([[0.5, 0.0, -1.0], [3.0, 0.0, -1.0], [3.0, 0.0, 1.0], [0.5, 0.0, 1.0]])
    # Sides finely divided, as the sum over start points needs short segments.
    w = np.linspace(0.0, 1.0, 100, endpoint=False)[:, None]
    square = np.vstack([a + w * (b - a) for a, b in zip(corners[:-1], corners[1:])] + [corners[-1:]])
    assert abs(native.compute_linking_number(closed(HOPF_A).tolist(), closed(square).tolist())) == 1
    assert native.compute_linking_number(closed(HOPF_A).tolist(), square.tolist()) == 0
    assert native.compute_linking_number([[0.0, 0.0, 0.0]], closed(HOPF_B).tolist()) == 0



@pytest.mark.parametrize("half_side", [0.01, 0.02])
def test_a_two_point_chain_is_one_segment(native, half_side):
    # A unit stick standing on the centre of a square of half side a: each side
    # adds 2a·a / (a√2)³ at the stick's start point, so the sum over 4π is
    # 1 / (√2·π·a) (22.5 and 11.25), rounded half away from zero.
    a = half_side
    square = [[a, a, 0.0], [-a, a, 0.0], [-a, -a, 0.0], [a, -a, 0.0], [a, a, 0.0]]
    stick = [[0.0, 0.0, 0.0], [0.0, 0.0, 1.0]]
    expected = math.floor(1.0 / (math.sqrt(2.0) * math.pi * a) + 0.5)
    assert native.compute_linking_number(stick, square) == expected
    assert native.compute_linking_number(square, stick) == expected

# ---- writhe -----------------------------------------------------------------------------------------------------


def test_writhe_agrees_with_an_all_pairs_numpy_sum(native):
    points = closed(trefoil_points(400))
    # Same terms summed in another order: a few ulps of ~8e4 terms of size up to ~1.
    assert native.compute_writhe(points.tolist()) == pytest.approx(open_chain_gauss_sum(points), rel=1e-10)


def test_polygon_writhe_converges_to_the_gauss_integral_as_n_squared(native):
    errors = [native.compute_writhe(closed(trefoil_points(n)).tolist()) - TREFOIL_WRITHE for n in (1000, 4000)]
    # Errors measured with a NumPy transcription: 2.3e-4 and 1.4e-5; quartering the step divides by ~16.
    assert abs(errors[0]) < 3e-4
    assert abs(errors[1]) < 2e-5
    assert 12 < errors[0] / errors[1] < 20


@pytest.mark.parametrize("n", [500, 1000])
def test_gauss_curve_writhe_of_the_trefoil(native, n):
    # Spectrally accurate for this smooth periodic curve; 2e-6 covers the rounding of the reference value.
    assert native.writhe_gauss_curve(trefoil_points(n).tolist(), trefoil_tangents(n).tolist()) == pytest.approx(
        TREFOIL_WRITHE, abs=2e-6
    )


def test_planar_curves_have_zero_writhe(native):
    s = params(100)
    flat = np.stack([np.cos(s) + 0.3 * np.cos(3 * s), np.sin(s) - 0.2 * np.sin(2 * s), 0 * s], axis=1)
    tangents = np.stack([-np.sin(s) - 0.9 * np.sin(3 * s), np.cos(s) - 0.4 * np.cos(2 * s), 0 * s], axis=1)
    assert native.compute_writhe(closed(circle(100)).tolist()) == 0.0
    assert native.compute_writhe(closed(flat).tolist()) == 0.0
    assert native.writhe_gauss_curve(circle(100).tolist(), np.roll(circle(100), -25, axis=0).tolist()) == 0.0
    assert native.writhe_gauss_curve(flat.tolist(), tangents.tolist()) == 0.0


def test_mirror_image_negates_writhe_exactly(native):
    points, tangents = trefoil_points(300), trefoil_tangents(300)
    mirror = np.array([1.0, 1.0, -1.0])
    assert native.compute_writhe(closed(points * mirror).tolist()) == -native.compute_writhe(closed(points).tolist())
    assert native.writhe_gauss_curve((points * mirror).tolist(), (tangents * mirror).tolist()) == -(
        native.writhe_gauss_curve(points.tolist(), tangents.tolist())
    )


@pytest.mark.parametrize(
    "matrix",
    [pytest.param(rotation(1), id="rotation"), pytest.param(3.0 * rotation(2), id="rotation-and-scaling")],
)
def test_writhe_is_invariant_under_rotation_and_scaling(native, matrix):
    points, tangents = trefoil_points(300), trefoil_tangents(300)
    # Only the rounding of the moved coordinates differs.
    assert native.compute_writhe(closed(points @ matrix.T).tolist()) == pytest.approx(
        native.compute_writhe(closed(points).tolist()), rel=1e-10
    )
    assert native.writhe_gauss_curve((points @ matrix.T).tolist(), (tangents @ matrix.T).tolist()) == pytest.approx(
        native.writhe_gauss_curve(points.tolist(), tangents.tolist()), rel=1e-10
    )


def test_writhe_gauss_curve_of_nothing_is_nan(native):
    assert math.isnan(native.writhe_gauss_curve([], []))


def test_centerline_helicity_is_the_writhe_of_the_first_curve(native):
    points = closed(trefoil_points(120)).tolist()
    for second in ([], [[9.0, 9.0, 9.0]], points):
        assert native.compute_centerline_helicity(points, second) == native.compute_writhe(points)


# ---- twist ------------------------------------------------------------------------------------------------------


@pytest.mark.parametrize("turns", [1, -2, 3])
@pytest.mark.parametrize("n", [50, 2000])
def test_twist_of_a_frame_turning_about_a_straight_tangent(native, turns, n):
    angle = 2 * math.pi * turns * np.arange(n) / (n - 1)
    frames = np.stack([np.cos(angle), np.sin(angle), 0 * angle], axis=1)
    tangents = np.tile([0.0, 0.0, 1.0], (n, 1))
    twist = native.compute_twist(tangents.tolist(), frames.tolist())
    # Closed form of the discrete sum: each of the n-2 interior terms is -sin(step), step = 2 pi turns/(n-1).
    step = 2 * math.pi * turns / (n - 1)
    assert twist == pytest.approx(-(n - 2) * math.sin(step) / (2 * math.pi), rel=1e-12)
    # ... which tends to the number of turns (right-handed turning about +z counts negative here) as O(1/n).
    assert abs(twist + turns) < 2.5 * abs(turns) / n


@pytest.mark.parametrize("turns", [1, -2])
def test_twist_has_the_opposite_sign_to_lk_minus_wr(native, turns):
    # Calugareanu-White: a ribbon's Lk = Tw + Wr. A round ring has Wr = 0, and a ribbon edge whose normal turns
    # `turns` times about it links it Lk times, by the exact polygonal Gauss integral. compute_twist of the
    # unit tangents and normals (the first sample repeated at the end) gives minus that twist, short by about
    # 1/n of each turn since the end samples add nothing (measured 1.04/n and 1.09/n).
    n = 400
    t = 2.0 * np.pi * np.arange(n + 1) / n
    ring = np.stack([np.cos(t), np.sin(t), 0.0 * t], axis=1)
    tangents = np.stack([-np.sin(t), np.cos(t), 0.0 * t], axis=1)
    normals = np.cos(turns * t)[:, None] * ring + np.sin(turns * t)[:, None] * np.array([0.0, 0.0, 1.0])
    ribbon = native.compute_polygonal_gauss(ring[:-1], ring[:-1] + 0.01 * normals[:-1], same_curve=False)
    lk_minus_wr = ribbon["signed_integral"] - native.compute_polygonal_gauss(ring[:-1])["signed_integral"]
    assert round(lk_minus_wr) == -turns
    twist = native.compute_twist(tangents.tolist(), normals.tolist())
    assert twist == pytest.approx(-lk_minus_wr, rel=1.5 / n) and abs(twist) < abs(turns)
    # Nothing is normalised: twice the frame vectors give four times the sum, to the bit.
    assert native.compute_twist(tangents.tolist(), (2.0 * normals).tolist()) == 4.0 * twist


def test_twist_needs_three_tangents(native):
    assert native.compute_twist([[0.0, 0.0, 1.0]] * 2, [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]) == 0.0


# ---- reconnection candidates ------------------------------------------------------------------------------------


def test_reconnection_candidates_follow_index_gap_and_strict_threshold(native):
    # Points on a line one apart: |P_i - P_j| = j - i.
    line = [[float(i), 0.0, 0.0] for i in range(12)]
    assert native.detect_reconnection_candidates(line, 5.0) == []  # strict: distance 5 is not below 5
    assert native.detect_reconnection_candidates(line, 5.5) == [(i, i + 5) for i in range(7)]
    assert native.detect_reconnection_candidates(line, 6.5) == sorted(
        [(i, i + 5) for i in range(7)] + [(i, i + 6) for i in range(6)]
    )
    assert native.detect_reconnection_candidates(line, math.nan) == []
    assert native.detect_reconnection_candidates([], 1.0) == []


def test_reconnection_candidates_ignore_close_index_neighbours(native):
    # Every point coincides with every other: only index gaps of five or more are reported, and the
    # gap is j - i along the sequence (on a ring, the first and last point are a pair of gap n - 1).
    same = [[1.0, 2.0, 3.0]] * 8
    assert native.detect_reconnection_candidates(same, 1e-9) == [(0, 5), (0, 6), (0, 7), (1, 6), (1, 7), (2, 7)]
    ring = closed(circle(20))[:-1]
    near_ends = native.detect_reconnection_candidates(ring.tolist(), 0.4)
    assert (0, 19) in near_ends and all(j - i >= 5 for i, j in near_ends)


# ---- Fourier series ---------------------------------------------------------------------------------------------


def test_fourier_series_matches_numpy_from_harmonic_zero(native):
    rng = np.random.default_rng(3)
    rows = rng.normal(size=(5, 6))
    t = np.linspace(-1.0, 7.0, 37)
    result = native.evaluate_fourier_series(rows.tolist(), t.tolist())
    j = np.arange(len(rows))
    cos, sin = np.cos(np.outer(t, j)), np.sin(np.outer(t, j))
    positions = np.stack([cos @ rows[:, 2 * k] + sin @ rows[:, 2 * k + 1] for k in range(3)], axis=1)
    tangents = np.stack([(-sin @ (j * rows[:, 2 * k])) + cos @ (j * rows[:, 2 * k + 1]) for k in range(3)], axis=1)
    # Sums of 5 terms of size ~5: rounding well below 1e-12.
    np.testing.assert_allclose(result.positions, positions, rtol=0, atol=1e-12)
    np.testing.assert_allclose(result.tangents, tangents, rtol=0, atol=1e-12)


def test_fourier_series_constant_row_and_empty_inputs(native):
    constant = native.evaluate_fourier_series([[1.0, 0.0, 0.0, 0.0, 0.0, 0.0]], [0.0, 1.0, 5.0])
    assert constant.positions == [[1.0, 0.0, 0.0]] * 3
    assert constant.tangents == [[0.0, 0.0, 0.0]] * 3
    assert native.evaluate_fourier_series([], [0.5]).positions == [[0.0, 0.0, 0.0]]
    empty = native.evaluate_fourier_series([[1.0] * 6], [])
    assert (empty.positions, empty.tangents) == ([], [])


def test_fourier_result_is_read_only_and_not_constructible(native):
    result = native.evaluate_fourier_series([[1.0] * 6], [0.0])
    with pytest.raises(TypeError):
        native.FourierResult()
    with pytest.raises(AttributeError):
        result.positions = []


# ---- crossing estimates -----------------------------------------------------------------------------------------


def table_knots(native):
    """Compiled-in knots with 3 to 8 crossings, as (id, crossing number)."""
    ids = [k for k in native.get_embedded_knot_files() if re.match(r"[3-8]_\d+", k)]
    return [(k, int(k.split("_")[0])) for k in ids]


def fourier_samples(native, knot_id, n=400):
    """The compiled-in curve at n equally spaced parameters, the first point not repeated."""
    return native.evaluate_fourier_block(native.load_embedded_knot_block(knot_id), params(n).tolist())


@pytest.mark.parametrize(
    "knot_id, crossing_number, counts",
    [
        ("3_1", 3, {1: 3, 24: 3}),
        ("4_1", 4, {1: 6, 6: 6, 24: 4}),
        ("5_2", 5, {1: 7, 4: 7, 5: 6, 24: 6, 400: 6}),
        ("8_1d", 8, {1: 30, 24: 27, 400: 26, 4000: 25}),
    ],
)
@pytest.mark.parametrize("samples", [200, 400, 1000])
def test_crossing_estimate_is_the_least_count_seen_not_the_crossing_number(native, knot_id, crossing_number, counts,
                                                                           samples):
    # The stub's figures (and the README's, which name no sample count), with the default seed: the least
    # number of crossings over the projections tried, an upper bound of the crossing number that may stay
    # far above it.
    points = fourier_samples(native, knot_id, samples)
    found = {d: native.estimate_crossing_number(points, d) for d in counts}
    assert found == counts
    assert min(found.values()) >= crossing_number


@pytest.mark.parametrize("knot_id", ["4_1", "5_2", "8_1d"])
@pytest.mark.parametrize("seed", [12345, 7])
def test_more_directions_never_raise_the_estimate(native, knot_id, seed):
    # One seed draws the same first directions whatever their number, so each call adds projections to the
    # last one's: the least count can only fall.
    points = fourier_samples(native, knot_id, 200)
    estimates = [native.estimate_crossing_number(points, d, seed) for d in range(1, 41)]
    assert all(a >= b for a, b in zip(estimates, estimates[1:]))
    assert estimates[0] > estimates[-1]                  # and on these curves it does


def test_crossing_estimate_is_at_least_the_crossing_number(native):
    s = params(1000)
    knots = table_knots(native)
    assert len(knots) >= 60
    for knot_id, crossings in knots:
        points = native.evaluate_fourier_block(native.load_embedded_knot_block(knot_id), s.tolist())
        estimate = native.estimate_crossing_number(points, 8, 77)
        # Every diagram of a knot shows at least its crossing number of crossings.
        assert crossings <= estimate < 1000, knot_id
        assert native.estimate_crossing_number(points, 8, 77) == estimate


def test_crossing_estimate_defaults_and_small_cases(native):
    points = closed(trefoil_points(200))[:-1].tolist()
    assert native.estimate_crossing_number(r=points) == native.estimate_crossing_number(points, 24, 12345)
    assert native.estimate_crossing_number(points, 24, 12345) == 3
    convex = circle(50) @ rotation(3).T
    assert native.estimate_crossing_number(convex.tolist(), 10, 1) == 0
    assert native.estimate_crossing_number(points[:3], 1, 1) == 0
    assert native.estimate_crossing_number([], 5, 1) == 0


@pytest.mark.parametrize("directions", [0, -1, -(2**31)])
def test_crossing_estimate_needs_a_direction(native, raises_exactly, directions):
    # Without a direction the estimate was its starting value N^2 (2304 for 48
    # points), which reads as a count of crossings.
    with raises_exactly(ValueError, "estimate_crossing_number: directions must be positive."):
        native.estimate_crossing_number(trefoil_points(48), directions, 1)


@pytest.fixture(scope="module")
def trefoil48(native):
    """The Fourier trefoil "3_1" resampled to 48 vertices at equal arclength."""
    dense = native.evaluate_fourier_block(native.load_embedded_knot_block("3_1"), params(4096).tolist())
    return native.resample_closed_curve(dense, 48)


@pytest.mark.parametrize(
    "scale",
    [2.0**-1000, 1e-300, 1e-80, 1e-50, 2.0**-20, 2.0**20, 1e150, 1e200, 1e300, 2.0**1000],
)
def test_crossing_estimate_does_not_depend_on_the_scale(native, trefoil48, scale):
    # The crossing tests multiply differences of projected coordinates: at the
    # polygon's own scale the products underflowed (2 crossings at 1e-80) or
    # overflowed (0 at 1e200), and the estimate of the trefoil read as the unknot.
    assert native.estimate_crossing_number(trefoil48) == 3
    assert native.estimate_crossing_number(trefoil48 * scale) == 3


@pytest.mark.parametrize("offset", [1e6, 1e12, 1e15])
def test_crossing_estimate_far_from_the_origin_is_that_of_the_rounded_polygon(native, trefoil48, offset):
    # Moved 1e15 away the trefoil's coordinates round to 1/8 (it read 2); the
    # rounded polygon moved back exactly has the same crossings.
    far = trefoil48 + [offset, -offset, 0.5 * offset]
    back = far - [offset, -offset, 0.5 * offset]
    for seed in (12345, 3, 77):
        assert native.estimate_crossing_number(far, 24, seed) == native.estimate_crossing_number(back, 24, seed)
    assert native.estimate_crossing_number(far) == 3


def lifted(points, height):
    """The polygon with vertex 0, its highest, moved straight up to `height`. The triangles the move sweeps lie
    over the vertex's two edges, above every other edge, so the knot is the same at every height; the polygon then
    has two edges about 2 x height long beside edges of about 0.3."""
    points = np.array(points, dtype=float)
    assert points[0, 2] == points[:, 2].max()
    points[0, 2] = height
    return points


@pytest.mark.parametrize("height", [1e6, 1e80, 1e100, 1e200, 1e300])
def test_crossing_estimate_of_a_trefoil_with_one_vertex_far_out(native, trefoil48, height):
    # Read in the frame of its longest edge, the rest of the trefoil is 1e-100 of it at height 1e100: the product
    # of two cross products fell below the normal range, and the trefoil read no crossing (the unknot) from 1e100
    # on, and 2 at 1e80 with seed 1.
    far = lifted(trefoil48, height)
    assert [native.estimate_crossing_number(far, 24, seed) for seed in (12345, 1, 2)] == [3, 3, 3]


# ---- scale of the Gauss sums ------------------------------------------------------------------------------------


@pytest.mark.parametrize("k", [-8, 30, 340, 1000])
def test_gauss_sums_keep_their_bits_at_every_scale_above_the_cut(native, k):
    # Every term is a ratio of products of three lengths; |r|^3 overflowed from
    # about 1e102 on, which made the Hopf link's linking number 0.
    a, b, s = closed(HOPF_A), closed(HOPF_B), params(200)
    wavy = closed(np.stack([np.cos(s), np.sin(s), 0.3 * np.sin(3 * s)], axis=1) @ rotation(2).T)
    tangents = trefoil_tangents(64)
    assert native.compute_linking_number(np.ldexp(a, k), np.ldexp(b, k)) == -1
    assert native.compute_writhe(np.ldexp(wavy, k)) == native.compute_writhe(wavy)
    assert native.writhe_gauss_curve(np.ldexp(trefoil_points(64), k), np.ldexp(tangents, k)) == (
        native.writhe_gauss_curve(trefoil_points(64), tangents)
    )


def open_chain_gauss_sum_mpmath(points):
    """The open-chain writhe rule (start-point separations, pairs i < j, the 1e-6 cut) in mpmath, free of the
    double range."""
    import mpmath

    with mpmath.workdps(40):
        p = [[mpmath.mpf(float(x)) for x in point] for point in points]
        seg = [[b - a for a, b in zip(p[j], p[j + 1])] for j in range(len(p) - 1)]
        total = mpmath.mpf(0)
        for i in range(len(seg)):
            for j in range(i + 1, len(seg)):
                r = [a - b for a, b in zip(p[i], p[j])]
                d = mpmath.sqrt(sum(x * x for x in r))
                if d < mpmath.mpf(1e-6):
                    continue
                s, t = seg[i], seg[j]
                cross = [s[1] * t[2] - s[2] * t[1], s[2] * t[0] - s[0] * t[2], s[0] * t[1] - s[1] * t[0]]
                total += sum(x * y for x, y in zip(r, cross)) / d**3
        return float(total / (2 * mpmath.pi))


@pytest.mark.parametrize("height", [1e6, 1e110, 1e150, 1e200, 1e300])
def test_writhe_of_a_polygon_with_one_vertex_far_out(native, trefoil48, height):
    # The sum's terms are of degree 0, but in the frame of the longest edge the pairs among the other points are
    # 1e-110 apart at height 1e110: |r|^3 and the numerator fell below the normal range (NaN from about 1e104 on,
    # and 0 from 1e160, pairs read as nearer than the cut), while the true sum is about 0.57 height.
    chain = closed(lifted(trefoil48, height))
    assert native.compute_writhe(chain) == pytest.approx(open_chain_gauss_sum_mpmath(chain), rel=1e-12)


def test_gauss_sums_skip_pairs_nearer_than_a_millionth(native):
    # The cut is a length: scaled down until every pair is nearer than 1e-6,
    # the Hopf loops (2 across) do not link.
    a, b = closed(HOPF_A), closed(HOPF_B)
    assert native.compute_linking_number(a * 4e-7, b * 4e-7) == 0
    assert native.compute_linking_number(a * 1e-4, b * 1e-4) == -1


# ---- non-finite points ------------------------------------------------------------------------------------------


def with_value(points, index, axis, value):
    points = np.array(points, dtype=float)
    points[index, axis] = value
    return points


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("index", [0, 7, 47])
@pytest.mark.parametrize(
    ("call", "message"),
    [
        pytest.param(lambda n, p: n.estimate_crossing_number(p), "estimate_crossing_number: r must have finite "
                     "coordinates.", id="crossings"),
        pytest.param(lambda n, p: n.compute_linking_number(closed(p), closed(HOPF_B)), "compute_linking_number: the "
                     "first curve (arg0) must have finite coordinates.", id="linking-first"),
        pytest.param(lambda n, p: n.compute_linking_number(closed(HOPF_A), closed(p)), "compute_linking_number: the "
                     "second curve (arg1) must have finite coordinates.", id="linking-second"),
        pytest.param(lambda n, p: n.detect_reconnection_candidates(p, 0.5), "detect_reconnection_candidates: the "
                     "points (arg0) must have finite coordinates.", id="reconnection"),
    ],
)
def test_non_finite_points_are_refused(native, raises_exactly, trefoil48, call, message, index, value):
    # A NaN point crosses nothing and pairs with nothing: the trefoil read 2
    # crossings instead of 3, and a linking number 0.
    with raises_exactly(ValueError, message):
        call(native, with_value(trefoil48, index, index % 3, value))


# ---- registration -----------------------------------------------------------------------------------------------


def test_positional_functions_refuse_keywords(native):
    points = closed(trefoil_points(20)).tolist()
    with pytest.raises(TypeError):
        native.compute_writhe(points=points)
    assert native.compute_writhe(points) == native.compute_writhe(np.asarray(points))


@pytest.mark.parametrize(
    ("function", "args", "message"),
    [
        (
            "compute_twist",
            ([[0.0, 0.0, 1.0]] * 4, [[1.0, 0.0, 0.0]] * 3),
            "compute_twist: frame vectors must have at least as many entries as tangents.",
        ),
        (
            "writhe_gauss_curve",
            ([[0.0, 0.0, 1.0]] * 4, [[1.0, 0.0, 0.0]] * 3),
            "writhe_gauss_curve: tangents must have at least as many entries as points.",
        ),
    ],
)
def test_short_second_sequences_are_refused(native, function, args, message):
    with pytest.raises(ValueError) as error:
        getattr(native, function)(*args)
    assert str(error.value) == message


def indented(sentence):
    """The layout of the doc strings of the first five functions: a line break and eight spaces before the
    sentence, a line break and four spaces after it."""
    return "\n        " + sentence + "\n    "


POSITIONAL_PAIR = ["arg0", "arg1"]
BLOCK_HELICITY = ["block", "grid_size", "spacing", "interior_margin", "nsamples"]

# Python name: (argument names as rendered, doc string), in registration order.
TOPOLOGY_GROUP = {
    "compute_writhe": (["arg0"], indented("Compute the writhe of a closed filament (topological self-linking).")),
    "compute_linking_number": (POSITIONAL_PAIR, indented("Compute the Gauss linking number between two closed loops.")),
    "compute_twist": (POSITIONAL_PAIR, indented("Compute twist from Frenet frames along a filament.")),
    "compute_centerline_helicity": (
        POSITIONAL_PAIR, indented("Compute the centerline helicity as the sum of writhe and twist.")),
    "detect_reconnection_candidates": (
        POSITIONAL_PAIR,
        indented("Detect pairs of points on the filament that approach closely enough to be candidates for "
                 "reconnection.")),
    "evaluate_fourier_series": (POSITIONAL_PAIR, "Evaluate a Fourier series for positions and tangents"),
    "writhe_gauss_curve": (POSITIONAL_PAIR, "Compute writhe via Gauss integral"),
    "estimate_crossing_number": (["r", "directions", "seed"], "Estimate crossing number from projections"),
    "pd_from_curve": (["P3", "tries", "seed", "min_angle_deg", "depth_tol"],
                      "\nCompute a PD code from a closed 3D polygonal curve.\n"),
    "compute_biot_savart_velocity_grid": (
        ["curve", "grid_points"], "Compute Biot-Savart velocity field from a closed curve at grid points."),
    "compute_vorticity_grid": (["velocity", "shape", "spacing"], "Compute vorticity from velocity field on a regular grid."),
    "extract_interior_field": (["field", "shape", "margin"], "Extract cubic interior field subset."),
    "compute_helicity_invariants": (["v_sub", "w_sub", "r_sq"], "Compute helicity invariants (H_charge, H_mass, a_mu)."),
    "compute_helicity_from_fourier_block": (BLOCK_HELICITY, "Compute helicity invariants from a Fourier block."),
}


def test_topology_group_order(native):
    names = list(vars(native))
    start = names.index("FourierResult") + 1
    assert names[start : start + len(TOPOLOGY_GROUP)] == list(TOPOLOGY_GROUP)


@pytest.mark.parametrize("name", list(TOPOLOGY_GROUP))
def test_topology_group_doc_strings_and_argument_names(native, overloads, signature_arguments, name):
    arguments, doc = TOPOLOGY_GROUP[name]
    ((signature, text),) = overloads(getattr(native, name))
    assert text == doc
    assert signature_arguments(signature) == arguments


@pytest.mark.parametrize(
    ("name", "defaults"),
    [
        ("estimate_crossing_number", {"directions": "24", "seed": "12345"}),
        ("pd_from_curve", {"tries": "40", "seed": "12345", "min_angle_deg": "1.0", "depth_tol": "1e-06"}),
        ("compute_helicity_from_fourier_block",
         {"grid_size": "32", "spacing": "0.1", "interior_margin": "8", "nsamples": "1000"}),
        ("compute_biot_savart_velocity_grid", {}),
        ("compute_vorticity_grid", {}),
        ("extract_interior_field", {}),
        ("compute_helicity_invariants", {}),
    ],
)
def test_topology_group_defaults(native, overloads, signature_defaults, name, defaults):
    ((signature, _),) = overloads(getattr(native, name))
    assert signature_defaults(signature) == defaults
