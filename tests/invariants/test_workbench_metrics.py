"""Sampling, curve metrics and comparison of .fseries files."""

from __future__ import annotations

import math

import numpy as np
import pytest
from scipy import integrate, special

from tolvane import _native

UNIT_CIRCLE = [(1.0, 0.0, 0.0, 1.0, 0.0, 0.0)]
TREFOIL = [(0.0, 1.0, 1.0, 0.0, 0.0, 0.0), (0.0, 2.0, -2.0, 0.0, 0.0, 0.0), (0.0, 0.0, 0.0, 0.0, 0.0, -1.0)]


def evaluate(rows, n):
    """NumPy transcription of a Fourier curve at s_i = 2*pi*i/n, centred."""
    s = np.arange(n) * (2 * np.pi) / n
    points = np.zeros((n, 3))
    for k, row in enumerate(rows, start=1):
        for axis in range(3):
            points[:, axis] += row[2 * axis] * np.cos(k * s) + row[2 * axis + 1] * np.sin(k * s)
    return points - points.mean(axis=0)


def brute_force_min_distance(points, skip):
    n = len(points)
    index = np.arange(n)
    gap = np.abs(index[:, None] - index[None, :])
    cyclic = np.minimum(gap, n - gap)
    distance = np.sqrt(((points[:, None, :] - points[None, :, :]) ** 2).sum(axis=2))
    allowed = distance[cyclic > skip]
    return allowed.min() if allowed.size else 1e300


@pytest.fixture
def unit_circle_file(fseries_file):
    return fseries_file(UNIT_CIRCLE, "circle.fseries")


# Regular 1024-gon of circumradius 1. Each discrete curvature is exactly 1 (the
# turn of the unit tangents equals the edge length); rounding of the 1024-term
# sums stays below 1e-11, so 1e-9 leaves room.
N = 1024


def test_unit_circle_curve_metrics_are_the_regular_polygons(unit_circle_file):
    chord_sum = 2 * N * math.sin(math.pi / N)
    assert _native.curve_length_from_fseries(unit_circle_file, N) == pytest.approx(chord_sum, rel=1e-12)
    r = _native.compute_curve_metrics_from_fseries(unit_circle_file, N, 3)
    assert (r.path, r.nsamples) == (unit_circle_file, N)
    assert r.L == pytest.approx(chord_sum, rel=1e-12)
    assert r.ds_avg == pytest.approx(chord_sum / N, rel=1e-12)
    assert r.kappa_max == pytest.approx(1.0, abs=1e-9)
    assert r.kappa_mean == pytest.approx(1.0, abs=1e-9)
    assert r.bend_energy == pytest.approx(r.L, rel=1e-9)
    assert r.min_non_neighbor_dist == pytest.approx(2 * math.sin(4 * math.pi / N), rel=1e-9)
    # Edges 4 apart are closest at their facing ends, 3 chords apart.
    assert r.reach_proxy == pytest.approx(math.sin(3 * math.pi / N), rel=1e-9)
    assert (r.m_loc, r.E_nonlocal, r.E_local_match, r.E_core_int, r.E_total, r.rho_outer, r.Gamma) == (0,) * 7


@pytest.mark.parametrize(
    "skip, expected",
    [
        (3, 2 * math.sin(4 * math.pi / N)),
        (0, 2 * math.sin(math.pi / N)),
        (-5, 2 * math.sin(math.pi / N)),
        (N // 2 - 1, 2.0),
        (N // 2, 1e300),
        (2**31 - 1, 1e300),
    ],
    ids=["skip3", "skip0_neighbours", "negative_skip", "opposite_points", "half_n_no_pair", "int32_max"],
)
def test_unit_circle_min_non_neighbor_distance(unit_circle_file, skip, expected):
    # Samples i and j lie 2 sin(pi |i - j| / N) apart.
    value = _native.min_non_neighbor_distance_from_fseries(unit_circle_file, N, skip)
    assert value == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize(
    "skip, expected",
    [
        (3, math.sin(3 * math.pi / N)),
        (1, math.sin(math.pi / N)),
        (0, math.sin(math.pi / N)),
        (-2, math.sin(math.pi / N)),
        (N // 2, math.cos(math.pi / N)),
        (N, math.cos(math.pi / N)),
    ],
    ids=["skip3_edges_4_apart", "skip1_edges_2_apart", "skip0_as_1", "negative_skip_as_1", "no_edge_pair", "beyond_n"],
)
def test_unit_circle_reach_proxy(unit_circle_file, skip, expected):
    # Once no edge pair qualifies the thickness is the polygon's minrad,
    # half an edge over tan(pi/N): cos(pi/N).
    assert _native.reach_proxy_from_fseries(unit_circle_file, N, skip) == pytest.approx(expected, rel=1e-9)


@pytest.mark.parametrize("n", [0, 1, 2, 3])
def test_too_few_samples_give_zero_neighbour_measures(unit_circle_file, n):
    assert _native.min_non_neighbor_distance_from_fseries(unit_circle_file, n, 0) == 0.0
    assert _native.reach_proxy_from_fseries(unit_circle_file, n, 0) == 0.0
    r = _native.compute_curve_metrics_from_fseries(unit_circle_file, n, 0)
    assert (r.min_non_neighbor_dist, r.reach_proxy) == (0.0, 0.0)
    if n < 3:
        # No turn without three vertices; L is still the closed polygon's.
        assert (r.kappa_max, r.kappa_mean, r.bend_energy) == (0.0, 0.0, 0.0)
        assert r.L == pytest.approx([0.0, 0.0, 4.0][n], abs=1e-15)
    assert r.ds_avg == (0.0 if n == 0 else r.L / n)


def test_samples_match_a_numpy_evaluation_and_do_not_repeat_the_start(fseries_file):
    path = fseries_file(TREFOIL)
    samples = np.array(_native.sample_curve_centered(path, 300))
    assert samples.shape == (300, 3)
    # Harmonics summed in a different order: a few ulps of the radius 3.
    np.testing.assert_allclose(samples, evaluate(TREFOIL, 300), rtol=0, atol=1e-13)
    assert np.abs(samples.mean(axis=0)).max() < 1e-14
    assert _native.sample_curve_centered(path, 0) == []


def test_samples_are_centred_when_the_count_aliases_a_harmonic(fseries_file):
    # At three samples cos 3s is 1 at every sample: a constant the centring
    # removes, leaving cos s.
    rows = [(1.0, 0.0, 0.0, 1.0, 0.0, 0.0), (0.0,) * 6, (0.5, 0.0, 0.0, 0.0, 0.0, 0.0)]
    samples = np.array(_native.sample_curve_centered(fseries_file(rows), 3))
    expected = evaluate(rows[:1], 3)
    np.testing.assert_allclose(samples, expected, rtol=0, atol=1e-15)


def test_largest_block_is_sampled(tmp_path):
    path = tmp_path / "two.fseries"
    path.write_text("% small\n2 0 0 2 0 0\n\n% large\n1 0 0 1 0 0\n0 0 0 0 0 0\n\n% small again\n3 0 0 3 0 0\n")
    assert _native.curve_length_from_fseries(str(path), 64) == pytest.approx(2 * 64 * math.sin(math.pi / 64))


@pytest.mark.parametrize("skip", [0, 3, 17, 60])
def test_min_non_neighbor_distance_matches_brute_force(fseries_file, skip):
    path = fseries_file(TREFOIL)
    samples = np.array(_native.sample_curve_centered(path, 150))
    # Same three squares summed in the same order: bit for bit.
    assert _native.min_non_neighbor_distance_from_fseries(path, 150, skip) == brute_force_min_distance(samples, skip)


def ellipse_truths(a, b):
    """Length, largest and parameter-mean curvature, and bending energy of (a cos s, b sin s)."""
    m = 1.0 - (b / a) ** 2
    speed = lambda s: math.hypot(a * math.sin(s), b * math.cos(s))
    kappa = lambda s: a * b / speed(s) ** 3
    options = dict(limit=200, epsabs=1e-13, epsrel=1e-13)
    return {
        "L": 4 * a * special.ellipe(m),
        "kappa_max": a / b**2,
        "kappa_mean": integrate.quad(kappa, 0, 2 * math.pi, **options)[0] / (2 * math.pi),
        "bend_energy": integrate.quad(lambda s: kappa(s) ** 2 * speed(s), 0, 2 * math.pi, **options)[0],
    }


@pytest.mark.parametrize("a, b", [(2.0, 1.0), (1.0, 0.25)], ids=["ellipse_2_1", "ellipse_4_1"])
def test_ellipse_metrics_converge_to_the_smooth_curve(fseries_file, a, b):
    path = fseries_file([(a, 0.0, 0.0, b, 0.0, 0.0)])
    r = _native.compute_curve_metrics_from_fseries(path, 4096, 3)
    # Chord and turning-angle errors are O(h^2), h = L/4096: below 1e-5
    # relative for these eccentricities.
    for name, expected in ellipse_truths(a, b).items():
        assert getattr(r, name) == pytest.approx(expected, rel=1e-5), name


def test_resolved_tube_metrics_analyse_the_samples(fseries_file):
    # A 2:1 ellipse is far from equilateral: edge lengths differ by about 40 %
    # of their mean, so the 1e-2 tolerance fails it.
    path = fseries_file([(2.0, 0.0, 0.0, 1.0, 0.0, 0.0)])
    tube = _native.resolved_tube_metrics_from_fseries(path, 256, 3)
    assert isinstance(tube, _native.ResolvedTubeMetrics)
    direct = _native.resolved_tube_analyze(_native.sample_curve_centered(path, 256), 3, 1e-3, 1e-2)
    for name in ("length", "minrad", "min_dcsd", "thickness_rad", "edge_length_max_rel_dev", "equilateral_ok"):
        assert getattr(tube, name) == getattr(direct, name), name
    assert [(s.i, s.j) for s in tube.struts] == [(s.i, s.j) for s in direct.struts]
    assert not tube.equilateral_ok
    assert _native.resolved_tube_metrics_from_fseries(path, 256, 0).min_dcsd == pytest.approx(
        _native.resolved_tube_metrics_from_fseries(path, 256, 1).min_dcsd, rel=0
    )
    with pytest.raises(ValueError, match=r"^analyze requires at least 3 points\.$"):
        _native.resolved_tube_metrics_from_fseries(path, 2, 3)


COMPARE_KEYS = sorted(
    [f"{name}_{side}" for name in ("L", "kappa_max", "kappa_mean", "bend_energy", "reach_proxy") for side in "ab"]
    + [f"d{name}" for name in ("L", "kappa_max", "kappa_mean", "bend_energy", "reach_proxy")]
    + ["rms_point_delta"]
)


def test_compare_a_file_with_itself(fseries_file):
    path = fseries_file(TREFOIL)
    result = _native.compare_fseries_files(path, path, 512, 3)
    assert list(result) == COMPARE_KEYS and len(result) == 16
    assert all(result["d" + name] == 0.0 for name in ("L", "kappa_max", "kappa_mean", "bend_energy", "reach_proxy"))
    assert result["rms_point_delta"] == 0.0
    single = _native.compute_curve_metrics_from_fseries(path, 512, 3)
    assert (result["L_a"], result["kappa_max_b"], result["reach_proxy_a"]) == (
        single.L,
        single.kappa_max,
        single.reach_proxy,
    )


def test_compare_unit_circle_with_radius_two_circle(fseries_file):
    small = fseries_file(UNIT_CIRCLE, "small.fseries")
    large = fseries_file([(2.0, 0.0, 0.0, 2.0, 0.0, 0.0)], "large.fseries")
    result = _native.compare_fseries_files(small, large, 1024, 3)
    # Corresponding samples lie 1 apart; differences are b minus a, and
    # scaling by 2 doubles lengths, halves curvatures and the bending energy.
    assert result["rms_point_delta"] == pytest.approx(1.0, rel=1e-12)
    assert result["dL"] == pytest.approx(result["L_a"], rel=1e-12)
    assert result["dkappa_max"] == pytest.approx(-0.5, rel=1e-9)
    assert result["dbend_energy"] == pytest.approx(-result["bend_energy_a"] / 2, rel=1e-9)
    assert result["dreach_proxy"] == pytest.approx(result["reach_proxy_a"], rel=1e-9)
    reverse = _native.compare_fseries_files(large, small, 1024, 3)
    assert reverse["dL"] == -result["dL"]


@pytest.mark.parametrize(
    "call",
    [
        pytest.param(lambda path: _native.reach_proxy_from_fseries(path, 30_000, 3), id="reach_proxy"),
        pytest.param(lambda path: _native.resolved_tube_metrics_from_fseries(path, 30_000, 3), id="tube_metrics"),
        pytest.param(lambda path: _native.compare_fseries_files(path, path, 30_000, 3), id="compare"),
    ],
)
def test_ctrl_c_stops_the_tube_analysis_of_the_samples(fseries_file, call, interrupted_after):
    # A curve without extent: its 30,000 samples coincide, so every edge pair
    # lies at distance 0 and the edge-pair search visits all 4.5e8 of them, many
    # seconds of work, while sampling takes milliseconds.
    path = fseries_file([(0.0, 0.0, 0.0, 0.0, 0.0, 0.0)])
    assert interrupted_after(lambda: call(path)) < 2.0


@pytest.mark.parametrize("radius_b", [0.25, 3.0, 11.0])
def test_rms_point_delta_of_concentric_circles(fseries_file, radius_b):
    # Sample i of either circle lies at angle 2 pi i / N, so corresponding
    # samples are |radius_b - 1| apart and so is their root mean square.
    small = fseries_file(UNIT_CIRCLE, "unit.fseries")
    other = fseries_file([(radius_b, 0.0, 0.0, radius_b, 0.0, 0.0)], "other.fseries")
    result = _native.compare_fseries_files(small, other, 256, 3)
    assert result["rms_point_delta"] == pytest.approx(abs(radius_b - 1.0), rel=1e-12)
