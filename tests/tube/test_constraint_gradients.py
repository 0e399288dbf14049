"""Gradients of the tube's length and contact constraints over the vertex
coordinates, checked against identities every such gradient must satisfy and
against central differences of the quantities themselves."""

from __future__ import annotations

import math

import numpy as np
import pytest

INF = math.inf


def random_polygon(seed: int, n: int) -> np.ndarray:
    """A closed polygon around a circle of radius 2 with jitter: no degenerate corner."""
    rng = np.random.default_rng(seed)
    s = 2.0 * np.pi * np.arange(n) / n
    ring = np.stack([2.0 * np.cos(s), 2.0 * np.sin(s), np.zeros(n)], axis=1)
    return ring + rng.uniform(-0.4, 0.4, size=(n, 3))


POLYGONS = {f"n{n}-seed{seed}": random_polygon(seed, n) for seed, n in [(1, 5), (2, 8), (3, 13)]}


def blocks(flat) -> np.ndarray:
    return np.asarray(flat, dtype=float).reshape(-1, 3)


def central_difference(f, points: np.ndarray, h: float = 1e-6) -> np.ndarray:
    grad = np.zeros(points.size)
    for k in range(points.size):
        up, down = points.copy().ravel(), points.copy().ravel()
        up[k] += h
        down[k] -= h
        grad[k] = (f(up.reshape(-1, 3)) - f(down.reshape(-1, 3))) / (2.0 * h)
    return grad


def half_strut_distance(pair):
    """Half the distance of the strut's two points at its fixed parameters."""

    def f(p):
        n = len(p)
        x = p[pair.i] + pair.s * (p[(pair.i + 1) % n] - p[pair.i])
        y = p[pair.j] + pair.t * (p[(pair.j + 1) % n] - p[pair.j])
        return 0.5 * float(np.linalg.norm(x - y))

    return f


def make_pair(native, i, j, s, t):
    pair = native.SegmentPair()
    pair.i, pair.j, pair.s, pair.t = i, j, s, t
    return pair


def cases(native, points):
    """(name, gradient, value, function of the points) for every constraint of the polygon."""
    geometry = native.ResolvedTubeGeometry
    n = len(points)
    out = [("length", geometry.length_gradient_flat(points), geometry.length(points), geometry.length)]
    for i, j, s, t in [(0, 2, 0.3, 0.7), (1, n - 2, 0.9, 0.15)]:
        pair = make_pair(native, i, j, s, t)
        f = half_strut_distance(pair)
        out.append((f"strut{i}-{j}", geometry.strut_gradient_flat(points, pair), f(points), f))
    for v in range(n):
        kink = geometry.kink_at_vertex(points, v)
        for side in ("plus", "minus"):
            grad = getattr(geometry, f"kink_minrad_{side}_gradient_flat")(points, kink)
            f = lambda p, v=v, side=side: getattr(geometry.kink_at_vertex(p, v), f"minrad_{side}")
            out.append((f"kink{v}-{side}", grad, getattr(kink, f"minrad_{side}"), f))
    return out


@pytest.mark.parametrize("name", POLYGONS)
def test_gradients_obey_rigid_motion_and_scaling_identities(native, name):
    points = POLYGONS[name]
    for label, grad, value, _ in cases(native, points):
        g = blocks(grad)
        assert g.shape == points.shape, label
        # Translating every vertex leaves each quantity unchanged.
        np.testing.assert_allclose(g.sum(axis=0), 0.0, atol=1e-12, err_msg=label)
        # So does rotating it: the torque of the blocks vanishes.
        np.testing.assert_allclose(np.cross(points, g).sum(axis=0), 0.0, atol=1e-11, err_msg=label)
        # Each quantity is homogeneous of degree 1 in the points (Euler).
        assert float(np.sum(points * g)) == pytest.approx(value, rel=1e-12, abs=1e-12), label


@pytest.mark.parametrize("name", POLYGONS)
def test_gradients_match_central_differences(native, name):
    points = POLYGONS[name]
    for label, grad, _, f in cases(native, points):
        # Step 1e-6: rounding ~1e-16 / 1e-6 = 1e-10 on quantities of order
        # 1-10; the truncation h^2 f''' grows with a corner's sharpness, as
        # the gradient does (up to ~300 here), so the bound scales with it.
        scale = max(1.0, float(np.max(np.abs(grad))))
        np.testing.assert_allclose(grad, central_difference(f, points), atol=2e-8 * scale, err_msg=label)


@pytest.mark.parametrize("n", [3, 5, 8, 17])
def test_length_gradient_of_regular_polygon_points_radially_outward(native, n):
    s = 2.0 * np.pi * np.arange(n) / n
    points = np.stack([3.0 * np.cos(s), 3.0 * np.sin(s), np.full(n, 0.5)], axis=1)
    g = blocks(native.resolved_tube_length_gradient_flat(points))
    radial = points[:, :2] / np.linalg.norm(points[:, :2], axis=1, keepdims=True)
    expected = 2.0 * math.sin(math.pi / n) * radial
    np.testing.assert_allclose(g[:, :2], expected, atol=1e-14)
    np.testing.assert_allclose(g[:, 2], 0.0, atol=1e-14)


def test_length_gradient_skips_a_repeated_vertex(native):
    # Vertex 1 == vertex 2: the zero edge contributes no direction to either end.
    points = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]
    g = blocks(native.ResolvedTubeGeometry.length_gradient_flat(points))
    np.testing.assert_allclose(g[1], [1.0, 0.0, 0.0], atol=1e-15)
    np.testing.assert_allclose(g[2], [math.sqrt(0.5), -math.sqrt(0.5), 0.0], atol=1e-15)


# The floor is 1e-14 of the corner's scale (a power of two), as the analysis counts a zero edge: an absolute floor
# made every edge of a polygon of size 2^-48 a zero edge (all-zero gradient), and the squares of the norms
# overflowed from about 2^512 on.
@pytest.mark.parametrize("k", [0, -60, -900, 600], ids=lambda k: f"2^{k}")
@pytest.mark.parametrize(
    "edge, counted",
    [(1e-14, False), (math.nextafter(1e-14, 1.0), True)],
    ids=["edge-at-1e-14", "edge-one-ulp-longer"],
)
def test_length_gradient_counts_edges_longer_than_1e_14_of_the_corner(native, edge, counted, k):
    # Edge 0 runs along x, exactly `edge` long; the others are axis-parallel and of length 1 (scale 1).
    points = [[0.0, 0.0, 0.0], [edge, 0.0, 0.0], [edge, 1.0, 0.0], [0.0, 1.0, 0.0]]
    points = [[math.ldexp(c, k) for c in p] for p in points]
    g = blocks(native.ResolvedTubeGeometry.length_gradient_flat(points))
    along = 1.0 if counted else 0.0
    np.testing.assert_array_equal(g[:2], [[-along, -1.0, 0.0], [along, -1.0, 0.0]])


# An edge through a NaN or infinite point was left out as a zero-length edge is, and its neighbours' gradients
# came out finite: now the blocks of the point and of both neighbours are NaN, the others unchanged.
@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("vertex", [0, 3, 7], ids=["first", "inner", "last"])
def test_length_gradient_carries_a_non_finite_point(native, value, vertex):
    points = POLYGONS["n8-seed2"]
    clean = blocks(native.ResolvedTubeGeometry.length_gradient_flat(points))
    spoiled = [list(p) for p in points]
    spoiled[vertex][1] = value
    g = blocks(native.ResolvedTubeGeometry.length_gradient_flat(spoiled))
    touched = {(vertex - 1) % 8, vertex, (vertex + 1) % 8}
    for k in range(8):
        if k in touched:
            # An infinite coordinate leaves the other two of a unit vector 0: x / inf.
            assert np.isnan(g[k][1]), k
        else:
            np.testing.assert_array_equal(g[k], clean[k])


# The binormal is an area: it is measured against 1e-14 of the square of the corner's scale (a power of two), so the
# corner scaled by 2^k refuses the same offsets. An absolute floor refused every corner below size 1e-7, and the
# squares overflowed from about 2^256 on.
@pytest.mark.parametrize("k", [0, -60, -900, 600], ids=lambda k: f"2^{k}")
@pytest.mark.parametrize(
    "offset, refused",
    [(1e-14, True), (math.nextafter(1e-14, 1.0), False)],
    ids=["binormal-at-1e-14", "binormal-one-ulp-longer"],
)
def test_side_gradients_refuse_a_reversal_without_a_binormal(native, offset, refused, k):
    # At vertex 1 the curve turns back by exactly pi (cos rounds to -1), with
    # edges (1, 0, 0) in and (1, offset, 0) out: the turn's binormal has length
    # `offset`, and at 1e-14 or below it gives no plane to move in.
    geometry = native.ResolvedTubeGeometry
    points = np.ldexp([[1.0, 0.0, 0.0], [0.0, 0.0, 0.0], [1.0, offset, 0.0], [3.0, 3.0, 3.0]], k).tolist()
    kink = geometry.kink_at_vertex(points, 1)
    assert kink.turning_angle == math.pi
    for side in ("plus", "minus"):
        g = blocks(getattr(geometry, f"kink_minrad_{side}_gradient_flat")(points, kink))
        # Otherwise d minrad / d theta = |b| / (2 cos(pi) - 2) = -1/4 moves the
        # vertices across the turn.
        assert bool(np.abs(g).max() == 0.0) is refused
        if not refused:
            assert np.abs(g).max() == pytest.approx(0.25, rel=1e-12)


@pytest.mark.parametrize(
    "points, expected_len",
    [([], 0), ([[1.0, 2.0, 3.0]], 3), ([[INF, 0.0, 0.0]], 3), ([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]], 6)],
    # A lone point has no edge, not even one to itself (inf - inf would make
    # its direction NaN).
    ids=["empty", "one", "one-non-finite", "two"],
)
def test_short_polygons_give_zero_vectors(native, points, expected_len):
    geometry = native.ResolvedTubeGeometry
    kink, pair = native.KinkRecord(), make_pair(native, 0, 1, 0.5, 0.5)
    kink.turning_angle = 1.0
    results = [
        geometry.strut_gradient_flat(points, pair),
        geometry.kink_minrad_plus_gradient_flat(points, kink),
        geometry.kink_minrad_minus_gradient_flat(points, kink),
        geometry.kink_minrad_gradient_flat(points, kink),
    ]
    for result in results:
        assert result == [0.0] * expected_len
    if len(points) < 2:
        assert geometry.length_gradient_flat(points) == [0.0] * expected_len
    else:
        # Both edges of a two-point polygon pull the ends together.
        assert geometry.length_gradient_flat(points) == [-2.0, 0.0, 0.0, 2.0, 0.0, 0.0]


def test_strut_gradient_clamps_parameters_and_vanishes_on_contact(native):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n8-seed2"]
    clamped = geometry.strut_gradient_flat(points, make_pair(native, 1, 5, 0.0, 1.0))
    assert geometry.strut_gradient_flat(points, make_pair(native, 1, 5, -3.0, 7.0)) == clamped
    # The same point of edge 1 on both sides: no direction to move apart.
    assert geometry.strut_gradient_flat(points, make_pair(native, 1, 1, 0.4, 0.4)) == [0.0] * 24
    # Of degree 0 in the points, also where the distance is no longer above an absolute 1e-14 or its square
    # leaves the double range.
    for k in (-60, -900, 600, 900):
        assert geometry.strut_gradient_flat(np.ldexp(points, k), make_pair(native, 1, 5, 0.0, 1.0)) == clamped, k


# A corner whose minus side is the shorter, so that the side choice is the same at every size (see below for one
# whose plus side is). Its radii are lengths; the gradients of a radius over the coordinates are of degree 0.
SCALED_CORNER = [[-0.375, -0.75, 0.25], [0.0, 0.0, 0.0], [1.0, 0.0, 0.0]]
CORNER_RADII = {
    "plus": (lambda g, points, kink: g.kink_minrad_plus_gradient_flat(points, kink), "minrad_plus"),
    "minus": (lambda g, points, kink: g.kink_minrad_minus_gradient_flat(points, kink), "minrad_minus"),
    "shorter": (lambda g, points, kink: g.kink_minrad_gradient_flat(points, kink, True, 1e-6), "minrad"),
}


def scaled_kink(native, points, k):
    """The corner's kink record at size 1 with its radii scaled by 2^k, as kink_at_vertex gives it at that size."""
    kink = native.ResolvedTubeGeometry.kink_at_vertex(points, 1)
    kink.minrad, kink.minrad_minus, kink.minrad_plus = (math.ldexp(r, k) for r in (
        kink.minrad, kink.minrad_minus, kink.minrad_plus))
    return kink


def test_scaled_corner_gradients_match_differences_at_size_1(native):
    # The independent truth the sizes below are held to: central differences of the radius itself, whose error
    # (h^2 times the third derivative, with h = 1e-6 on a corner of size 1) is far below 1e-6.
    geometry = native.ResolvedTubeGeometry
    points = np.asarray(SCALED_CORNER)
    kink = geometry.kink_at_vertex(SCALED_CORNER, 1)
    assert kink.minrad == kink.minrad_minus < kink.minrad_plus
    for name, (gradient, radius) in CORNER_RADII.items():
        difference = central_difference(lambda p: getattr(geometry.kink_at_vertex(p.tolist(), 1), radius), points)
        np.testing.assert_allclose(gradient(geometry, SCALED_CORNER, kink), difference, rtol=0, atol=1e-6,
                                   err_msg=name)


# The analytic gradient brings the corner to its own scale by a power of two before it tests its edges (against
# 1e-14 of that scale) and its binormal (1e-14 of its square) and takes its norms: absolute floors read every corner
# below about 1e-7 as degenerate, and the squares overflowed from about 2^256 on. kink_minrad_gradient_flat then took
# differences with a step that was no longer small beside the corner, or returned the infinite squares' zeros: off
# by 1.0 to 1.5 on the sweep's hexagon. The edges are divided by the corner's scale 2^k as a product by 2^-k while that
# is a double, by ldexp below 2^-1023 (2^-1023, 2^-1024: either side of the switch; the corner's few bits keep its
# subnormal coordinates exact down to 2^-1062).
@pytest.mark.parametrize("k", [0, -60, -900, 600, -1023, -1024, -1062], ids=lambda k: f"2^{k}")
@pytest.mark.parametrize("name", CORNER_RADII)
def test_kink_gradients_of_a_scaled_corner_are_those_of_size_1(native, name, k):
    geometry = native.ResolvedTubeGeometry
    gradient, _ = CORNER_RADII[name]
    plain = gradient(geometry, SCALED_CORNER, scaled_kink(native, SCALED_CORNER, 0))
    points = np.ldexp(SCALED_CORNER, k).tolist()
    if name == "shorter":
        scaled = geometry.kink_minrad_gradient_flat(points, scaled_kink(native, SCALED_CORNER, k), True,
                                                    math.ldexp(1e-6, k))
    else:
        scaled = gradient(geometry, points, scaled_kink(native, SCALED_CORNER, k))
    assert scaled == plain
    # The scaled record is the one the analysis gives at that size.
    analysed, kink = geometry.kink_at_vertex(points, 1), scaled_kink(native, SCALED_CORNER, k)
    assert (analysed.minrad, analysed.minrad_minus, analysed.minrad_plus, analysed.turning_angle) == (
        kink.minrad, kink.minrad_minus, kink.minrad_plus, kink.turning_angle)


# The side choice counts the two radii as tied within 1e-12 max(|minrad|, 1), a band that is absolute below a radius
# of 1 and is kept as the library fixes it: a corner whose plus side is the shorter takes the plus side's gradient
# while its radii differ by more than 1e-12, and the minus side's below that size (here 0.099 of the radius: from
# about size 1e-11 down).
@pytest.mark.parametrize("k", [0, -30, -36, -37, -60], ids=lambda k: f"2^{k}")
def test_kink_side_choice_band_is_absolute_below_a_radius_of_1(native, k):
    geometry = native.ResolvedTubeGeometry
    mirrored = SCALED_CORNER[::-1]
    points = np.ldexp(mirrored, k).tolist()
    kink = geometry.kink_at_vertex(points, 1)
    assert kink.minrad == kink.minrad_plus < kink.minrad_minus
    tied = kink.minrad_plus + 1e-12 * max(abs(kink.minrad), 1.0) >= kink.minrad_minus
    side = "minus" if tied else "plus"
    assert tied is (k <= -37)
    chosen = geometry.kink_minrad_gradient_flat(points, kink, True, math.ldexp(1e-6, k))
    assert chosen == getattr(geometry, f"kink_minrad_{side}_gradient_flat")(points, kink)


# --- side choice and difference fallback ------------------------------------


def transcribed_difference_gradient(native, points, kink, step):
    """The difference rule written out with the registered kink analysis on
    whole-polygon copies."""
    geometry = native.ResolvedTubeGeometry
    points = [list(map(float, p)) for p in points]
    n = len(points)
    h0 = step if step > 0 else 1e-6
    cur = kink.vertex % n
    grad = [0.0] * (3 * n)
    for v in [(cur - 1) % n, cur, (cur + 1) % n]:
        for axis in range(3):
            x = points[v][axis]
            h = h0 * max(abs(x), 1.0)
            values = []
            for sign in (1.0, -1.0):
                copy = [p[:] for p in points]
                copy[v][axis] = x + sign * h
                values.append(geometry.kink_at_vertex(copy, kink.vertex).minrad)
            f_plus, f_minus = values
            if math.isfinite(f_plus) and math.isfinite(f_minus):
                entry = (f_plus - f_minus) / (2.0 * h)
            elif math.isfinite(f_plus):
                entry = (f_plus - kink.minrad) / h
            elif math.isfinite(f_minus):
                entry = (kink.minrad - f_minus) / h
            else:
                entry = 0.0
            grad[3 * v + axis] = entry
    return grad


def test_kink_side_choice_sends_ties_and_near_ties_to_the_minus_side(native):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n8-seed2"]
    kink = geometry.kink_at_vertex(points, 3)
    minus = geometry.kink_minrad_minus_gradient_flat(points, kink)
    plus = geometry.kink_minrad_plus_gradient_flat(points, kink)
    assert minus != plus
    base = kink.minrad_minus
    for plus_radius, side in [
        (base, minus),
        (base - 0.5e-12, minus),
        (base - 1e-9, plus),
        (base + 1.0, minus),
    ]:
        kink.minrad_plus = plus_radius
        kink.minrad = min(plus_radius, base)
        assert geometry.kink_minrad_gradient_flat(points, kink) == side
    # Exactly at the margin still counts as a tie.
    kink.minrad_plus = kink.minrad = 0.25
    kink.minrad_minus = 0.25 + 1e-12
    assert geometry.kink_minrad_gradient_flat(points, kink) == minus
    kink.minrad_minus = math.nextafter(0.25 + 1e-12, 1.0)
    assert geometry.kink_minrad_gradient_flat(points, kink) == plus


@pytest.mark.parametrize("angle", [0.0, INF], ids=["zero", "infinite"])
def test_degenerate_angle_falls_back_to_differences(native, angle):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n5-seed1"]
    kink = geometry.kink_at_vertex(points, 2)
    kink.turning_angle = angle
    zero = [0.0] * (3 * len(points))
    assert geometry.kink_minrad_plus_gradient_flat(points, kink) == zero
    assert geometry.kink_minrad_minus_gradient_flat(points, kink) == zero
    got = geometry.kink_minrad_gradient_flat(points, kink, use_analytic=True)
    assert got == transcribed_difference_gradient(native, points, kink, 1e-6)
    assert got != zero


# Corner at vertex 1 of each polygon, chosen so the difference rule meets
# each of its branches. The straight and repeated corners have no finite
# radius themselves; their records are given one kept from before the corner
# straightened (STALE_MINRAD), as only a finite radius has a gradient.
STALE_MINRAD = 0.5
NO_FINITE_RADIUS = "kink_minrad_gradient_flat requires a kink with a finite minrad."
DIFFERENCE_POLYGONS = {
    # Far from the origin: the step scales with the coordinate (1e-3 at 1000).
    "large-coordinates": [[1000.0, 0.0, 0.0], [1001.0, 0.5, 2.0], [1000.5, 2.0, -1.0], [999.0, 1.0, 0.5]],
    # Straight corner: moving along the line keeps it straight (both radii
    # infinite, entry 0); moving across bends it.
    "straight": [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [2.0, 0.0, 0.0], [1.0, 2.0, 0.0]],
    # Vertex 1 lies 1e-6 off the line: lowering its y by the step makes the
    # corner exactly straight, so that entry is one-sided.
    "one-sided": [[0.0, 0.0, 0.0], [1.0, 1e-6, 0.0], [2.0, 0.0, 0.0], [1.0, 2.0, 0.0]],
    # A repeated vertex next to the corner: zero analytic gradient.
    "repeated": [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.5]],
}


@pytest.mark.parametrize("name", DIFFERENCE_POLYGONS)
@pytest.mark.parametrize("step", [1e-6, 0.0, -1.0, 1e-4], ids=["1e-6", "zero", "negative", "1e-4"])
def test_difference_rule_bit_for_bit(native, name, step):
    geometry = native.ResolvedTubeGeometry
    points = DIFFERENCE_POLYGONS[name]
    kink = geometry.kink_at_vertex(points, 1)
    if name in ("straight", "repeated"):
        kink.minrad = STALE_MINRAD
    got = geometry.kink_minrad_gradient_flat(points, kink, use_analytic=False, finite_difference_step=step)
    assert got == transcribed_difference_gradient(native, points, kink, step)


def test_difference_rule_meets_its_branches(native):
    geometry = native.ResolvedTubeGeometry
    straight = DIFFERENCE_POLYGONS["straight"]
    kink = geometry.kink_at_vertex(straight, 1)
    kink.minrad = STALE_MINRAD
    g = geometry.kink_minrad_gradient_flat(straight, kink, False)
    assert g[3] == 0.0  # along the line: both sides straight
    one_sided = DIFFERENCE_POLYGONS["one-sided"]
    kink = geometry.kink_at_vertex(one_sided, 1)
    up = one_sided[1][:]
    up[1] += 1e-6
    expected = (geometry.kink_at_vertex([one_sided[0], up, *one_sided[2:]], 1).minrad - kink.minrad) / 1e-6
    assert geometry.kink_minrad_gradient_flat(one_sided, kink, False)[4] == expected


def test_analytic_kink_gradient_is_used_when_it_does_not_vanish(native):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n13-seed3"]
    kink = geometry.kink_at_vertex(points, 4)
    analytic = geometry.kink_minrad_gradient_flat(points, kink, True, 1e-6)
    side = "minus" if kink.minrad_plus + 1e-12 * max(abs(kink.minrad), 1.0) >= kink.minrad_minus else "plus"
    assert analytic == getattr(geometry, f"kink_minrad_{side}_gradient_flat")(points, kink)
    differences = geometry.kink_minrad_gradient_flat(points, kink, False, 1e-6)
    np.testing.assert_allclose(analytic, differences, atol=1e-7)


# Corners whose kink has no finite radius, (polygon, vertex). At vertex 1 of
# the first, differences against the infinite radius would give entries of
# +-inf.
INFINITE_RADIUS_CORNERS = {
    "repeated-along-an-axis": ([[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0],
                                [0.0, 1.0, 0.0]], 1),
    "repeated": (DIFFERENCE_POLYGONS["repeated"], 1),
    "straight": (DIFFERENCE_POLYGONS["straight"], 1),
}


@pytest.mark.parametrize("use_analytic", [True, False], ids=["analytic", "differences"])
@pytest.mark.parametrize("name", INFINITE_RADIUS_CORNERS)
def test_a_kink_without_a_finite_radius_has_no_gradient(native, name, use_analytic, raises_exactly):
    geometry = native.ResolvedTubeGeometry
    points, vertex = INFINITE_RADIUS_CORNERS[name]
    kink = geometry.kink_at_vertex(points, vertex)
    assert kink.minrad == INF
    with raises_exactly(ValueError, NO_FINITE_RADIUS):
        geometry.kink_minrad_gradient_flat(points, kink, use_analytic)


@pytest.mark.parametrize("minrad", [INF, -INF, math.nan], ids=["inf", "-inf", "nan"])
def test_a_record_without_a_finite_radius_has_no_gradient_on_any_polygon(native, minrad, raises_exactly):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n5-seed1"]
    kink = geometry.kink_at_vertex(points, 2)
    assert all(map(math.isfinite, geometry.kink_minrad_gradient_flat(points, kink)))
    kink.minrad = minrad
    with raises_exactly(ValueError, NO_FINITE_RADIUS):
        geometry.kink_minrad_gradient_flat(points, kink)
    # Fewer than three points have no corner: the zero vector, as before.
    assert geometry.kink_minrad_gradient_flat(points[:2], kink) == [0.0] * 6


KINK_GRADIENTS = {
    "plus": lambda g, points, kink: g.kink_minrad_plus_gradient_flat(points, kink),
    "minus": lambda g, points, kink: g.kink_minrad_minus_gradient_flat(points, kink),
    "analytic": lambda g, points, kink: g.kink_minrad_gradient_flat(points, kink, True),
    "differences": lambda g, points, kink: g.kink_minrad_gradient_flat(points, kink, False),
}


# The analytic sides read a corner with a NaN or infinite point as degenerate and gave zeros, and so did the
# differences: the corner's three blocks are NaN now. A point off the corner is not read.
@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("name", KINK_GRADIENTS)
def test_kink_gradients_carry_a_non_finite_corner_point(native, name, value):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n8-seed2"]
    kink = geometry.kink_at_vertex(points, 0)
    gradient = KINK_GRADIENTS[name]
    clean = gradient(geometry, points, kink)
    for spoiled_vertex, spoils_the_corner in [(7, True), (0, True), (1, True), (4, False)]:
        spoiled = [list(p) for p in points]
        spoiled[spoiled_vertex][2] = value
        g = blocks(gradient(geometry, spoiled, kink))
        if not spoils_the_corner:
            assert g.ravel().tolist() == clean
            continue
        assert np.isnan(g[[7, 0, 1]]).all()
        assert (g[2:7] == 0.0).all()


# The side choice compares the two radii; a NaN one sent it to the plus side whatever the other held. A NaN step
# failed "> 0" and was read as the default step; an infinite one moved the corner to infinity.
@pytest.mark.parametrize(
    "field, value, use_analytic, message",
    [
        ("minrad_minus", math.nan, True, "kink_minrad_gradient_flat requires a kink whose minrad_minus and "
                                         "minrad_plus are not NaN."),
        ("minrad_plus", math.nan, True, "kink_minrad_gradient_flat requires a kink whose minrad_minus and "
                                        "minrad_plus are not NaN."),
        ("finite_difference_step", math.nan, True, "finite_difference_step must not be NaN or +inf."),
        ("finite_difference_step", math.inf, False, "finite_difference_step must not be NaN or +inf."),
    ],
    ids=["nan-minus", "nan-plus", "nan-step", "inf-step"],
)
def test_kink_gradient_refuses_what_it_cannot_read(native, field, value, use_analytic, message, raises_exactly):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n5-seed1"]
    kink = geometry.kink_at_vertex(points, 2)
    step = 1e-6
    if field == "finite_difference_step":
        step = value
    else:
        setattr(kink, field, value)
    with raises_exactly(ValueError, message):
        geometry.kink_minrad_gradient_flat(points, kink, use_analytic, step)


def test_kink_gradient_reads_the_radii_and_the_step_only_where_it_uses_them(native):
    geometry = native.ResolvedTubeGeometry
    points = POLYGONS["n5-seed1"]
    kink = geometry.kink_at_vertex(points, 2)
    differences = geometry.kink_minrad_gradient_flat(points, kink, False)
    # -inf is a step <= 0: the default 1e-6.
    assert geometry.kink_minrad_gradient_flat(points, kink, False, -math.inf) == differences
    kink.minrad_minus = kink.minrad_plus = math.nan
    assert geometry.kink_minrad_gradient_flat(points, kink, False) == differences
