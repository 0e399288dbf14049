"""Polygonal-smooth certificate against closed forms and a NumPy point-to-polygon distance."""

from __future__ import annotations

import hashlib
import math
import struct

import numpy as np
import pytest

from tolvane import _native

API = _native.PolygonalSmoothCertificateAPI
Status = _native.CertificateStatus
NAN = float("nan")
INF = float("inf")
LOOSE = {"hausdorff_tol": 1.0, "tangent_tol": 2.0, "curvature_tol": 1.0}


def circle(n, radius=1.0):
    s = 2 * np.pi * np.arange(n) / n
    return np.stack([radius * np.cos(s), radius * np.sin(s), np.zeros(n)], axis=1)


def evaluate(polygon, smooth, tube_radius=0.5, **tolerances):
    return API.evaluate(polygon, smooth, tube_radius, **{**LOOSE, **tolerances})


def packed_digest(points):
    return hashlib.sha256(b"".join(struct.pack("<3d", *p) for p in np.asarray(points, float).tolist())).hexdigest()


def numpy_directed_hausdorff(a, b):
    """Largest distance from a point of a to the closed polygon b, by broadcasting over every pair."""
    a, b = np.asarray(a, float), np.asarray(b, float)
    p = b
    d = np.roll(b, -1, axis=0) - b
    length_sq = np.einsum("ij,ij->i", d, d)
    w = a[:, None, :] - p[None, :, :]
    t = np.clip(np.einsum("ijk,jk->ij", w, d) / np.where(length_sq > 0, length_sq, 1.0), 0.0, 1.0)
    t = np.where(length_sq > 0, t, 0.0)
    offset = w - t[..., None] * d[None, :, :]
    return float(np.sqrt(np.einsum("ijk,ijk->ij", offset, offset)).min(axis=1).max())


# A convex octagon with even integer coordinates: every edge midpoint is exact, so it lies
# exactly on the polygon. Its edges point at 116.57°, 153.43°, 206.57°, ..., 63.43° (step
# alternating 36.87° and 53.13°).
OCTAGON = np.array([[6, 0, 0], [4, 4, 0], [0, 6, 0], [-4, 4, 0], [-6, 0, 0], [-4, -4, 0], [0, -6, 0], [4, -4, 0]],
                   float)


def subdivided(points):
    midpoints = (points + np.roll(points, -1, axis=0)) / 2
    return np.stack([points, midpoints], axis=1).reshape(-1, 3)


@pytest.mark.parametrize("n", [8, 64])
def test_polygon_against_its_circle(n):
    polygon, smooth = circle(n), circle(4 * n)
    certificate = evaluate(polygon, smooth)
    # Vertices lie on the circle; the farthest circle points are the edge midpoints' neighbours at
    # distance 1 - cos(π/n). The tube analysis takes turning angles through an arc cosine, whose
    # error grows as 1e-16/θ: about 1e-14 relative in each minrad at θ = 2π/256, and the
    # curvature error is a difference of two curvatures near 1 (hence the absolute 2e-12).
    assert certificate.hausdorff_bound == pytest.approx(1 - math.cos(math.pi / n), rel=1e-12, abs=1e-15)
    assert certificate.thickness_lower_bound == pytest.approx(math.cos(math.pi / n), rel=1e-12)
    expected_curvature_error = abs(1 / math.cos(math.pi / n) - 1 / math.cos(math.pi / (4 * n)))
    assert certificate.curvature_error == pytest.approx(expected_curvature_error, abs=2e-12)
    # Chord j of the polygon points at 2π(j - 1/2)/n, of the finer list at 2π(j - 1/2)/(4n):
    # unit vectors at angle Δ apart differ by 2 sin(Δ/2).
    j = np.arange(1, n + 1)
    expected_tangent_error = np.max(2 * np.abs(np.sin(3 * np.pi * (j - 0.5) / (4 * n))))
    assert certificate.tangent_error == pytest.approx(expected_tangent_error, abs=1e-12)
    polygon_tube = _native.resolved_tube_analyze(polygon, 2, 1e-3, 1e-3)
    smooth_tube = _native.resolved_tube_analyze(smooth, 2, 1e-3, 1e-3)
    assert certificate.curvature_error == abs(1 / polygon_tube.minrad - 1 / smooth_tube.minrad)
    assert certificate.thickness_lower_bound == min(polygon_tube.minrad, smooth_tube.minrad)


def figures(certificate):
    return (certificate.hausdorff_bound, certificate.tangent_error, certificate.curvature_error,
            certificate.thickness_lower_bound)


def test_figures_are_symmetric_and_hausdorff_agrees_with_numpy():
    rng = np.random.default_rng(106)
    for _ in range(5):
        polygon = circle(12) + rng.normal(scale=0.05, size=(12, 3))
        smooth = circle(50, radius=1.1) + rng.normal(scale=0.05, size=(50, 3))
        expected = max(numpy_directed_hausdorff(polygon, smooth), numpy_directed_hausdorff(smooth, polygon))
        forward = evaluate(polygon, smooth)
        assert figures(forward) == figures(evaluate(smooth, polygon))
        # NumPy sums the dot products in its own order: agreement to a few ulps.
        assert forward.hausdorff_bound == pytest.approx(expected, rel=1e-13)


@pytest.mark.parametrize("k", [-1000, -600, -520, 520, 600, 900], ids=lambda k: f"2^{k}")
def test_figures_are_those_of_size_one_at_every_power_of_two(k):
    # The Hausdorff scans compare squared distances: from 2^512 on they overflowed (a NaN bound, Indeterminate),
    # from 2^-512 down they underflowed (a bound of 0), and unit chords of 0 made the tangent error 0. Lengths scale,
    # curvatures scale inversely, the tangent error and the verdict stay; size 1 agrees with NumPy above.
    def trefoil(phase):
        s = 2 * np.pi * (np.arange(48) + phase) / 48
        return np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)

    # The trefoil and its samples a quarter step further on (tangent error 0.099, Hausdorff bound 0.019).
    polygon, smooth = trefoil(0.0), trefoil(0.25)
    base = API.evaluate(polygon, smooth, 0.05, 0.1, 0.2, 0.1)
    scaled = API.evaluate(np.ldexp(polygon, k), np.ldexp(smooth, k), math.ldexp(0.05, k), math.ldexp(0.1, k), 0.2,
                          math.ldexp(0.1, -k))
    assert base.status == Status.Pass
    expected = max(numpy_directed_hausdorff(polygon, smooth), numpy_directed_hausdorff(smooth, polygon))
    assert base.hausdorff_bound == pytest.approx(expected, rel=1e-13)
    assert (scaled.status, scaled.tangent_error) == (base.status, base.tangent_error)
    assert scaled.hausdorff_bound == math.ldexp(base.hausdorff_bound, k)
    assert scaled.thickness_lower_bound == math.ldexp(base.thickness_lower_bound, k)
    assert scaled.curvature_error == math.ldexp(base.curvature_error, -k)


def test_identical_lists_agree_exactly():
    points = circle(40, radius=2.0)
    certificate = evaluate(points, points)
    assert (certificate.hausdorff_bound, certificate.tangent_error, certificate.curvature_error) == (0.0, 0.0, 0.0)
    assert certificate.thickness_lower_bound == _native.resolved_tube_analyze(points, 2, 1e-3, 1e-3).minrad


@pytest.mark.parametrize("tube_radius, status", [(1.9, Status.Pass), (None, Status.Fail), (2.5, Status.Fail)],
                         ids=["inside", "equal", "outside"])
def test_identical_lists_pass_exactly_when_thicker_than_the_tube(tube_radius, status):
    points = circle(40, radius=2.0)
    minrad = _native.resolved_tube_analyze(points, 2, 1e-3, 1e-3).minrad
    assert evaluate(points, points, tube_radius=minrad if tube_radius is None else tube_radius).status == status


def test_identical_lists_pass_with_zero_tolerances():
    # Hausdorff bound, tangent and curvature errors are exactly 0, and each is compared as "at most".
    points = circle(40, radius=2.0)
    certificate = API.evaluate(points, points, 1.9, hausdorff_tol=0.0, tangent_tol=0.0, curvature_tol=0.0)
    assert certificate.status == Status.Pass


def test_subdivided_polygon_lies_on_the_polygon_but_its_chords_differ():
    certificate = evaluate(OCTAGON, subdivided(OCTAGON), tube_radius=0.1)
    assert certificate.hausdorff_bound == 0.0
    # Chord j of the octagon lies on edge j - 1, chord j of the subdivision on edge (j - 1) // 2.
    # Only the octagon's closing chord (edge 7, j = 8) and the subdivision's chord on edge 3 point
    # in opposite senses; the next largest turn is 143.13° at j = 7.
    assert certificate.tangent_error == pytest.approx(2.0, rel=1e-15)
    assert evaluate(OCTAGON, subdivided(OCTAGON), tube_radius=0.1, tangent_tol=1.99).status == Status.Fail


# The 16-gon against its circle at 64 points: h = 1 - cos(π/16) ≈ 0.0192, tangent error ≈ 2,
# curvature error ≈ 0.0188, thickness cos(π/16) ≈ 0.981.
@pytest.mark.parametrize(
    "tube_radius, tolerances, status",
    [
        (0.5, {}, Status.Pass),
        (0.99, {}, Status.Fail),
        (0.5, {"hausdorff_tol": 0.019}, Status.Fail),
        (0.5, {"hausdorff_tol": 0.0193}, Status.Pass),
        (0.5, {"tangent_tol": 1.9}, Status.Fail),
        (0.5, {"curvature_tol": 0.018}, Status.Fail),
        (0.5, {"curvature_tol": 0.019}, Status.Pass),
    ],
    ids=["loose", "thickness", "hausdorff-tight", "hausdorff-enough", "tangent-tight", "curvature-tight",
         "curvature-enough"],
)
def test_each_condition_decides(tube_radius, tolerances, status):
    assert evaluate(circle(16), circle(64), tube_radius=tube_radius, **tolerances).status == status


@pytest.mark.parametrize(
    "polygon, smooth, tube_radius, tolerances",
    [
        ([[0, 0, 0], [1, 0, 0]], circle(8), 0.1, {}),
        (circle(8), [[0, 0, 0], [1, 0, 0]], 0.1, {}),
        (circle(8), circle(32), 0.0, {}),
        (circle(8), circle(32), NAN, {}),
        (circle(8), circle(32), 0.1, {"hausdorff_tol": NAN}),
        (circle(8), circle(32), 0.1, {"tangent_tol": -1.0}),
        (circle(8), circle(32), 0.1, {"curvature_tol": NAN}),
        # An infinite tolerance passes any pair of curves (the chords of circle(8) against circle(32) differ
        # by up to 1.9), an infinite radius none.
        (circle(8), circle(32), 0.1, {"tangent_tol": INF}),
        (circle(8), circle(32), 0.1, {"hausdorff_tol": INF}),
        (circle(8), circle(32), 0.1, {"curvature_tol": INF}),
        (circle(8), circle(32), INF, {}),
    ],
    ids=["polygon-two-points", "smooth-two-points", "radius-zero", "radius-nan", "hausdorff-tol-nan",
         "tangent-tol-negative", "curvature-tol-nan", "tangent-tol-inf", "hausdorff-tol-inf", "curvature-tol-inf",
         "radius-inf"],
)
def test_unusable_input_is_indeterminate_with_both_hashes(polygon, smooth, tube_radius, tolerances):
    certificate = evaluate(polygon, smooth, tube_radius=tube_radius, **tolerances)
    assert certificate.status == Status.Indeterminate
    assert certificate.polygon_hash == packed_digest(polygon)
    assert certificate.smooth_hash == packed_digest(smooth)
    assert certificate.hausdorff_bound == 0.0


@pytest.mark.parametrize(
    "polygon, smooth",
    [
        ([[1, 2, 3]] * 4, [[1, 2, 3]] * 4),  # minrad 0 in both: +inf - +inf
        (np.vstack([circle(8), circle(8)[:1]]), circle(32)),  # repeated vertex: minrad 0, curvature +inf
        (np.vstack([circle(8)[:5], [[NAN, 0, 0]], circle(8)[6:]]), circle(32)),
    ],
    ids=["collapsed", "repeated-vertex", "nan-coordinate"],
)
def test_non_finite_figures_are_indeterminate(polygon, smooth):
    assert evaluate(polygon, smooth).status == Status.Indeterminate


def test_python_surface():
    certificate = evaluate(circle(8), circle(32))
    assert isinstance(certificate.status, Status)
    with pytest.raises(TypeError):
        _native.PolygonalSmoothCertificate()
    with pytest.raises(AttributeError):
        certificate.hausdorff_bound = 1.0
    assert API.evaluate(polygon_pts=circle(8).tolist(), smooth_pts=circle(32), tube_radius=0.5, hausdorff_tol=1.0,
                        tangent_tol=2.0, curvature_tol=1.0).status == Status.Pass
    # This topic's classes come before the Biot–Savart gate it also registers.
    names = list(vars(_native))
    assert names.index("PolygonalSmoothCertificateAPI") < names.index("BiotSavartGateResult")
    assert names.index("GeometryCertificateAPI") < names.index("PolygonalSmoothCertificate")


@pytest.mark.parametrize("which", ["polygon", "smooth"])
def test_ctrl_c_stops_a_long_tube_analysis(interrupted_after, which):
    # 30,000 random points: their edges criss-cross one small ball and the edge-pair search of either tube
    # analysis prunes nothing, many seconds of work. The interruption ends the call; it is not taken for a
    # failed analysis (Indeterminate).
    tangled = np.random.default_rng(2).normal(size=(30_000, 3))
    polygon, smooth = (tangled, circle(8)) if which == "polygon" else (circle(8), tangled)
    assert interrupted_after(lambda: API.evaluate(polygon, smooth, 0.1, 1.0, 1.0, 1.0)) < 2.0


def test_polygon_with_too_many_struts_is_indeterminate_within_a_memory_limit(run_within_memory):
    # A ring of radius 1e-4 and 6,000 points lies within the analysis's contact tolerance 1e-3 of itself:
    # all 1.8e7 edge pairs would be struts, more than an analysis reports. The failed analysis makes the
    # certificate Indeterminate, whichever curve it is.
    lines = run_within_memory(
        """
API = _native.PolygonalSmoothCertificateAPI
s = 2 * np.pi * np.arange(6000) / 6000
tiny = np.stack([1e-4 * np.cos(s), 1e-4 * np.sin(s), 0 * s], axis=1)
s = 2 * np.pi * np.arange(64) / 64
ring = np.stack([1e-4 * np.cos(s), 1e-4 * np.sin(s), 0 * s], axis=1)
for polygon, smooth in ((tiny, ring), (ring, tiny)):
    certificate = API.evaluate(polygon, smooth, 1e-6, 1.0, 2.0, 1.0)
    print(certificate.status.name, certificate.polygon_hash == API.fingerprint_points(polygon))
print(API.evaluate(ring, ring, 1e-6, 1.0, 2.0, 1.0).status.name)
"""
    )
    assert lines == ["Indeterminate True", "Indeterminate True", "Pass"]
