"""Geometry certificates: tube, contact saturation, first hitting and rank 9."""

from __future__ import annotations

import hashlib
import math
import struct

import numpy as np
import pytest

from tolvane import _native

API = _native.GeometryCertificateAPI
Status = _native.CertificateStatus
NAN = float("nan")
INF = float("inf")


def regular_polygon(n, radius, centre=(0.0, 0.0, 0.0)):
    return [
        [centre[0] + radius * math.cos(2 * math.pi * i / n), centre[1] + radius * math.sin(2 * math.pi * i / n),
         centre[2]]
        for i in range(n)
    ]


def packed_digest(points):
    return hashlib.sha256(b"".join(struct.pack("<3d", *p) for p in points)).hexdigest()


# Tip vertices (±3, 0) turn by 2·atan(2): minrad √5/(2·tan(atan 2)) = √5/4. Of the three
# edge pairs more than two apart the edges y = ±1 are closest: min_dcsd 2.
LONG_HEXAGON = [[3, 0, 0], [1, 1, 0], [-1, 1, 0], [-3, 0, 0], [-1, -1, 0], [1, -1, 0]]
LONG_HEXAGON_MINRAD = math.sqrt(5) / 4


# --- fingerprints -------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "points, digest",
    [
        ([], hashlib.sha256(b"").hexdigest()),
        ([[1.0, 0.0, 0.0]], hashlib.sha256(bytes.fromhex("000000000000F03F") + bytes(16)).hexdigest()),
    ],
    ids=["no-points", "unit-x"],
)
def test_fingerprint_examples(points, digest):
    assert API.sha256_hex_of_points(points) == digest
    assert _native.PolygonalSmoothCertificateAPI.fingerprint_points(points) == digest


def test_fingerprint_is_sha256_of_little_endian_doubles():
    rng = np.random.default_rng(35)
    points = rng.normal(size=(17, 3)) * 10.0 ** rng.integers(-300, 300, size=(17, 3))
    points[3] = [-0.0, 0.0, -0.0]
    expected = packed_digest(points.tolist())
    assert API.sha256_hex_of_points(points) == expected
    assert API.sha256_hex_of_points(points.tolist()) == expected
    assert _native.PolygonalSmoothCertificateAPI.fingerprint_points(points) == expected
    # The sign of zero is part of the geometry's bytes.
    assert API.sha256_hex_of_points([[0.0, 0.0, 0.0]]) != API.sha256_hex_of_points([[-0.0, 0.0, 0.0]])


# --- tube geometry ------------------------------------------------------------------------------------


def test_tube_figures_are_those_of_the_tube_analysis():
    n, radius = 64, 1.5
    points = regular_polygon(n, radius)
    certificate = API.evaluate_tube_geometry(points, 0.05)
    tube = _native.resolved_tube_analyze(points, 2, 1e-3, 1e-3)
    # The analysis takes the turning angle through an arc cosine: its error is about
    # 1e-16 / (2π/64) relative, far inside 1e-12.
    assert certificate.minimum_radius_of_curvature == pytest.approx(radius * math.cos(math.pi / n), rel=1e-12)
    assert certificate.minimum_radius_of_curvature == tube.minrad
    assert certificate.minimum_separation == tube.min_dcsd
    assert certificate.discretization_error == tube.edge_length_max_rel_dev
    assert certificate.thickness_margin == tube.min_dcsd - 2 * 0.05
    assert certificate.tube_radius == 0.05
    assert certificate.geometry_hash == packed_digest(points)


def test_opposite_edges_of_a_hexagon_set_the_separation():
    # Only opposite edges are more than two apart: their distance is 2·R·cos(π/6).
    certificate = API.evaluate_tube_geometry(regular_polygon(6, 1.0), 0.8)
    assert certificate.minimum_separation == pytest.approx(math.sqrt(3), rel=1e-14)
    assert certificate.minimum_radius_of_curvature == pytest.approx(math.sqrt(3) / 2, rel=1e-14)
    assert certificate.status == Status.Pass


# 64-gon of radius 1: minrad cos(π/64) ≈ 0.9988, min_dcsd ≈ 0.196 (edges three apart).
@pytest.mark.parametrize(
    "points, tube_radius, kwargs, status",
    [
        (regular_polygon(64, 1.0), 0.09, {}, Status.Pass),
        (regular_polygon(64, 1.0), 0.5, {}, Status.Fail),  # bends fine, strands too close
        (regular_polygon(64, 1.0), 0.09, {"separation_tol": 0.1}, Status.Fail),
        (LONG_HEXAGON, 0.5, {}, Status.Pass),
        (LONG_HEXAGON, 0.6, {}, Status.Fail),  # strands clear, tips bend too tightly
        (LONG_HEXAGON, 0.6, {"curvature_tol": 0.1}, Status.Pass),  # 0.6 / (√5/4) ≈ 1.073
        (LONG_HEXAGON, LONG_HEXAGON_MINRAD * (1 + 1e-6), {"curvature_tol": 2e-6}, Status.Pass),
        (LONG_HEXAGON, LONG_HEXAGON_MINRAD * (1 + 1e-6), {"curvature_tol": 0.0}, Status.Fail),
    ],
    ids=["thin-tube", "separation-fails", "separation-tol-counts", "hexagon-fits", "curvature-fails",
         "curvature-tol-counts", "within-curvature-tol", "beyond-curvature-tol"],
)
def test_tube_verdict(points, tube_radius, kwargs, status):
    assert API.evaluate_tube_geometry(points, tube_radius, **kwargs).status == status


def test_translated_copy_keeps_the_verdict_and_changes_the_hash():
    points = regular_polygon(32, 1.0)
    moved = regular_polygon(32, 1.0, centre=(0.25, -3.0, 7.0))
    for tube_radius in (0.15, 0.5):
        a = API.evaluate_tube_geometry(points, tube_radius)
        b = API.evaluate_tube_geometry(np.array(moved), tube_radius)
        assert a.status == b.status
        # Translation rounds each coordinate once: figures agree to a few ulps of the offset.
        assert b.minimum_separation == pytest.approx(a.minimum_separation, rel=1e-13)
        assert b.minimum_radius_of_curvature == pytest.approx(a.minimum_radius_of_curvature, rel=1e-12)
        assert a.geometry_hash != b.geometry_hash


@pytest.mark.parametrize(
    "points, tube_radius, kwargs",
    [
        ([[0, 0, 0], [1, 0, 0]], 0.1, {}),
        (regular_polygon(8, 1.0), 0.0, {}),
        (regular_polygon(8, 1.0), -0.1, {}),
        (regular_polygon(8, 1.0), NAN, {}),
        (regular_polygon(8, 1.0), 0.1, {"separation_tol": NAN}),
        (regular_polygon(8, 1.0), 0.1, {"separation_tol": -1e-12}),
        (regular_polygon(8, 1.0), 0.1, {"curvature_tol": NAN}),
        (regular_polygon(8, 1.0), 0.1, {"curvature_tol": -1.0}),
        # An infinite tolerance would certify any polygon (a needle-thin radius of curvature passes 1 + inf),
        # an infinite radius none: unusable like NaN.
        (regular_polygon(8, 1.0), 0.1, {"curvature_tol": INF}),
        (regular_polygon(8, 1.0), 0.1, {"separation_tol": INF}),
        (regular_polygon(8, 1.0), INF, {}),
    ],
    ids=["two-points", "radius-zero", "radius-negative", "radius-nan", "separation-tol-nan",
         "separation-tol-negative", "curvature-tol-nan", "curvature-tol-negative", "curvature-tol-inf",
         "separation-tol-inf", "radius-inf"],
)
def test_unusable_tube_input_is_indeterminate_and_hashed(points, tube_radius, kwargs):
    certificate = API.evaluate_tube_geometry(points, tube_radius, **kwargs)
    assert certificate.status == Status.Indeterminate
    assert certificate.geometry_hash == packed_digest(points)
    assert (certificate.minimum_separation, certificate.minimum_radius_of_curvature) == (0.0, 0.0)
    assert math.isnan(certificate.tube_radius) or certificate.tube_radius == tube_radius


def test_polygon_without_a_qualifying_edge_pair_is_indeterminate():
    # A square has no edges more than two apart: min_dcsd is +inf.
    certificate = API.evaluate_tube_geometry([[1, 0, 0], [0, 1, 0], [-1, 0, 0], [0, -1, 0]], 0.1)
    assert certificate.status == Status.Indeterminate
    assert certificate.minimum_separation == INF


# --- contact saturation -------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "pressures, saturation, kwargs, status, peak, count",
    [
        ([0.5, 0.9], 1.0, {}, Status.Pass, 0.9, 2),
        ([0.5, 1.0 + 1e-12], 1.0, {}, Status.Pass, 1.0 + 1e-12, 2),
        ([0.5, 1.1], 1.0, {}, Status.Fail, 1.1, 2),
        ([0.5, 1.0 + 1e-6], 1.0, {}, Status.Fail, 1.0 + 1e-6, 2),
        ([0.5, 1.0 + 1e-6], 1.0, {"ratio_epsilon": 1e-5}, Status.Pass, 1.0 + 1e-6, 2),
        ([1.0, 2.0, 0.0], 4.0, {}, Status.Pass, 2.0, 2),
        ([0.5, 0.9, 0.2], 1.0, {"pressure_floor": 0.5}, Status.Pass, 0.9, 1),
        ([0.3, 0.1], 1.0, {"pressure_floor": 0.5}, Status.Pass, 0.3, 0),
        ([0.0, -0.0], 1.0, {}, Status.Pass, 0.0, 0),
    ],
    ids=["below", "within-epsilon", "above", "just-above", "wider-epsilon", "zero-pressure-inactive", "floor",
         "all-below-floor", "negative-zero-allowed"],
)
def test_contact_saturation(pressures, saturation, kwargs, status, peak, count):
    result = API.evaluate_contact_saturation(pressures, saturation, **kwargs)
    assert result.status == status
    assert result.peak_contact_pressure == peak
    assert result.active_contact_count == count
    assert result.saturation_pressure == saturation
    assert result.saturation_ratio == peak / saturation


@pytest.mark.parametrize(
    "pressures, saturation, kwargs",
    [
        ([0.5, -1.0], 1.0, {}),
        ([0.5, NAN], 1.0, {}),
        ([2.0, INF], 1.0, {}),
        ([], 1.0, {}),
        ([0.5], 0.0, {}),
        ([0.5], NAN, {}),
        ([0.5], 1.0, {"ratio_epsilon": -1e-9}),
        ([0.5], 1.0, {"pressure_floor": NAN}),
        # Each of these would pass any list: ratio 0, any ratio within epsilon, no pressure above the floor.
        ([5.0], INF, {}),
        ([5.0], 1.0, {"ratio_epsilon": INF}),
        ([5.0], 1.0, {"pressure_floor": INF}),
    ],
    ids=["negative", "nan", "infinite", "empty", "saturation-zero", "saturation-nan", "epsilon-negative",
         "floor-nan", "saturation-inf", "epsilon-inf", "floor-inf"],
)
def test_unusable_contact_input_is_indeterminate(pressures, saturation, kwargs):
    result = API.evaluate_contact_saturation(pressures, saturation, **kwargs)
    assert result.status == Status.Indeterminate
    assert (result.peak_contact_pressure, result.saturation_ratio, result.active_contact_count) == (0.0, 0.0, 0)


# --- first hitting ------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "times, observable, threshold, status, time, index",
    [
        ([0, 1, 2], [0, 0.5, 1], 0.75, Status.Pass, 1.5, 2),
        ([0, 1, 2], [0, 0.5, 1], 2.0, Status.Fail, INF, 3),
        ([0, 1, 2], [0, 0.5, 1], -1.0, Status.Pass, 0.0, 0),
        ([0, 1, 2], [0, 0.5, 1], 0.5, Status.Pass, 1.0, 1),
        ([0, 1, 1, 3], [0, 0.2, 0.8, 1], 0.5, Status.Pass, 1.0, 2),  # a jump at a repeated time
        ([0, 2, 4, 6], [0, 1, -1, 3], 2.0, Status.Pass, 5.5, 3),  # first upward crossing, not the first rise
        # Rises of any size interpolate alike (a rise below 1e-30 once counted as none and hit at the earlier
        # sample): the observable reaches 1e-31 only at t = 1.
        ([0, 1], [0, 1e-31], 1e-31, Status.Pass, 1.0, 1),
        ([0, 4], [-3e-300, 1e-300], 0.0, Status.Pass, 3.0, 1),
        # A rise or a time step beyond the double range (2e308) is taken from halves.
        ([0, 1], [-1e308, 1e308], 0.0, Status.Pass, 0.5, 1),
        ([-1e308, 1e308], [-1.0, 3.0], 0.0, Status.Pass, -5e307, 1),
        # A fraction below the normal range, 3e-320 / 7, times a long step: the quotient alone keeps few digits
        # (4.28355e-21, 5e-4 off); the true time rounds to 4.28566657364007e-21.
        ([0, 1e300], [-3e-320, 7.0], 0.0, Status.Pass, 4.28566657364007e-21, 1),
    ],
    ids=["interpolated", "never", "at-once", "on-sample", "repeated-time", "after-a-dip", "tiny-rise", "tiny-values",
         "rise-overflows", "step-overflows", "fraction-subnormal"],
)
def test_first_hitting(times, observable, threshold, status, time, index):
    result = API.chronos_first_hitting(times, observable, threshold)
    assert (result.status, result.first_hitting_time, result.event_index, result.threshold) == (
        status, time, index, threshold)


def test_first_hitting_of_a_rising_series_inverts_linear_interpolation():
    rng = np.random.default_rng(7)
    times = np.cumsum(rng.uniform(0.1, 1.0, 200))
    observable = np.cumsum(rng.uniform(0.01, 1.0, 200))
    for threshold in rng.uniform(observable[0], observable[-1], 20):
        result = API.chronos_first_hitting(times, observable, threshold)
        # One interpolation in each direction: a few ulps of the times.
        assert result.first_hitting_time == pytest.approx(np.interp(threshold, observable, times), rel=1e-13)
        assert result.event_index == int(np.searchsorted(observable, threshold))


@pytest.mark.parametrize(
    "times, observable, threshold",
    [
        ([0, 2, 1], [0, 0.5, 1], 0.75),
        ([0], [0], -1.0),
        ([0, 1, 2], [0, 0.5], 0.25),
        ([0, 1], [0, 1], NAN),
        ([0, 1], [0, 1], INF),
        ([0, INF], [0, 1], 0.5),
        ([0, 1], [NAN, 1], 0.5),
    ],
    ids=["decreasing-times", "one-sample", "length-mismatch", "threshold-nan", "threshold-inf", "time-inf",
         "observable-nan"],
)
def test_unusable_series_is_indeterminate(times, observable, threshold):
    result = API.chronos_first_hitting(times, observable, threshold)
    assert (result.status, result.first_hitting_time, result.event_index) == (Status.Indeterminate, 0.0, 0)


# --- rank 9 -------------------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "values, kwargs, status, rank, conditioning",
    [
        ([1.0] * 9, {}, Status.Pass, 9, 1.0),
        ([1.0] * 8 + [0.0], {}, Status.Fail, 8, 1.0),
        ([1.0] + [1e-13] * 8, {"tau_rank": 1e-12}, Status.Fail, 1, 1.0),
        ([1.0] * 8 + [0.001], {"max_conditioning": 100.0}, Status.Indeterminate, 9, 1000.0),
        ([1.0] * 8 + [0.001], {}, Status.Pass, 9, 1000.0),
        ([1.0] * 8 + [0.01], {"max_conditioning": 100.0}, Status.Pass, 9, 100.0),  # 1/0.01 is 100.0 exactly
        ([0.0] * 9, {}, Status.Fail, 0, INF),
        ([4.0, 2.0] + [1.0] * 7, {"tau_rank": 0.4}, Status.Fail, 2, 2.0),  # 2/4 counts, 1/4 does not
        ([1.0] * 9, {"tau_rank": 1.0}, Status.Fail, 0, 1.0),  # nothing counts: s_min stays s_max
    ],
    ids=["ones", "one-zero", "tiny-tail", "ill-conditioned", "conditioning-allowed", "conditioning-at-limit",
         "zeros", "tau-cut", "tau-one"],
)
def test_rank9(values, kwargs, status, rank, conditioning):
    result = API.rank9_from_singular_values(values, **kwargs)
    assert (result.status, result.numerical_rank, result.conditioning) == (status, rank, conditioning)
    assert result.singular_values == values


@pytest.mark.parametrize("rank", [9, 6, 1])
def test_rank9_agrees_with_numpy_on_low_rank_matrices(rank):
    rng = np.random.default_rng(rank)
    matrix = rng.normal(size=(9, rank)) @ rng.normal(size=(rank, 9))
    singular_values = np.linalg.svd(matrix, compute_uv=False)
    result = API.rank9_from_singular_values(singular_values)
    assert result.numerical_rank == np.linalg.matrix_rank(matrix)
    if rank == 9:
        assert result.conditioning == pytest.approx(np.linalg.cond(matrix), rel=1e-12)
        assert result.status == Status.Pass
    else:
        assert result.status == Status.Fail


@pytest.mark.parametrize(
    "values, kwargs",
    [
        ([1.0] * 8 + [-1e-3], {}),
        ([1.0] * 8 + [NAN], {}),
        ([1.0] * 8 + [INF], {}),
        ([1.0] * 9, {"tau_rank": 0.0}),
        ([1.0] * 9, {"max_conditioning": NAN}),
        ([1.0] * 8 + [1e-300], {"max_conditioning": INF}),  # would pass any rank-9 list
        ([1.0] * 9, {"tau_rank": INF}),
    ],
    ids=["negative", "nan", "infinite", "tau-zero", "conditioning-nan", "conditioning-inf", "tau-inf"],
)
def test_rank9_unusable_input_is_indeterminate(values, kwargs):
    result = API.rank9_from_singular_values(values, **kwargs)
    assert (result.status, result.numerical_rank, result.conditioning) == (Status.Indeterminate, 0, 0.0)


@pytest.mark.parametrize("count", [8, 10])
def test_rank9_needs_exactly_nine_values(count):
    with pytest.raises(TypeError):
        API.rank9_from_singular_values([1.0] * count)


# --- Python surface -----------------------------------------------------------------------------------


def test_records_are_read_only_results_holding_status_members():
    assert list(Status.__members__) == ["Pass", "Fail", "Indeterminate", "NotEvaluated"]
    assert [int(v) for v in Status.__members__.values()] == [0, 1, 2, 3]
    assert not any(hasattr(_native, name) for name in Status.__members__)
    results = [
        API.evaluate_tube_geometry(regular_polygon(6, 1.0), 0.5),
        API.evaluate_contact_saturation([0.5], 1.0),
        API.chronos_first_hitting([0, 1], [0, 1], 0.5),
        API.rank9_from_singular_values([1.0] * 9),
    ]
    for result in results:
        assert isinstance(result.status, Status)
        with pytest.raises(TypeError):
            type(result)()
        with pytest.raises(AttributeError):
            result.status = Status.Fail
    with pytest.raises(TypeError):
        API()


def test_ctrl_c_stops_a_long_tube_analysis(interrupted_after):
    # Edges between 30,000 random points criss-cross one small ball, so the edge-pair search prunes nothing:
    # 4.5e8 segment distances, many seconds of work. The interruption is not taken for a failed analysis
    # (which would only make the certificate Indeterminate).
    points = np.random.default_rng(2).normal(size=(30_000, 3))
    assert interrupted_after(lambda: API.evaluate_tube_geometry(points, 0.1)) < 2.0


def test_degenerate_polygons_are_graded_within_a_memory_limit(run_within_memory):
    # 8,192 coincident points: radius of curvature 0, so no tube fits (Fail), graded without holding the
    # 3.4e7 edge pairs at the minimal distance (once about 1.8 GB). A ring of radius 1e-4 and 6,000 points
    # lies within the analysis's contact tolerance 1e-3 of itself: its 1.8e7 edge pairs would all be
    # struts, more than an analysis reports, so the analysis fails and the certificate is Indeterminate.
    lines = run_within_memory(
        """
API = _native.GeometryCertificateAPI
certificate = API.evaluate_tube_geometry([[0.5, -1.0, 2.0]] * 8192, 0.1)
print(certificate.status.name, certificate.minimum_separation, certificate.minimum_radius_of_curvature)
s = 2 * np.pi * np.arange(6000) / 6000
tiny = np.stack([1e-4 * np.cos(s), 1e-4 * np.sin(s), 0 * s], axis=1)
certificate = API.evaluate_tube_geometry(tiny, 1e-6)
print(certificate.status.name, certificate.geometry_hash == API.sha256_hex_of_points(tiny))
"""
    )
    assert lines == ["Fail 0.0 0.0", "Indeterminate True"]
