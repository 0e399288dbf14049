"""Clearance of closed polylines and the topology guard from Python:
"analyze_resolved_tube_clearance", "compute_topology_clearance" and
"guard_topology_step"."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

INF = float("inf")
POINTS_MESSAGE = "Expected (N,3) array"
CLEARANCE_FUNCTIONS = [_native.analyze_resolved_tube_clearance, _native.compute_topology_clearance]


def polygon(n: int, radius: float = 1.0, z: float = 0.0) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    return np.column_stack((radius * np.cos(s), radius * np.sin(s), np.full(n, z)))


def point_segment_distance(p, a, b) -> float:
    ab = b - a
    length2 = ab @ ab
    t = 0.0 if length2 == 0.0 else min(1.0, max(0.0, ((p - a) @ ab) / length2))
    return float(np.linalg.norm(p - (a + t * ab)))


def segment_distance(p1, q1, p2, q2) -> float:
    """Distance of two segments without the clamping cascade: the smaller of the
    four end-point distances and, when it lies inside both segments, the
    closest approach of the two lines."""
    p1, q1, p2, q2 = (np.asarray(x, float) for x in (p1, q1, p2, q2))
    best = min(
        point_segment_distance(p1, p2, q2),
        point_segment_distance(q1, p2, q2),
        point_segment_distance(p2, p1, q1),
        point_segment_distance(q2, p1, q1),
    )
    u, v, w = q1 - p1, q2 - p2, p1 - p2
    gram = np.array([[u @ u, -(u @ v)], [u @ v, -(v @ v)]])
    if abs(np.linalg.det(gram)) > 1e-12:
        s, t = np.linalg.solve(gram, [-(u @ w), -(v @ w)])
        if 0.0 <= s <= 1.0 and 0.0 <= t <= 1.0:
            best = min(best, float(np.linalg.norm(w + s * u - t * v)))
    return best


# ---- clearance -------------------------------------------------------------------


@pytest.mark.parametrize(
    "first, second, expected",
    [
        ([[0, 0, 0], [2, 0, 0]], [[1, 0.5, 0], [3, 0.5, 0]], 0.5),
        ([[0, 0, 0], [1, 0, 0]], [[1, 0, 0], [1, 1, 0]], 0.0),
        ([[0, 0, 0], [1, 0, 0]], [[2.5, 0, 0], [4, 0, 0]], 1.5),
        ([[-1, 0, 0], [1, 0, 0]], [[0, -1, 0.25], [0, 1, 0.25]], 0.25),
        ([[0, 0, 0], [0, 0, 0]], [[1, -1, 1], [1, 1, 1]], math.sqrt(2.0)),
        ([[0, 0, 0], [1, 1, 1]], [[0, 0, 0], [1, 1, 1]], 0.0),
    ],
    ids=["parallel-overlapping", "touching", "collinear-apart", "skew-crossing", "point-and-segment", "identical"],
)
def test_two_segments_are_as_far_apart_as_their_closest_points(first, second, expected):
    result = _native.analyze_resolved_tube_clearance([first, second])
    assert result["inter_min"] == pytest.approx(expected, abs=1e-15)
    assert result["self_min"] == INF  # two-point polylines have no self pairs


def test_segment_distances_agree_with_an_independent_form():
    rng = np.random.default_rng(21)
    for _ in range(300):
        p1, q1, p2, q2 = rng.uniform(-1, 1, size=(4, 3))
        if rng.random() < 0.3:
            q2 = p2 + (q1 - p1) * rng.uniform(-2, 2)  # parallel
        result = _native.analyze_resolved_tube_clearance([[p1, q1], [p2, q2]])
        # Both forms are exact up to rounding of O(1) coordinates.
        assert result["inter_min"] == pytest.approx(segment_distance(p1, q1, p2, q2), abs=1e-12)


@pytest.mark.parametrize(
    "curves, expected",
    [
        ([[[0, 0, 0], [1, 0, 0], [0, 1, 0]]], (INF, INF, INF)),
        ([[[0, 0, 0], [1, 0, 0], [1, 1, 0], [0, 1, 0]]], (1.0, 1.0, INF)),
        ([], (INF, INF, INF)),
        ([[[0, 0, 0], [1, 0, 0]], [[0, 0, 2], [1, 0, 2]]], (2.0, INF, 2.0)),
        ([np.zeros((0, 3)), polygon(4)], (math.sqrt(2.0), math.sqrt(2.0), INF)),
    ],
    ids=["triangle", "unit-square", "empty", "two-point-polylines", "empty-polyline"],
)
@pytest.mark.parametrize("function", CLEARANCE_FUNCTIONS, ids=["analyze", "topology"])
def test_clearance_edge_cases(function, curves, expected):
    result = function(curves)
    assert list(result) == ["clearance", "self_min", "inter_min"]
    assert (result["clearance"], result["self_min"], result["inter_min"]) == pytest.approx(expected, abs=1e-15)


@pytest.mark.parametrize("d", [0.05, 0.3, 1.0, 2.0 / 3.0])
def test_stacked_polygons_are_exactly_their_spacing_apart(d):
    result = _native.analyze_resolved_tube_clearance([polygon(16), polygon(16, z=d)])
    assert result["inter_min"] == d
    # Own gap-2 clearance of a regular 16-gon: one edge, 2 sin(pi/16).
    assert result["self_min"] == pytest.approx(2.0 * math.sin(math.pi / 16), rel=1e-15)


@pytest.mark.parametrize("ratio, k", [(0.0, 2), (2.5, 3), (7.5, 8), (15.2, 16)])
def test_core_radius_widens_the_self_gap(ratio, k):
    # Regular 64-gon: the nearest pair k segments apart are vertices i+1 and
    # i+k, k-1 edges apart along the polygon.
    points = polygon(64)
    edge = np.linalg.norm(points[1] - points[0])
    core_radius = ratio * edge / 6.0
    result = _native.analyze_resolved_tube_clearance([points], core_radius)
    assert result["self_min"] == pytest.approx(2.0 * math.sin((k - 1) * math.pi / 64), rel=1e-13)


@pytest.mark.parametrize(
    "core_radius",
    [1e9, INF,
     # 6 r / edge = 2^31 - 0.5 (exact): its ceiling 2^31 is no int, so the skip saturates.
     357913941.25],
    ids=["1e9", "inf", "ceiling-2^31"],
)
def test_a_core_radius_beyond_every_gap_leaves_no_self_pair(core_radius):
    assert _native.analyze_resolved_tube_clearance([polygon(64)], core_radius)["self_min"] == INF
    square = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]  # mean edge 1
    assert _native.analyze_resolved_tube_clearance([square], core_radius)["self_min"] == INF


def test_both_clearance_functions_agree():
    rng = np.random.default_rng(5)
    curves = [polygon(30) + rng.normal(0, 0.05, (30, 3)), polygon(20, 0.6, 0.2), rng.normal(0, 1, (7, 3)).tolist()]
    for core_radius in (0.0, 0.05, 0.5):
        assert _native.analyze_resolved_tube_clearance(curves, core_radius) == _native.compute_topology_clearance(
            curves, core_radius
        )


def test_hopf_linked_rings_keep_the_circles_distance_and_touching_rings_touch():
    # Unit circle in the x-y plane and, through its rim, a unit circle in the
    # x-z plane centred at (1, 0, 0) (linked) or at (2, 0, 0) (touching at (1, 0, 0)).
    ring = polygon(400)
    upright = ring[:, [0, 2, 1]]
    linked = _native.analyze_resolved_tube_clearance([ring, upright + [1.0, 0.0, 0.0]])
    a, b = np.meshgrid(np.linspace(0, 2 * np.pi, 2001), np.linspace(0, 2 * np.pi, 2001))
    circles = np.sqrt((np.cos(a) - 1 - np.cos(b)) ** 2 + np.sin(a) ** 2 + np.sin(b) ** 2).min()
    # Chords of a 400-gon lie within 1 - cos(pi/400) = 3.1e-5 of the circle.
    assert linked["inter_min"] == pytest.approx(circles, abs=1e-4)
    assert linked["inter_min"] > 0.5
    touching = _native.analyze_resolved_tube_clearance([ring, upright + [2.0, 0.0, 0.0]])
    assert touching["inter_min"] < 1e-12


@pytest.mark.parametrize(
    "curves, error, message",
    [
        ((polygon(4),), TypeError, None),
        ([np.zeros((4, 2))], ValueError, f"{POINTS_MESSAGE}: curves[0] has shape (4, 2)"),
        ([polygon(4), list(range(12))], ValueError, f"{POINTS_MESSAGE}: curves[1] has shape (12,)"),
        ([[[0, 0, 0], [1, 0]]], TypeError,
         "{}(): curves[0]: expected an (N, 3) array of real numbers, got rows of different lengths"),
        ([["a", "b", "c"]], TypeError, "{}(): curves[0]: expected an (N, 3) array of real numbers, got 'a' at index 0"),
    ],
    ids=["tuple", "Nx2", "flat", "ragged", "strings"],
)
@pytest.mark.parametrize("function", CLEARANCE_FUNCTIONS, ids=["analyze", "topology"])
def test_bad_curves_raise(function, curves, error, message):
    with pytest.raises(error) as raised:
        function(curves)
    if message is not None:
        assert str(raised.value) == message.format(function.__name__)


# ---- guard -------------------------------------------------------------------------

GUARD_KEYS = ["contact", "warn_only", "safe_dt_fraction", "clearance_before", "clearance_after", "message"]
TRANSIENT = "topology guard: transient contact within step; stopped on safe side"


def test_a_ring_passing_through_another_stops_before_contact():
    # Two coaxial 16-gons; the second moves from z = 0.5 to z = -0.5 through
    # the first. Their gap 0.5 - s falls below 0.1 after s = 0.4.
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=-0.5)]
    result = _native.guard_topology_step(before, after, 0.1, 1.0)
    assert list(result) == GUARD_KEYS
    assert result["contact"] is True and result["warn_only"] is False
    assert result["message"] == TRANSIENT
    # The largest point of the 2^-20 grid whose gap is not below 0.1.
    assert result["safe_dt_fraction"] == 419430 * 2.0**-20
    own_clearance = 2.0 * math.sin(math.pi / 16)  # 0.390..., each 16-gon's gap-2 clearance
    assert result["clearance_before"] == pytest.approx(own_clearance, rel=1e-15)
    assert result["clearance_after"] == pytest.approx(own_clearance, rel=1e-15)
    # The safe fraction is clear, the next grid point is not.
    safe = [polygon(16), polygon(16, z=0.5 - result["safe_dt_fraction"])]
    assert _native.compute_topology_clearance(safe)["clearance"] >= 0.1


@pytest.mark.parametrize("threshold", [0.01, 0.1, 0.25])
def test_the_safe_fraction_lies_on_the_bisection_grid(threshold):
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=-0.5)]
    fraction = _native.guard_topology_step(before, after, threshold, 1.0)["safe_dt_fraction"]
    assert fraction * 2**20 == int(fraction * 2**20)
    assert 0.5 - threshold - 2.0**-20 < fraction <= 0.5 - threshold


def test_a_contact_reached_only_at_the_end_is_bracketed_in_the_last_eighth():
    # The second 16-gon descends from z = 0.5 to z = 0.05: its gap 0.5 - 0.45 s
    # falls below 0.1 after s = 8/9, inside the last probe interval.
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=0.05)]
    result = _native.guard_topology_step(before, after, 0.1, 1.0)
    assert result["message"] == TRANSIENT
    assert 8 / 9 - 2.0**-20 < result["safe_dt_fraction"] <= 8 / 9


def test_steps_that_cannot_close_the_gap_are_not_probed():
    # The same crossing, but with a displacement bound far too small to close
    # a gap of 0.39: no probe, so the contact in the middle goes unseen.
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=-0.5)]
    result = _native.guard_topology_step(before, after, 0.1, 0.01)
    assert (result["contact"], result["safe_dt_fraction"], result["message"]) == (False, 1.0, "")


@pytest.mark.parametrize("after_z", [0.02, 0.5, -3.0], ids=["end-close", "end-clear", "end-far"])
def test_contact_at_the_start_wins_whatever_the_end(after_z):
    before = [polygon(16), polygon(16, z=0.05)]
    after = [polygon(16), polygon(16, z=after_z)]
    result = _native.guard_topology_step(before, after, 0.1, 1.0)
    assert (result["contact"], result["safe_dt_fraction"], result["message"]) == (True, 0.0, "contact at start of step")
    assert result["clearance_before"] == pytest.approx(0.05, abs=1e-15)


def test_contact_at_the_end_after_an_infinite_start():
    triangle = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0]]
    before = [triangle]  # fewer than 4 points and alone: clearance +inf
    after = [triangle, [[0.0, 0.0, 0.05], [1.0, 0.0, 0.05]]]
    result = _native.guard_topology_step(before, after, 0.1, 1.0)
    assert result["clearance_before"] == INF
    assert result["clearance_after"] == pytest.approx(0.05, abs=1e-15)
    assert (result["contact"], result["safe_dt_fraction"], result["message"]) == (True, 0.0, "contact at end of step")


def test_only_common_leading_curves_and_points_are_interpolated():
    before = [polygon(16), polygon(16, z=0.5)]
    crossing = [polygon(16), polygon(16, z=-0.5)]
    # An extra point on the moving ring and an extra ring close to the first
    # exist only after the step: they count for its clearance but are not
    # interpolated, so the crossing is found where it is without them.
    extra_point = np.vstack([polygon(16, z=-0.5), [[0.0, 0.0, -0.5]]])
    extended = [polygon(16), extra_point, polygon(16, 0.95, 0.02)]
    plain = _native.guard_topology_step(before, crossing, 0.1, 1.0)
    result = _native.guard_topology_step(before, extended, 0.1, 1.0)
    assert result["clearance_after"] < 0.1
    assert result["safe_dt_fraction"] == plain["safe_dt_fraction"] == 419430 * 2.0**-20
    assert result["message"] == TRANSIENT


def test_a_clear_step_reports_its_clearances():
    before = [polygon(32), polygon(32, z=2.0)]
    after = [polygon(32), polygon(32, z=1.5)]
    result = _native.guard_topology_step(before, after, 0.1, 0.5, core_radius=0.05)
    assert result == {
        "contact": False,
        "warn_only": False,
        "safe_dt_fraction": 1.0,
        "clearance_before": _native.compute_topology_clearance(before, 0.05)["clearance"],
        "clearance_after": _native.compute_topology_clearance(after, 0.05)["clearance"],
        "message": "",
    }


def test_guard_reads_before_then_after():
    with pytest.raises(ValueError) as raised:
        _native.guard_topology_step([np.zeros((3, 2))], [[[0, 0, 0], [1, 0]]], 0.1, 1.0)
    assert str(raised.value) == f"{POINTS_MESSAGE}: before[0] has shape (3, 2)"
    with pytest.raises(ValueError) as raised:
        _native.guard_topology_step([polygon(4)], [polygon(4), np.zeros((3, 2))], 0.1, 1.0)
    assert str(raised.value) == f"{POINTS_MESSAGE}: after[1] has shape (3, 2)"
    with pytest.raises(TypeError):
        _native.guard_topology_step([polygon(4)], (polygon(4),), 0.1, 1.0)


NAN = float("nan")
# (side, curve, point, value). The step moves the second ring from z = 0.5 to
# 0.4 and adds a far third ring after it: clear, and with a displacement bound
# of 1 probed as well. Curve 2 exists only after the step.
NON_FINITE = [
    ("after", 1, 3, NAN), ("after", 0, 0, INF), ("after", 2, 5, -INF),
    ("before", 1, 15, NAN), ("before", 0, 7, -INF),
]


@pytest.mark.parametrize("max_displacement", [1.0, 0.0], ids=["probed", "unprobed"])
@pytest.mark.parametrize("side, curve, point, value", NON_FINITE,
                         ids=[f"{s}-{c}-{p}-{v}" for s, c, p, v in NON_FINITE])
def test_a_non_finite_position_stops_the_step_at_its_start(side, curve, point, value, max_displacement):
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=0.4), polygon(16, z=5.0)]
    clear = _native.guard_topology_step(before, after, 0.1, max_displacement)
    assert (clear["contact"], clear["safe_dt_fraction"], clear["message"]) == (False, 1.0, "")
    (before if side == "before" else after)[curve][point, 2] = value
    result = _native.guard_topology_step(before, after, 0.1, max_displacement)
    assert (result["contact"], result["warn_only"], result["safe_dt_fraction"]) == (True, False, 0.0)
    assert result["message"] == f"non-finite position {side} step: curve {curve}, point {point}"


def test_the_first_non_finite_position_before_the_step_is_named():
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=0.4)]
    before[1][[2, 9], 0] = NAN
    after[0][0, 1] = NAN
    result = _native.guard_topology_step(before, after, 0.1, 1.0)
    assert result["message"] == "non-finite position before step: curve 1, point 2"


def test_a_step_that_ends_in_nan_is_not_taken():
    # A caller's loop: advance with rk4_step, then ask the guard before taking
    # the step. A NaN time step leaves every position NaN.
    before = [polygon(16), polygon(16, z=0.5)]
    step = _native.rk4_step([{"points": curve} for curve in before], NAN)
    after = [np.asarray(filament["points"]) for filament in step["filaments"]]
    assert np.isnan(after[0]).all()
    result = _native.guard_topology_step(before, after, 0.1, 1.0)
    assert (result["contact"], result["safe_dt_fraction"]) == (True, 0.0)
    assert result["message"] == "non-finite position after step: curve 0, point 0"


@pytest.mark.parametrize(
    "contact_threshold, max_displacement, core_radius, message",
    [
        pytest.param(0.1, NAN, 0.0, "max_displacement must be finite.", id="nan-displacement"),
        pytest.param(0.1, INF, 0.0, "max_displacement must be finite.", id="infinite-displacement"),
        pytest.param(0.1, -1.0, 0.0, "max_displacement must be non-negative.", id="negative-displacement"),
        pytest.param(NAN, 1.0, 0.0, "contact_threshold must be finite.", id="nan-threshold"),
        pytest.param(-INF, 1.0, 0.0, "contact_threshold must be finite.", id="minus-infinite-threshold"),
        pytest.param(INF, 1.0, 0.0, "contact_threshold must be finite.", id="infinite-threshold"),
        pytest.param(0.1, 1.0, NAN, "core_radius must be finite.", id="nan-core"),
        pytest.param(0.1, 1.0, INF, "core_radius must be finite.", id="infinite-core"),
    ],
)
def test_arguments_that_blind_the_guard_are_refused(raises_exactly, contact_threshold, max_displacement,
                                                    core_radius, message):
    # The rings pass through each other mid-step (both ends clear): with a NaN
    # or negative displacement, or a NaN threshold, the guard skipped its
    # probes and reported no contact and the whole step safe.
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=-0.5)]
    assert _native.guard_topology_step(before, after, 0.1, 1.0)["contact"] is True
    with raises_exactly(ValueError, message):
        _native.guard_topology_step(before, after, contact_threshold, max_displacement, core_radius)


@pytest.mark.parametrize("k", [-1000, -600, -40, 40, 600, 1000])
def test_clearances_and_the_guard_scale_exactly_with_powers_of_two(k):
    # Squared distances of curves of size 2^600 overflowed (clearance inf) and
    # of 2^-600 underflowed (0): the guard then saw no gap, or contact everywhere.
    before = [polygon(16), polygon(16, z=0.5)]
    after = [polygon(16), polygon(16, z=-0.5)]
    scaled = [[np.ldexp(curve, k) for curve in state] for state in (before, after)]
    for function in CLEARANCE_FUNCTIONS:
        plain = function(before, 0.05)
        assert function(scaled[0], math.ldexp(0.05, k)) == {key: math.ldexp(v, k) for key, v in plain.items()}
    plain = _native.guard_topology_step(before, after, 0.1, 1.0, 0.05)
    result = _native.guard_topology_step(*scaled, math.ldexp(0.1, k), math.ldexp(1.0, k), math.ldexp(0.05, k))
    for key in ("contact", "safe_dt_fraction", "message"):
        assert result[key] == plain[key]
    assert result["contact"] is True
    assert result["clearance_before"] == math.ldexp(plain["clearance_before"], k)


# ---- a filament run under the guard ----------------------------------------------------------------


@pytest.mark.parametrize("knot_id, resolution", [("3_1", 400), ("5_2", 300), ("8_1d", 1000)])
def test_a_repeated_last_point_reads_as_contact(knot_id, resolution):
    # initialize_knot_from_name samples both ends of [0, 2 pi]: its closing edge has length 0 to rounding (the
    # series at 2 pi against 0, below 1e-14) and the edges on either side of it touch at the first point, two
    # segments apart, so the guard sees a clearance of about 1e-15 at every step. Without the repeated point
    # the clearance is that of the polygon.
    system = _native.VortexKnotSystem()
    system.initialize_knot_from_name(knot_id, resolution=resolution)
    points = np.array(system.get_positions())
    shortest = np.linalg.norm(np.diff(points, axis=0), axis=1).min()
    assert _native.compute_topology_clearance([points])["clearance"] < 1e-14
    assert _native.compute_topology_clearance([points[:-1]])["clearance"] == pytest.approx(shortest, rel=1e-12)
    moved = [points + [0.0, 0.0, 1e-3]]
    assert _native.guard_topology_step([points], moved, 0.5 * shortest, 1e-3)["contact"]
    assert not _native.guard_topology_step([points[:-1]], [moved[0][:-1]], 0.5 * shortest, 1e-3)["contact"]


def guarded_run(knot_id: str, n: int, f: float, core: float = 0.01, t_end: float = 2.0):
    """The conventions guide's road: rk4_step at dt = min(estimate_cfl_dt, f h^2) from the compiled-in curve at
    n equally spaced parameters, each step guarded with threshold 2 core (cores of radius `core` touch there).
    Stops at the first contact; returns the points at the start of every step and at the end of the last,
    the step records, the steps' start times and the time reached."""
    block = _native.load_embedded_knot_block(knot_id)
    points = np.array(_native.evaluate_fourier_block(block, np.linspace(0.0, 2.0 * np.pi, n, endpoint=False)))
    filaments = [{"points": points}]
    states, records, times, t = [points], [], [], 0.0
    while t < t_end:
        h = np.linalg.norm(np.roll(points, -1, axis=0) - points, axis=1).min()
        dt = min(_native.estimate_cfl_dt(filaments), f * h**2)
        step = _native.rk4_step(filaments, dt)
        after = step["filaments"][0]["points"]
        moved = np.linalg.norm(after - points, axis=1).max()
        guard = _native.guard_topology_step([points], [after], 2.0 * core, moved, core)
        records.append({**guard, "peak_speed": step["maximum_stage_speed"]})
        times.append(t)
        filaments, points, t = step["filaments"], after, t + dt
        states.append(points)
        if guard["contact"]:
            break
    return states, records, times, t


@pytest.mark.parametrize("f", [0.25, 2.0], ids=["f-0.25", "f-2"])
def test_five_two_meets_itself_at_the_same_time_whatever_the_step(f):
    # No reconnection is modelled and nothing keeps strands apart: at 300 nodes "5_2" runs smoothly (peak
    # speed below 0.93 up to t = 1.25), then two strands close in and the guard flags the step that starts
    # at t = 1.454 (f = 2, 149 steps) or 1.457 (f = 0.25, 1190 steps): eight times shorter steps meet the
    # same contact, the strands' own motion.
    _, records, times, _ = guarded_run("5_2", 300, f)
    assert records[-1]["contact"] and not any(r["contact"] for r in records[:-1])
    assert 1.44 < times[-1] < 1.47
    assert max(r["peak_speed"] for r, t in zip(records, times) if t < 1.25) < 0.93
    assert records[-1]["peak_speed"] > 20.0
    assert records[-1]["message"] == TRANSIENT


def test_five_two_changes_its_knot_type_after_the_flagged_step():
    # The guard documented in the conventions guide, on the README's dt rule f = 2: the clearance falls from
    # 0.059 to 0.0056 in two steps while the peak speed goes from 3 to 34, and within a few steps of the
    # flagged one the curve is another knot. The step's own result says nothing of it.
    pytest.importorskip("snappy")
    pytest.importorskip("spherogram")
    from tests.invariants.pd_identification import dt_code, identifies_as

    states, records, _, t = guarded_run("5_2", 300, 2.0)
    assert records[-3]["clearance_after"] > 0.055 and records[-1]["clearance_after"] < 0.006
    assert records[-3]["peak_speed"] < 4.0 and records[-1]["peak_speed"] > 30.0
    assert identifies_as(_native.pd_from_curve(states[-2]), "5_2")   # the flagged step's start

    filaments = [{"points": states[-1]}]
    for _ in range(10):                                             # go on past the guard
        points = filaments[0]["points"]
        h = np.linalg.norm(np.roll(points, -1, axis=0) - points, axis=1).min()
        dt = min(_native.estimate_cfl_dt(filaments), 2.0 * h**2)
        filaments, t = _native.rk4_step(filaments, dt)["filaments"], t + dt
        pd = _native.pd_from_curve(filaments[0]["points"])
        if not dt_code(pd) or not identifies_as(pd, "5_2"):
            break
    else:
        pytest.fail("still 5_2 ten steps after the guard's contact")
    assert t < 1.5                                                  # the README's figure
