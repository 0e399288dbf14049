"""Point dipoles and current-carrying polylines on grids (mu0 = 1).

Checked against closed forms of magnetostatics: the finite straight wire, the
circular loop on its axis, the far field of a small loop, and the curl of the
vector potential. The bit-for-bit agreement of the blocked kernels with plain
loops is a native test (tests/native/test_field_kernels.cpp).
"""

from __future__ import annotations

import math

import mpmath
import numpy as np
import pytest

from tolvane import _native

FOUR_PI = 4.0 * math.pi


def straight_wire(half_length: float, segments: int) -> np.ndarray:
    z = np.linspace(-half_length, half_length, segments + 1)
    return np.column_stack((np.zeros_like(z), np.zeros_like(z), z))


def circular_loop(radius: float, segments: int, centre=(0.0, 0.0, 0.0)) -> np.ndarray:
    """Counter-clockwise about +z, the first point repeated at the end (a wire is open)."""
    t = 2.0 * math.pi * np.arange(segments + 1) / segments
    t[-1] = 0.0
    return np.column_stack((radius * np.cos(t), radius * np.sin(t), np.zeros_like(t))) + np.asarray(centre)


def wire_field(points: np.ndarray, wire: np.ndarray, current: float = 1.0) -> np.ndarray:
    bx, by, bz = _native.biot_savart_wire_grid(points[:, 0], points[:, 1], points[:, 2], wire, current)
    return np.column_stack((bx, by, bz))


def potential(points: np.ndarray, wire: np.ndarray, current: float = 1.0) -> np.ndarray:
    return np.column_stack(_native.biot_savart_vector_potential_grid(wire, points, current))


def dipole_closed_form(r: np.ndarray, m: np.ndarray) -> np.ndarray:
    """(3 (m·r) r / |r|^5 − m / |r|^3) / 4π, a different arrangement of the same law."""
    d = np.linalg.norm(r, axis=-1, keepdims=True)
    return (3.0 * np.sum(m * r, axis=-1, keepdims=True) * r / d**5 - m / d**3) / FOUR_PI


# ---- the point dipole --------------------------------------------------------


@pytest.mark.parametrize(
    "r, m, expected",
    [
        ((1.0, 0.0, 0.0), (0.0, 0.0, 1.0), (0.0, 0.0, -1.0 / FOUR_PI)),
        ((2.0, 0.0, 0.0), (1.0, 0.0, 0.0), (1.0 / (16.0 * math.pi), 0.0, 0.0)),
        ((9e-13, 0.0, 0.0), (1.0, 2.0, 3.0), (0.0, 0.0, 0.0)),
        ((1e-12, 0.0, 0.0), (1.0, 0.0, 0.0), (2e36 / FOUR_PI, 0.0, 0.0)),
        ((0.0, 0.0, 0.0), (1.0, 2.0, 3.0), (0.0, 0.0, 0.0)),
    ],
    ids=["equatorial", "axial", "below-1e-12", "at-1e-12", "at-dipole"],
)
def test_dipole_field_values(r, m, expected):
    # Powers of two apart from 1/(4π) are exact; at 1e-12 (which is not below
    # the limit) a few roundings of 1/d³ remain.
    got = _native.dipole_field_at_point(list(r), list(m))
    assert got == pytest.approx(list(expected), rel=1e-14, abs=0.0)


def test_dipole_field_matches_closed_form():
    rng = np.random.default_rng(1)
    r = rng.uniform(-3.0, 3.0, (200, 3))
    m = rng.uniform(-1.0, 1.0, (200, 3))
    got = np.array([_native.dipole_field_at_point(a, b) for a, b in zip(r, m)])
    # A handful of roundings in either arrangement of the formula.
    np.testing.assert_allclose(got, dipole_closed_form(r, m), rtol=1e-13, atol=1e-15)


@pytest.mark.parametrize("bad", [[1.0, 2.0], [1.0, 2.0, 3.0, 4.0], "abc"], ids=["two", "four", "text"])
def test_dipole_field_wants_three_numbers(bad):
    with pytest.raises(TypeError):
        _native.dipole_field_at_point(bad, [0.0, 0.0, 1.0])


def test_dipole_grid_superposes_and_skips_the_singular_pair():
    positions = np.array([[0.0, 0.0, 0.0], [1.0, -2.0, 0.5], [0.3, 0.4, -1.0]])
    moments = np.array([[0.0, 0.0, 1.0], [1.0, 0.0, 0.0], [0.2, -0.7, 0.1]])
    # The second grid point sits on the second dipole, which adds nothing there.
    grid = np.array([[2.0, 1.0, -1.0], [1.0, -2.0, 0.5], [-3.0, 0.5, 2.0], [0.5, 0.5, 0.5]])
    got = np.column_stack(_native.dipole_ring_field_grid(grid[:, 0], grid[:, 1], grid[:, 2], positions, moments))
    expected = np.zeros_like(grid)
    for p, m in zip(positions, moments):
        r = grid - p
        far = np.linalg.norm(r, axis=1) > 1e-12
        expected[far] += dipole_closed_form(r[far], m)
    np.testing.assert_allclose(got, expected, rtol=1e-13, atol=1e-15)


# ---- wires: closed forms -----------------------------------------------------


@pytest.mark.parametrize("distance", [0.25, 1.0, 3.0])
def test_straight_wire_field_converges_to_closed_form_at_second_order(distance):
    half = 2.0
    exact = half / (2.0 * math.pi * distance * math.sqrt(distance**2 + half**2))
    point = np.array([[distance, 0.0, 0.0]])
    errors = []
    for segments in (200, 400):
        b = wire_field(point, straight_wire(half, segments))[0]
        assert b[0] == 0.0 and b[2] == 0.0
        assert b[1] > 0.0  # right-hand rule for current along +z
        errors.append(abs(b[1] - exact) / exact)
    # Midpoint rule: the error falls by 4 when the segments halve.
    assert errors[1] < 1e-3
    assert errors[0] / errors[1] == pytest.approx(4.0, rel=0.02)


@pytest.mark.parametrize("current", [1.0, -2.5])
@pytest.mark.parametrize("height", [0.0, 0.5, 2.0])
def test_circular_loop_axis_field(height, current):
    radius = 0.8
    b = wire_field(np.array([[0.0, 0.0, height]]), circular_loop(radius, 4096), current)[0]
    exact = current * radius**2 / (2.0 * (radius**2 + height**2) ** 1.5)
    # Polygon and midpoint rule: relative error O(1/n²) ≈ (2π/4096)² ≈ 2.4e-6.
    assert b[2] == pytest.approx(exact, rel=5e-6)
    assert abs(b[0]) < 1e-12 * abs(exact) and abs(b[1]) < 1e-12 * abs(exact)
    if height == 0.0:
        assert b[2] == pytest.approx(current / (2.0 * radius), rel=5e-6)


def test_small_loop_far_field_is_a_dipole():
    radius = 0.05
    centre = np.array([0.2, -0.1, 0.3])
    loop = circular_loop(radius, 1024, centre)
    moment = np.array([0.0, 0.0, math.pi * radius**2])
    rng = np.random.default_rng(4)
    directions = rng.normal(size=(12, 3))
    directions /= np.linalg.norm(directions, axis=1, keepdims=True)
    for distance in (20.0 * radius, 80.0 * radius):
        offsets = directions * distance
        b_loop = wire_field(centre + offsets, loop)
        b_dipole = np.array([_native.dipole_field_at_point(r, moment) for r in offsets])
        x, y, z = (centre + offsets).T
        b_grid = np.column_stack(
            _native.dipole_ring_field_grid(x, y, z, centre[None, :], moment[None, :])
        )
        # Only the rounding of (centre + offset) − centre separates the two.
        np.testing.assert_allclose(b_grid, b_dipole, rtol=0, atol=1e-13 * np.abs(b_dipole).max())
        # Corrections start at relative order (R/r)² (the next multipole).
        scale = np.linalg.norm(b_dipole, axis=1)
        deviation = np.linalg.norm(b_loop - b_dipole, axis=1) / scale
        assert deviation.max() < 2.0 * (radius / distance) ** 2


def test_straight_wire_vector_potential_closed_form():
    half, distance = 1.5, 0.7
    a = potential(np.array([[distance, 0.0, 0.0], [0.0, distance, 0.0]]), straight_wire(half, 1000), 2.0)
    # A_z = I/(4π) ∫ dz / sqrt(d² + z²) = I/(4π) · 2 asinh(L/d); midpoint rule O(h²).
    exact = 2.0 / FOUR_PI * 2.0 * math.asinh(half / distance)
    np.testing.assert_allclose(a[:, 2], exact, rtol=1e-6)
    assert np.all(a[:, :2] == 0.0)


def test_small_loop_vector_potential_is_a_dipoles():
    radius = 0.05
    loop = circular_loop(radius, 1024)
    moment = np.array([0.0, 0.0, math.pi * radius**2])
    rng = np.random.default_rng(8)
    r = rng.normal(size=(10, 3))
    r *= 40.0 * radius / np.linalg.norm(r, axis=1, keepdims=True)
    expected = np.cross(moment, r) / (FOUR_PI * np.linalg.norm(r, axis=1, keepdims=True) ** 3)
    deviation = np.linalg.norm(potential(r, loop) - expected, axis=1) / np.linalg.norm(expected, axis=1).max()
    assert deviation.max() < 2.0 * (1.0 / 40.0) ** 2


def test_curl_of_vector_potential_is_the_wire_field():
    # A trefoil-like open wire; the midpoint sums of A and B are exactly curl-related.
    s = np.linspace(0.0, 2.0 * math.pi, 301)[:-40]
    wire = np.column_stack((np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)))
    centres = np.array([[0.3, 0.2, 1.5], [3.5, -0.4, 0.2], [-1.0, 1.0, -1.0]])
    h = 1e-3
    steps = h * np.eye(3)
    for c in centres:
        plus = potential(c + steps, wire)
        minus = potential(c - steps, wire)
        grad = (plus - minus) / (2.0 * h)  # grad[a, b] = ∂A_b/∂x_a
        curl = np.array([grad[1, 2] - grad[2, 1], grad[2, 0] - grad[0, 2], grad[0, 1] - grad[1, 0]])
        b = wire_field(c[None, :], wire)[0]
        # Central differences: O(h²) truncation, and rounding of about 1e-16/h.
        np.testing.assert_allclose(curl, b, rtol=0, atol=1e-6 * np.abs(b).max())


# ---- degenerate inputs ---------------------------------------------------------


def test_two_point_wire_at_its_midpoint_and_one_point_wire_give_zero():
    wire = np.array([[0.0, 0.0, -1.0], [0.0, 0.0, 1.0]])
    origin = np.zeros(1)
    assert [float(v[0]) for v in _native.biot_savart_wire_grid(origin, origin, origin, wire)] == [0.0] * 3
    point = np.array([[1.0, 2.0, 3.0]])
    grid = np.array([[0.0, 0.0, 0.0], [4.0, 5.0, 6.0]])
    assert all(np.all(v == 0.0) for v in _native.biot_savart_wire_grid(grid[:, 0], grid[:, 1], grid[:, 2], point))
    assert all(np.all(v == 0.0) for v in _native.biot_savart_vector_potential_grid(point, grid))
    a = _native.biot_savart_vector_potential_grid(wire, np.zeros((1, 3)))
    assert [float(v[0]) for v in a] == [0.0] * 3


@pytest.mark.parametrize("current", [2.0, -0.5])
def test_one_segment_vector_potential_closed_form(current):
    # One segment from (0,0,-1) to (0,0,1) acts from its midpoint: A = I/(4π) · dl / |g|.
    grid = np.array([[0.5, 0.0, 0.0], [0.0, -3.0, 4.0]])
    a = potential(grid, np.array([[0.0, 0.0, -1.0], [0.0, 0.0, 1.0]]), current)
    np.testing.assert_allclose(a[:, 2], current / FOUR_PI * 2.0 / np.array([0.5, 5.0]), rtol=1e-15)
    assert np.all(a[:, :2] == 0.0)


def test_vector_potential_without_segments_adds_nothing_even_for_a_nan_current():
    # No segment, no term: not even NaN · 0.
    out = _native.biot_savart_vector_potential_grid(np.ones((1, 3)), np.zeros((3, 3)), np.nan)
    assert all(np.all(a == 0.0) for a in out)


def test_nan_grid_point_propagates():
    x = np.array([np.nan, 1.0])
    bx, by, bz = _native.biot_savart_wire_grid(x, np.zeros(2), np.zeros(2), straight_wire(1.0, 4))
    assert np.isnan(by[0]) and np.isfinite(by[1])


# ---- past the double range of the plain terms ---------------------------------------


def mp_field_and_potential(points, wire, current=1.0):
    """The wire's field and vector potential at the points to 40 digits, from its midpoints and segment vectors as
    doubles give them (no pair here lies within 1e-12)."""
    with mpmath.workdps(40):
        w = [[mpmath.mpf(float(c)) for c in p] for p in wire]
        out = []
        for g in points:
            g = [mpmath.mpf(float(c)) for c in g]
            b, a = [mpmath.mpf(0)] * 3, [mpmath.mpf(0)] * 3
            for p, q in zip(w[:-1], w[1:]):
                dl = [y - x for x, y in zip(p, q)]
                r = [gc - (x + y) / 2 for gc, x, y in zip(g, p, q)]
                d = mpmath.sqrt(sum(c * c for c in r))
                cross = [dl[1] * r[2] - dl[2] * r[1], dl[2] * r[0] - dl[0] * r[2], dl[0] * r[1] - dl[1] * r[0]]
                b = [s + c / d**3 for s, c in zip(b, cross)]
                a = [s + c / d for s, c in zip(a, dl)]
            k = current / (4 * mpmath.pi)
            out.append(([float(k * c) for c in b], [float(k * c) for c in a]))
    return np.array([o[0] for o in out]), np.array([o[1] for o in out])


ARC = circular_loop(1.0, 12)[:8]  # open, so that its segments do not sum to zero
NEAR = np.array([[0.3, -0.2, 0.5], [2.0, 1.0, -1.0], [0.1, 0.05, 0.25]])


def test_a_far_grid_point_leaves_the_other_points_their_bits():
    # Measured pair by pair in frames of their own: a grid point at 1e300 gets its field (1e-600, which is 0) and
    # potential (2.2e-301), and the others keep the kernels' bits; one frame for the whole grid brought the other
    # pairs below the double range.
    far = np.vstack((NEAR[:1], [[1e300, -3e299, 2e299]], NEAR[1:]))
    b, a = wire_field(far, ARC, 0.75), potential(far, ARC, 0.75)
    assert np.array_equal(np.delete(b, 1, axis=0), wire_field(NEAR, ARC, 0.75))
    assert np.array_equal(np.delete(a, 1, axis=0), potential(NEAR, ARC, 0.75))
    _, expected = mp_field_and_potential(far[1:2], ARC, 0.75)
    np.testing.assert_allclose(a[1], expected[0], rtol=1e-14, atol=0.0)
    assert np.all(b[1] == 0.0)


def test_a_far_wire_vertex_is_measured_where_it_lies():
    # The two segments at a vertex at 1e300 add 4e-300 to the field at points of size 1 (it was NaN: |R|^3 and
    # |dl x R| overflowed) and 2 to the potential (it was 0: |R|^2 overflowed and 1/|R| was 0).
    wire = ARC.copy()
    wire[4] = [1e300, 2e299, -1e299]
    b_expected, a_expected = mp_field_and_potential(NEAR, wire, -1.5)
    np.testing.assert_allclose(wire_field(NEAR, wire, -1.5), b_expected, rtol=1e-13, atol=0.0)
    np.testing.assert_allclose(potential(NEAR, wire, -1.5), a_expected, rtol=1e-13, atol=0.0)


@pytest.mark.parametrize("length, distance", [(2.0**400, 1e-11), (2.0**800, 2.0**299)],
                         ids=["2^400 at 1e-11", "2^800 at 2^299"])
def test_a_huge_segment_acts_on_points_near_its_midpoint(length, distance):
    # dl x R / |R|^3 and dl / |R| of one segment at a point beside its midpoint; the pair is formed in frames of its
    # own (dl x R of 2^1099 overflowed). The singular distance is the kernels' own length at every size: a point
    # 1e-13 from the midpoint gets nothing.
    wire = np.array([[-length / 2, 0.0, 0.0], [length / 2, 0.0, 0.0]])
    at = np.array([[0.0, distance, 0.0]])
    assert wire_field(at, wire)[0, 2] == pytest.approx(length / distance**2 / FOUR_PI, rel=1e-15)
    assert potential(at, wire)[0, 0] == pytest.approx(length / distance / FOUR_PI, rel=1e-15)
    near = np.array([[0.0, 1e-13, 0.0]])
    assert np.all(wire_field(near, wire) == 0.0) and np.all(potential(near, wire) == 0.0)


@pytest.mark.parametrize("k", [301, 600, 900], ids=lambda k: f"2^{k}")
def test_past_the_plain_range_the_field_scales_to_the_bit(k):
    # The field goes as 1/size and the potential keeps its value; the wire and grid together beyond 2^301 are
    # summed pair by pair. The sweep's rows hold the same at 2^600 and 2^900 for its own arguments.
    grid = np.vstack((NEAR, ARC[:3] + 0.125))
    b, a = wire_field(grid, ARC, 0.75), potential(grid, ARC, 0.75)
    assert np.array_equal(wire_field(np.ldexp(grid, k), np.ldexp(ARC, k), 0.75), np.ldexp(b, -k))
    assert np.array_equal(potential(np.ldexp(grid, k), np.ldexp(ARC, k), 0.75), a)


@pytest.mark.parametrize(
    "polyline_rows, grid_rows",
    [(5, 0), (0, 4), (1, 4)],
    ids=["empty-grid", "empty-polyline", "one-point-polyline"],
)
def test_vector_potential_degenerate_sizes(polyline_rows, grid_rows):
    polyline = np.arange(3.0 * polyline_rows).reshape(polyline_rows, 3)
    grid = np.arange(3.0 * grid_rows).reshape(grid_rows, 3) + 0.5
    out = _native.biot_savart_vector_potential_grid(polyline, grid)
    assert len(out) == 3
    for a in out:
        assert a.dtype == np.float64 and a.shape == (grid_rows,) and np.all(a == 0.0)


# ---- shapes and layout -----------------------------------------------------------


@pytest.mark.parametrize(
    "shape", [(), (7,), (3, 4), (2, 3, 4), (0, 5)], ids=["rank0", "rank1", "rank2", "rank3", "empty"]
)
def test_grid_outputs_have_x_shape_in_c_order(shape):
    rng = np.random.default_rng(2)
    x, y, z = (rng.uniform(-2.0, 2.0, shape) for _ in range(3))
    wire = straight_wire(1.0, 8)
    positions = np.array([[0.1, 0.2, 0.3], [-0.5, 0.0, 0.4]])
    moments = np.array([[0.0, 1.0, 0.0], [0.3, 0.0, -1.0]])
    flat_points = np.column_stack((x.ravel(), y.ravel(), z.ravel()))
    for got, flat in (
        (_native.biot_savart_wire_grid(x, y, z, wire), wire_field(flat_points, wire)),
        (
            _native.dipole_ring_field_grid(x, y, z, positions, moments),
            np.column_stack(_native.dipole_ring_field_grid(*flat_points.T, positions, moments)),
        ),
    ):
        assert isinstance(got, tuple) and len(got) == 3
        for component, values in zip(got, flat.T):
            assert component.dtype == np.float64 and component.shape == shape
            np.testing.assert_array_equal(component.ravel(), values)


def test_grid_accepts_strided_and_integer_arrays():
    base = np.arange(24, dtype=np.int32).reshape(4, 6) - 10
    x, y, z = base.T, (base * 2).T, np.asfortranarray((base - 3).T)  # non-C layouts, integer type
    wire = np.array([[0, 0, -1], [0, 0, 1], [1, 1, 1]])  # integer wire
    got = _native.biot_savart_wire_grid(x, y, z, wire, current=3.0)
    expected = wire_field(
        np.column_stack((x.ravel(), y.ravel(), z.ravel())).astype(np.float64), wire.astype(np.float64), 3.0
    )
    for component, values in zip(got, expected.T):
        assert component.shape == x.shape
        np.testing.assert_array_equal(component.ravel(), values)


G23 = np.zeros((2, 3))
G32 = np.zeros((3, 2))
G6 = np.zeros(6)
ROW = np.zeros((1, 3))
WIRE = np.array([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]])
TEXT = np.array([["x", "y", "z"]])
WIRE_GRID = "biot_savart_wire_grid"
DIPOLES = "dipole_ring_field_grid"
POTENTIAL = "biot_savart_vector_potential_grid"
SAME_SHAPE = "X, Y, Z must have identical shapes"
SAME_RANK = "X, Y, Z must share the same number of dimensions"
NOT_REAL = "expected an array of real numbers, got"


def error_case(name, args, message, case_id):
    return pytest.param(name, args, message, id=case_id)


@pytest.mark.parametrize(
    "name, args, message",
    [
        error_case(WIRE_GRID, (G23, G23, G32, WIRE), SAME_SHAPE, "wire-z-shape"),
        error_case(WIRE_GRID, (G23, G32, G23, WIRE), SAME_SHAPE, "wire-y-shape"),
        error_case(WIRE_GRID, (G6, G23, G23, WIRE), SAME_RANK, "wire-x-rank"),
        error_case(WIRE_GRID, (G23, G23, G6, WIRE), SAME_RANK, "wire-z-rank"),
        error_case(WIRE_GRID, (G6, G6, G23, np.zeros(3)), SAME_RANK, "grid-checked-before-wire"),
        error_case(WIRE_GRID, (G6, G6, G6, np.zeros((0, 3))), "wire_points must have at least 1 row", "wire-no-rows"),
        error_case(WIRE_GRID, (G6, G6, G6, np.zeros((5, 2))), "wire_points must have shape [N,3]", "wire-columns"),
        error_case(DIPOLES, (G23, G23, G32, ROW, ROW), SAME_SHAPE, "dipole-z-shape"),
        error_case(DIPOLES, (G6, G23, G23, ROW, ROW), SAME_RANK, "dipole-x-rank"),
        error_case(
            DIPOLES, (G6, G6, G6, np.zeros((0, 3)), ROW), "positions must have at least 1 row", "positions-no-rows"
        ),
        error_case(DIPOLES, (G6, G6, G6, np.zeros(4), ROW), "positions must have shape [N,3]", "positions-rank1"),
        error_case(DIPOLES, (G6, G6, G6, np.zeros(4), G6), "positions must have shape [N,3]", "positions-first"),
        error_case(DIPOLES, (G6, G6, G6, ROW, np.zeros((1, 4))), "moments must have shape [N,3]", "moments-columns"),
        error_case(DIPOLES, (G6, G6, G6, ROW, np.zeros((0, 3))), "moments must have at least 1 row", "moments-no-rows"),
        error_case(
            DIPOLES,
            (G6, G6, G6, np.zeros((3, 3)), np.zeros((2, 3))),
            "positions and moments must have the same number of rows",
            "row-counts",
        ),
        error_case(POTENTIAL, (np.zeros((5, 2)), np.zeros(4)), "polyline must have shape [N,3]", "polyline-first"),
        error_case(POTENTIAL, (np.zeros(3), ROW), "polyline must have shape [N,3]", "polyline-rank1"),
        error_case(POTENTIAL, (WIRE, np.zeros((4, 2))), "grid must have shape [M,3]", "grid-columns"),
        error_case(POTENTIAL, (WIRE, np.zeros((1, 1, 3))), "grid must have shape [M,3]", "grid-rank3"),
    ],
)
def test_argument_errors(name, args, message):
    with pytest.raises(ValueError) as info:
        getattr(_native, name)(*args)
    assert str(info.value) == message


# Refused naming the function, the argument, and what was found where.
@pytest.mark.parametrize(
    "name, args, message",
    [
        pytest.param(WIRE_GRID, (np.array(["a"]), G6[:1], G6[:1], WIRE),
                     f"{WIRE_GRID}(): X: {NOT_REAL} an array of <U1 of shape (1,)", id="x-not-numeric"),
        pytest.param(WIRE_GRID, (G6 + 1j, G6, G6, WIRE),
                     f"{WIRE_GRID}(): X: {NOT_REAL} an array of complex128 of shape (6,)", id="x-complex"),
        pytest.param(WIRE_GRID, (G6, G6, np.ma.masked_less(G6, 1.0), WIRE),
                     f"{WIRE_GRID}(): Z: {NOT_REAL} a masked array of shape (6,)", id="z-masked"),
        pytest.param(DIPOLES, (G6, G6, G6, ROW, TEXT),
                     f"{DIPOLES}(): moments: {NOT_REAL} an array of <U1 of shape (1, 3)", id="moments-not-numeric"),
        pytest.param(DIPOLES, (G6, G6, G6, ROW.astype(object), np.array([[0.0, None, 1.0]])),
                     f"{DIPOLES}(): moments: {NOT_REAL} None at [0][1]", id="moments-none"),
    ],
)
def test_inputs_other_than_real_numbers_are_refused(name, args, message):
    with pytest.raises(TypeError) as info:
        getattr(_native, name)(*args)
    assert str(info.value) == message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: _native.biot_savart_wire_grid([0.0], [0.0], [0.0], WIRE),
         f"{WIRE_GRID}(): X: expected a NumPy array, got a list of 1 item"),
        (lambda: _native.biot_savart_wire_grid(G6, G6, G6, WIRE.tolist()),
         f"{WIRE_GRID}(): wire_points: expected a NumPy array, got a list of 2 items"),
        (lambda: _native.dipole_ring_field_grid(G6, G6, G6, ROW.tolist(), ROW),
         f"{DIPOLES}(): positions: expected a NumPy array, got a list of 1 item"),
        (lambda: _native.biot_savart_vector_potential_grid(WIRE, "grid"),
         f"{POTENTIAL}(): grid: {NOT_REAL} 'grid'"),
    ],
    ids=["list-grid", "list-wire", "list-positions", "text-grid"],
)
def test_non_arrays_are_refused_by_the_signature(call, message):
    with pytest.raises(TypeError) as info:
        call()
    assert str(info.value) == message


def test_signatures_and_doc_strings():
    default_current = "current: typing.SupportsFloat | typing.SupportsIndex = 1.0)"
    cases = {
        "dipole_field_at_point": ("(r: ", "m: ", "Analytical point dipole field (mu0=1)."),
        "biot_savart_wire_grid": (
            "(X: numpy.ndarray, Y: numpy.ndarray, Z: numpy.ndarray, wire_points: numpy.ndarray, ",
            default_current,
            "Biot–Savart of polyline on a 3D grid (midpoint per segment).",
        ),
        "dipole_ring_field_grid": (
            "(X: numpy.ndarray, Y: numpy.ndarray, Z: numpy.ndarray, positions: numpy.ndarray, ",
            "moments: numpy.ndarray)",
            "Superposition of point dipoles on a 3D grid.",
        ),
        "biot_savart_vector_potential_grid": (
            "(polyline: ",
            default_current,
            "Computes Magnetic Vector Potential A on a grid.",
        ),
    }
    for name, (start, end, doc) in cases.items():
        text = getattr(_native, name).__doc__
        signature = text.splitlines()[0]
        assert start in signature and end in signature
        assert text.endswith("\n\n" + doc + "\n")


def test_registration_order():
    names = ["dipole_field_at_point", "biot_savart_wire_grid", "dipole_ring_field_grid",
             "biot_savart_vector_potential_grid"]
    assert [name for name in vars(_native) if name in set(names)] == names
