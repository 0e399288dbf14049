"""Continuous reach and the smooth tube analysis from Python: "compute_continuous_reach" and
"analyze_smooth_resolved_tube", checked against SciPy's periodic cubic spline and against
closed forms of circles and a torus knot."""

from __future__ import annotations

import math

import mpmath
import numpy as np
import pytest

from tolvane import _native

scipy = pytest.importorskip("scipy")
from scipy.integrate import quad  # noqa: E402
from scipy.interpolate import CubicSpline  # noqa: E402
from scipy.optimize import minimize_scalar  # noqa: E402

# Key -> type of both dictionaries, in their order; the reach part of each
# ends with the same pair-search keys.
SEARCH_KEYS = {
    "curvature_intervals_examined": int,
    "dcsd_seed_count": int,
    "dcsd_refined_count": int,
    "dcsd_rejected_count": int,
    "search_resolution": float,
    "refinement_tolerance": float,
    "search_converged": bool,
}

REACH_KEYS = {
    "curvature_radius": float,
    "self_dcsd": float,
    "self_radius": float,
    "inter_component_distance": float,
    "inter_component_radius": float,
    "reach": float,
    "limiter": str,
    "orth_residual": float,
    "component_count": int,
    **SEARCH_KEYS,
}

TUBE_KEYS = {
    "spline_length": float,
    "spline_length_error": float,
    "curvature_radius": float,
    "self_dcsd": float,
    "self_radius": float,
    "inter_component_radius": float,
    "reach": float,
    "ropelength_rad": float,
    "ropelength_diam": float,
    "orthogonality_residual": float,
    "converged": bool,
    "limiter": str,
    **SEARCH_KEYS,
    "length_interval_count": int,
    "length_converged": bool,
}


def _angles(n: int, phase: float = 0.0) -> np.ndarray:
    """n parameters on [0, 2 pi); a fractional `phase` moves the samples off the
    curve's symmetric points, so its extremes fall inside spline intervals."""
    return 2.0 * np.pi * (np.arange(n) + phase) / n


def circle(n: int, radius: float = 1.0, z: float = 0.0, centre=(0.0, 0.0)) -> np.ndarray:
    s = _angles(n)
    return np.column_stack((centre[0] + radius * np.cos(s), centre[1] + radius * np.sin(s), np.full(n, z)))


def torus_knot_23(n: int) -> np.ndarray:
    """The (2, 3) torus knot on the torus of radii 4 and 1."""
    s = _angles(n)
    rho = 4.0 + np.cos(3 * s)
    return np.column_stack((rho * np.cos(2 * s), rho * np.sin(2 * s), np.sin(3 * s)))


def trefoil(n: int, phase: float = 0.0) -> np.ndarray:
    s = _angles(n, phase)
    return np.column_stack((np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)))


def tilted_ellipse(n: int, phase: float = 0.0) -> np.ndarray:
    """An ellipse of semi-axes 3 and 1.2 in a plane tilted about two axes, shifted off the origin."""
    s = _angles(n, phase)
    flat = np.column_stack((3.0 * np.cos(s), 1.2 * np.sin(s), np.zeros(n)))
    a, b = 0.7, -0.4
    rx = np.array([[1, 0, 0], [0, math.cos(a), -math.sin(a)], [0, math.sin(a), math.cos(a)]])
    ry = np.array([[math.cos(b), 0, math.sin(b)], [0, 1, 0], [-math.sin(b), 0, math.cos(b)]])
    return flat @ (ry @ rx).T + np.array([0.5, -1.0, 2.0])


def scipy_spline(points: np.ndarray) -> CubicSpline:
    """SciPy's periodic cubic spline through the closed curve on chord-length knots."""
    closed = np.vstack((points, points[:1]))
    chords = np.maximum(1e-12, np.linalg.norm(np.diff(closed, axis=0), axis=1))
    knots = np.concatenate(([0.0], np.cumsum(chords)))
    return CubicSpline(knots, closed, bc_type="periodic")


def scipy_length(spline: CubicSpline) -> float:
    speed = lambda t: float(np.linalg.norm(spline(t, 1)))  # noqa: E731
    knots = spline.x
    return math.fsum(quad(speed, a, b, epsabs=0.0, epsrel=1e-13)[0] for a, b in zip(knots[:-1], knots[1:]))


def scipy_curvature_radius(spline: CubicSpline, candidates: int = 8) -> float:
    """1 / (largest curvature): dense samples pick the best intervals, a bounded search
    maximises the curvature in each."""

    def kappa(t):
        d1, d2 = spline(t, 1), spline(t, 2)
        return np.linalg.norm(np.cross(d1, d2), axis=-1) / np.linalg.norm(d1, axis=-1) ** 3

    knots = spline.x
    fractions = np.linspace(0.0, 1.0, 9)
    samples = knots[:-1, None] + np.diff(knots)[:, None] * fractions[None, :]
    best_intervals = np.argsort(kappa(samples).max(axis=1))[-candidates:]
    best = 0.0
    for k in best_intervals:
        res = minimize_scalar(
            lambda t: -kappa(t), bounds=(knots[k], knots[k + 1]), method="bounded", options={"xatol": 1e-13}
        )
        ends = kappa(np.array([knots[k], knots[k + 1]])).max()
        best = max(best, -res.fun, ends)
    return 1.0 / best


def test_key_sets_order_and_types():
    curves = [circle(64), circle(64, z=3.0)]
    for result, keys in (
        (_native.compute_continuous_reach(curves), REACH_KEYS),
        (_native.analyze_smooth_resolved_tube(curves), TUBE_KEYS),
    ):
        assert list(result) == list(keys)
        assert {k: type(v) for k, v in result.items()} == keys


# Relative 1e-9: the two splines solve the same system (different rounding,
# ~1e-14); both quadratures and maximisations are converged far below that.
# The coarse trefoil's curvature peaks inside spline intervals, not at knots.
@pytest.mark.parametrize(
    "points",
    [
        trefoil(300, phase=0.61),
        trefoil(12, phase=0.3),
        torus_knot_23(257),
        tilted_ellipse(200, phase=0.37),
        circle(100, radius=1.7),
    ],
    ids=["trefoil", "coarse-trefoil", "torus-knot", "tilted-ellipse", "circle"],
)
def test_spline_length_and_curvature_agree_with_scipy(points):
    result = _native.analyze_smooth_resolved_tube([points], length_abs_tol=1e-13, length_rel_tol=1e-13)
    reference = scipy_spline(points)
    assert result["spline_length"] == pytest.approx(scipy_length(reference), rel=1e-9)
    assert result["curvature_radius"] == pytest.approx(scipy_curvature_radius(reference), rel=1e-9)
    assert result["length_converged"]


@pytest.mark.parametrize("n, ratio", [(6, 3.0), (8, 5.0), (12, 6.0)])
def test_curvature_peak_on_a_knot_is_closed_in_by_every_golden_step(n, ratio):
    # An ellipse with vertices on its major axis: by symmetry the spline's
    # curvature has a corner peak on those knots (its slope flips sign there),
    # which a golden-section search approaches linearly: from a bracket of a
    # sixth of the interval, 42 steps leave the radius about 1.2e-10 above the
    # knot's (one step fewer leaves 1.9e-10). The search never overshoots.
    t = 2.0 * np.pi * np.arange(n) / n
    points = np.stack([ratio * np.cos(t), np.sin(t), np.zeros(n)], axis=1)
    reference = scipy_spline(points)
    d1, d2 = reference(reference.x, 1), reference(reference.x, 2)
    peak = (np.linalg.norm(np.cross(d1, d2), axis=-1) / np.linalg.norm(d1, axis=-1) ** 3).max()
    excess = _native.analyze_smooth_resolved_tube([points])["curvature_radius"] * peak - 1.0
    # Splines agree to ~1e-14, far inside the gap between 42 and 41 steps.
    assert 0.0 < excess < 1.5e-10


def test_default_tolerances_are_1e_10():
    curves = [trefoil(128)]
    assert _native.analyze_smooth_resolved_tube(curves) == _native.analyze_smooth_resolved_tube(
        curves, length_abs_tol=1e-10, length_rel_tol=1e-10
    )


def test_circle_spline_length_falls_short_by_n_to_the_minus_four():
    radius = 2.5
    tight = dict(length_abs_tol=1e-14, length_rel_tol=1e-14)
    gaps = {
        n: _native.analyze_smooth_resolved_tube([circle(n, radius)], **tight)["spline_length"] - 2 * math.pi * radius
        for n in (256, 512)
    }
    assert gaps[256] == pytest.approx(-7.9e-9, rel=0.02)
    assert gaps[256] / gaps[512] == pytest.approx(16.0, rel=0.02)


@pytest.mark.parametrize("n", [256, 1024])
def test_circle_radii(n):
    radius = 2.5
    result = _native.compute_continuous_reach([circle(n, radius)])
    # Leading order of the spline's smallest curvature radius; the next term
    # is O(n^-4), below 1e-3 of this difference.
    expected_shortfall = math.pi**2 / (3 * n**2)
    assert (radius - result["curvature_radius"]) / radius == pytest.approx(expected_shortfall, rel=1e-3)
    # Antipodal points form the self pairs.
    assert result["self_dcsd"] == pytest.approx(2 * radius, rel=1e-7)
    assert result["self_radius"] == result["self_dcsd"] * 0.5
    assert result["inter_component_distance"] == math.inf


@pytest.mark.parametrize("k", [70, 300, 900, -50, -300, -900], ids=lambda k: f"2^{k}")
def test_circle_radii_at_sizes_beyond_the_fixed_constants(k):
    # Before, the curvature floor 1e-20 read a circle of radius 2^70 as straight (curvature_radius inf), and
    # below about 2^-40 the refinement found no self pair (self_dcsd inf). The radii are those of the circle,
    # to the spline's shortfall of pi^2 / 3n^2, and the coaxial pair's distance is its separation.
    n = 256
    radius = math.ldexp(2.5, k)
    result = _native.compute_continuous_reach([circle(n, radius), circle(n, radius, z=math.ldexp(12.0, k))])
    expected_shortfall = math.pi**2 / (3 * n**2)
    assert (radius - result["curvature_radius"]) / radius == pytest.approx(expected_shortfall, rel=1e-3)
    assert result["self_dcsd"] == pytest.approx(2 * radius, rel=1e-7, abs=0)
    assert result["inter_component_distance"] == pytest.approx(math.ldexp(12.0, k), rel=1e-12, abs=0)
    assert result["reach"] == result["curvature_radius"]
    assert (result["limiter"], result["search_converged"]) == ("CURVATURE", True)


@pytest.mark.parametrize("k", [-600, -300, -40, 45, 70, 300, 600], ids=lambda k: f"2^{k}")
def test_smooth_tube_analysis_at_sizes_beyond_the_fixed_constants(k):
    # The analysis measures in the reach's frame, its absolute length tolerance with the curve: a trefoil of size
    # 2^-300 or 2^600 read as straight (reach inf, L/D NaN) and one of 2^-40 as a tie. Lengths are the bits of size
    # 1 scaled, ratios and verdicts the same.
    points = trefoil(48)
    base = _native.analyze_smooth_resolved_tube([points])
    scaled = _native.analyze_smooth_resolved_tube([np.ldexp(points, k)])
    for key in ("spline_length", "spline_length_error", "curvature_radius", "self_dcsd", "self_radius", "reach",
                "search_resolution"):
        assert scaled[key] == math.ldexp(base[key], k), key
    for key in ("ropelength_rad", "ropelength_diam", "orthogonality_residual", "limiter", "converged",
                "length_interval_count", "dcsd_refined_count"):
        assert scaled[key] == base[key], key
    assert (base["limiter"], base["converged"]) == ("SELF_DCSD", True)


def test_a_smooth_tube_whose_length_leaves_the_doubles_has_not_converged():
    # Measured in the frame, the ratios stay those of size 1; at 2^1020 the length itself (28.8 times 2^1020) is
    # no double while the coordinates (up to 3.4e307) and the reach are.
    points = trefoil(48)
    base = _native.analyze_smooth_resolved_tube([points])
    last = _native.analyze_smooth_resolved_tube([np.ldexp(points, 1019)])
    past = _native.analyze_smooth_resolved_tube([np.ldexp(points, 1020)])
    assert (last["spline_length"], last["converged"]) == (math.ldexp(base["spline_length"], 1019), True)
    assert (past["spline_length"], past["reach"], past["converged"]) == (math.inf, math.ldexp(base["reach"], 1020),
                                                                         False)
    assert past["ropelength_diam"] == base["ropelength_diam"]


def test_a_positive_length_tolerance_stays_positive_in_the_frame():
    # 1e-300 at size 2^600 is about 1e-481 in the frame, below the doubles: it is kept at the least positive double,
    # as size 1 with that tolerance, not read as 0, which the quadrature would take for its default 1e-10 (48
    # intervals for 83).
    points = trefoil(48)
    one = _native.analyze_smooth_resolved_tube([points], 5e-324, 1e-16)
    far = _native.analyze_smooth_resolved_tube([np.ldexp(points, 600)], 1e-300, 1e-16)
    assert far["length_interval_count"] == one["length_interval_count"] == 83
    assert far["spline_length"] == math.ldexp(one["spline_length"], 600)


# Half an ulp of the moved coordinates is their rounding. Moved 1024 times its width or more, a curve is measured
# near the origin after an exact move onto one of its own coordinates, and its reach stays within an ulp; nearer
# (1e3) it is measured where it lies, where the spline's positions round at the coordinates' size too: a few ulps.
@pytest.mark.parametrize("offset, ulps", [(1e3, 8), (1e6, 1), (1e9, 1), (1e12, 1)], ids=lambda v: f"{v:g}")
@pytest.mark.parametrize("direction", [(1.0, 1.0, 1.0), (-0.3, 1.0, 0.5)], ids=["diagonal", "skew"])
def test_a_moved_trefoil_keeps_its_reach_to_the_rounding_of_its_coordinates(offset, ulps, direction):
    # Before, at 1e9 the refinement could not bring its residual below 5e-9 through the far positions' rounding,
    # so the pair setting the reach was refused and the reach rose (to the curvature radius, or a farther pair).
    points = trefoil(48)
    moved = points + offset * np.ptp(points, axis=0).max() * np.array(direction)
    rounding = ulps * math.ulp(float(np.abs(moved).max()))
    for function in (_native.compute_continuous_reach, _native.analyze_smooth_resolved_tube):
        base, far = function([points]), function([moved])
        assert (far["limiter"], base["limiter"]) == ("SELF_DCSD", "SELF_DCSD")
        # Within the rounding either way, so never above the unmoved reach by more than it.
        assert abs(far["reach"] - base["reach"]) <= rounding
        assert abs(far["self_dcsd"] - base["self_dcsd"]) <= 2 * rounding


def trefoil_with_far_vertex(k: int) -> np.ndarray:
    """The 48-point trefoil (size 1, chords of 0.51 ... 0.76) with a vertex at (2^k, 0.7 2^k, 0) inserted at index 10."""
    return np.insert(trefoil(48), 10, [math.ldexp(1.0, k), 0.7 * math.ldexp(1.0, k), 0.0], axis=0)


def mpmath_spline_length(points: np.ndarray) -> mpmath.mpf:
    """The chord-length periodic cubic spline's length in 30-digit arithmetic: exact chords, knots and solve."""
    with mpmath.workdps(30):
        p = [[mpmath.mpf(float(c)) for c in point] for point in points]
        n = len(p)
        h = [mpmath.sqrt(sum((p[(i + 1) % n][d] - p[i][d]) ** 2 for d in range(3))) for i in range(n)]
        system = mpmath.zeros(n, n)
        for i in range(n):
            system[i, (i - 1) % n] += h[i - 1]
            system[i, i] += 2 * (h[i - 1] + h[i])
            system[i, (i + 1) % n] += h[i]
        m = [mpmath.lu_solve(system, mpmath.matrix(
            [6 * ((p[(i + 1) % n][d] - p[i][d]) / h[i] - (p[i][d] - p[i - 1][d]) / h[i - 1]) for i in range(n)]))
            for d in range(3)]

        def speed(i, b):
            j, a = (i + 1) % n, 1 - b
            return h[i] * mpmath.sqrt(sum(((p[j][d] - p[i][d]) / h[i] + ((3 * b * b - 1) * m[d][j] -
                                                                         (3 * a * a - 1) * m[d][i]) * h[i] / 6) ** 2
                                          for d in range(3)))

        return mpmath.fsum(mpmath.quad(lambda b: speed(i, b), [0, 1]) for i in range(n))


# The results of both dictionaries that are lengths; the others are ratios, counts and verdicts.
LENGTH_KEYS = {"curvature_radius", "self_dcsd", "self_radius", "inter_component_distance", "inter_component_radius",
               "reach", "search_resolution", "spline_length", "spline_length_error"}


@pytest.mark.parametrize("k", [44, 45, 47, 50], ids=lambda k: f"2^{k}")
def test_a_far_vertex_leaves_the_chords_of_the_curve_as_given(k):
    # Measured in units of the far edge, the spline's chord floor had been 1e-12 of that edge, 17.6 and more of the
    # caller's unit: the trefoil's chords were floored, L came out near the two far chords alone (2.4422 x 2^45,
    # unconverged) and the reach 1.0172. The floor is the caller's 1e-12 carried into the frame: L is the spline's
    # (2.74584 x 2^k, as in 30 digits; the quadrature's tolerance is 1e-10), and every result is that of the curve
    # as given, read where no frame is taken (its far edge brought to 2^40 exactly) and scaled back.
    points = trefoil_with_far_vertex(k)
    tube = _native.analyze_smooth_resolved_tube([points])
    assert tube["spline_length"] / math.ldexp(1.0, k) == pytest.approx(
        float(mpmath_spline_length(points) / mpmath.mpf(2) ** k), rel=1e-10)
    assert (tube["converged"], tube["limiter"]) == (True, "CURVATURE")
    as_given = np.ldexp(points, 40 - k)
    for function in (_native.compute_continuous_reach, _native.analyze_smooth_resolved_tube):
        framed, plain = function([points]), function([as_given])
        for key, value in framed.items():
            if isinstance(value, float) and key in LENGTH_KEYS:
                assert value == math.ldexp(plain[key], k - 40), key
            else:
                assert value == plain[key], key


@pytest.mark.parametrize("k", [0, 100, 600, 1000, -100, -600], ids=lambda k: f"2^{k}")
def test_repeated_points_keep_the_length_at_every_size(k):
    # Point 5 three times and point 20 twice: zero chords, floored. In the frame the floor lies within 2^-96 ... 1e-12
    # of its unit: at 2^100 the caller's 1e-12 would be 8e-43 of it, and the run's pivots below the cyclic solve's
    # bound 1e-30 (singular); at 2^-100 it would exceed every chord. The length is the curve's to rounding at every
    # size (the zero chords' floor moves it by far less); the reach is the curvature radius of the kink a repeated
    # point makes, some 1e-28 of the size or below.
    points = trefoil(48)
    repeated = np.insert(points, [5, 5, 20], points[[5, 5, 20]], axis=0)
    base = _native.analyze_smooth_resolved_tube([repeated])
    tube = _native.analyze_smooth_resolved_tube([np.ldexp(repeated, k)])
    assert math.ldexp(tube["spline_length"], -k) == pytest.approx(base["spline_length"], rel=1e-15)
    assert (tube["converged"], tube["limiter"]) == (True, "CURVATURE")
    assert 0.0 < math.ldexp(tube["reach"], -k) < 1e-27
    assert _native.compute_continuous_reach([np.ldexp(repeated, k)])["reach"] == tube["reach"]


@pytest.mark.parametrize("n, limiter", [(512, "CURVATURE"), (1024, "TIE")])
def test_fine_circle_ties_curvature_and_diameter(n, limiter):
    result = _native.compute_continuous_reach([circle(n)])
    assert result["limiter"] == limiter
    assert result["search_converged"] is True


def test_coaxial_circles_report_their_separation():
    result = _native.compute_continuous_reach([circle(128), circle(128, z=3.0)])
    assert result["inter_component_distance"] == pytest.approx(3.0, rel=1e-12)
    assert result["inter_component_radius"] == result["inter_component_distance"] * 0.5
    assert result["limiter"] == "CURVATURE"
    assert result["component_count"] == 2


def test_far_apart_rings_report_their_gap():
    result = _native.compute_continuous_reach([circle(128), circle(128, centre=(10.0, 0.0))])
    assert result["inter_component_distance"] == pytest.approx(8.0, rel=1e-10)
    assert result["limiter"] != "INTER_COMPONENT"


def test_smallest_pairs_are_taken_over_all_components():
    # Self pairs: diameters 4 and 2, the smaller on the second curve. Pairs
    # between curves: gaps 3, 5.5 and 0.5, the smallest between the last two.
    curves = [circle(128, radius=2.0), circle(128, centre=(5.0, 0.0)), circle(128, centre=(7.5, 0.0))]
    result = _native.compute_continuous_reach(curves)
    assert result["self_dcsd"] == pytest.approx(2.0, rel=1e-6)
    assert result["inter_component_distance"] == pytest.approx(0.5, rel=1e-9)
    assert result["limiter"] == "INTER_COMPONENT"
    assert result["curvature_intervals_examined"] == 3 * 128


def _exact_torus_knot_curvature_radius() -> float:
    def kappa(s):
        c2, s2, c3, s3 = np.cos(2 * s), np.sin(2 * s), np.cos(3 * s), np.sin(3 * s)
        rho, drho, ddrho = 4 + c3, -3 * s3, -9 * c3
        d1 = np.stack((drho * c2 - 2 * rho * s2, drho * s2 + 2 * rho * c2, 3 * c3), axis=-1)
        d2 = np.stack(
            (
                ddrho * c2 - 4 * drho * s2 - 4 * rho * c2,
                ddrho * s2 + 4 * drho * c2 - 4 * rho * s2,
                -9 * s3,
            ),
            axis=-1,
        )
        return np.linalg.norm(np.cross(d1, d2), axis=-1) / np.linalg.norm(d1, axis=-1) ** 3

    grid = np.linspace(0.0, 2 * np.pi, 4001)
    s0 = grid[np.argmax(kappa(grid))]
    res = minimize_scalar(lambda s: -kappa(s), bounds=(s0 - 0.01, s0 + 0.01), method="bounded")
    return -1.0 / res.fun


def test_torus_knot_reach_is_set_by_its_core_chord():
    result = _native.analyze_smooth_resolved_tube([torus_knot_23(400)])
    exact_length = quad(lambda s: math.sqrt(9 + 4 * (4 + math.cos(3 * s)) ** 2), 0, 2 * math.pi, epsabs=0.0, epsrel=1e-13)[0]
    assert exact_length == pytest.approx(53.7774815605, abs=1e-9)
    assert result["self_dcsd"] == pytest.approx(2.0, rel=1e-6)
    assert result["reach"] == pytest.approx(1.0, rel=1e-6)
    assert result["limiter"] == "SELF_DCSD"
    assert _exact_torus_knot_curvature_radius() == pytest.approx(3.44114, abs=1e-5)
    assert result["curvature_radius"] == pytest.approx(_exact_torus_knot_curvature_radius(), rel=3e-4)
    assert result["spline_length"] == pytest.approx(exact_length, rel=1e-8)
    assert result["ropelength_rad"] == result["spline_length"] / result["reach"]
    assert result["ropelength_diam"] == result["ropelength_rad"] * 0.5
    assert result["search_converged"] is True
    assert result["converged"] is True
    assert result["length_converged"] is True


def test_collinear_points_have_no_finite_radius():
    t = np.array([0.0, 1.0, 2.5, 4.0, 3.0, 1.5])
    line = np.column_stack((t, 2 * t, 4 * t))  # ratios 1:2:4 keep the chords parallel to the bit
    reach = _native.compute_continuous_reach([line])
    tube = _native.analyze_smooth_resolved_tube([line])
    for key in ("curvature_radius", "self_dcsd", "self_radius", "reach"):
        assert reach[key] == math.inf and tube[key] == math.inf, key
    assert reach["limiter"] == tube["limiter"] == "CURVATURE"
    assert reach["dcsd_seed_count"] == 0
    assert math.isnan(tube["ropelength_rad"]) and math.isnan(tube["ropelength_diam"])
    assert tube["converged"] is False


def test_empty_curve_list_gives_the_initial_result():
    reach = _native.compute_continuous_reach([])
    tube = _native.analyze_smooth_resolved_tube([])
    assert reach["limiter"] == tube["limiter"] == "ERROR"
    assert reach["reach"] == tube["reach"] == 0.0
    assert reach["component_count"] == 0
    assert reach["search_converged"] is False
    assert reach["refinement_tolerance"] == tube["refinement_tolerance"] == 1e-13
    assert tube["spline_length"] == tube["spline_length_error"] == 0.0
    assert tube["length_interval_count"] == 0
    assert tube["converged"] is False and tube["length_converged"] is False


def test_both_dictionaries_report_one_analysis():
    curves = [trefoil(200), circle(50, radius=0.8, z=5.0)]
    reach = _native.compute_continuous_reach(curves)
    tube = _native.analyze_smooth_resolved_tube(curves)
    shared = set(reach) & set(tube)
    assert {k: reach[k] for k in shared} == {k: tube[k] for k in shared}
    assert tube["orthogonality_residual"] == reach["orth_residual"]
    assert reach["curvature_intervals_examined"] == 250


@pytest.mark.parametrize("function", ["compute_continuous_reach", "analyze_smooth_resolved_tube"])
@pytest.mark.parametrize(
    "curves, error, message",
    [
        ([circle(8), circle(3)], ValueError, "PeriodicCubicSpline3D requires >= 4 points"),
        ([np.zeros((5, 2))], ValueError, "Expected (N,3) array: curves[0] has shape (5, 2)"),
        ((circle(8),), TypeError, None),
    ],
    ids=["three-points", "two-columns", "tuple"],
)
def test_argument_errors(function, curves, error, message):
    with pytest.raises(error) as info:
        getattr(_native, function)(curves)
    if message is not None:
        assert str(info.value) == message
