"""Fourier curve evaluation, derivatives, curvature, length, energies and self-distance."""

from __future__ import annotations

import math

import mpmath
import numpy as np
import pytest

TWO_PI = 6.283185307179586
FIELDS = ("a_x", "b_x", "a_y", "b_y", "a_z", "b_z")
# Rounding of sums of a few hundred to a few thousand terms of size ~1.
SUM_TOL = 1e-12


def rows_of(block):
    return [getattr(block, f) for f in FIELDS]


# --- the unit circle ---------------------------------------------------------


def test_unit_circle_points_and_derivatives(native, unit_circle):
    for s in (0.0, 0.3, 2.0, -1.25):
        (x, y, z), = native.evaluate_fourier_block(unit_circle, [s])
        assert (x, y, z) == pytest.approx((math.cos(s), math.sin(s), 0.0), abs=1e-15)
        r, r1, r2, r3 = native.evaluate_with_derivatives(unit_circle, s)
        assert r1 == pytest.approx([-math.sin(s), math.cos(s), 0.0], abs=1e-15)
        assert r2 == pytest.approx([-math.cos(s), -math.sin(s), 0.0], abs=1e-15)
        assert r3 == pytest.approx([math.sin(s), -math.cos(s), 0.0], abs=1e-15)


@pytest.mark.parametrize("nsamples", [-5, 0, 7, 16, 33, 4096])
def test_unit_circle_length_and_bending_energy_are_two_pi(native, unit_circle, nsamples):
    # The rectangle rule is exact for trigonometric polynomials; only rounding remains.
    assert native.length_exact(unit_circle, nsamples) == pytest.approx(TWO_PI, abs=SUM_TOL)
    assert native.bending_energy_exact(unit_circle, nsamples) == pytest.approx(TWO_PI, abs=SUM_TOL)


@pytest.mark.parametrize("radius", [0.5, 3.0])
def test_circle_of_radius_r_has_length_2_pi_r_and_bending_energy_2_pi_over_r(native, block_from_rows, radius):
    # κ = 1/R over the length 2πR: ∫κ² ds = 2π/R. The speed R ≠ 1 separates
    # the curvature's division by |r'|³ from a product.
    circle = block_from_rows([(radius, 0.0, 0.0, radius, 0.0, 0.0)])
    assert native.length_exact(circle, 64) == pytest.approx(TWO_PI * radius, rel=1e-14)
    assert native.bending_energy_exact(circle, 64) == pytest.approx(TWO_PI / radius, rel=1e-14)
    assert native.curvature_exact(circle, [0.0, 2.0]) == pytest.approx([1.0 / radius] * 2, rel=1e-14)


def test_descriptors_floor_the_speed_only_below_1e_minus_12(native, block_from_rows):
    # A circle of radius 1.1e-12 moves faster than the floor everywhere, so its
    # bending energy keeps the closed form 2π/R.
    radius = 1.1e-12
    circle = block_from_rows([(radius, 0.0, 0.0, radius, 0.0, 0.0)])
    assert native.describe_fourier_block(circle).bending_energy == pytest.approx(TWO_PI / radius, rel=1e-12)


def test_unit_circle_curvature_and_modes(native, unit_circle):
    assert native.curvature_exact(unit_circle, [0.0, 1.0, 4.0]) == pytest.approx([1.0] * 3, abs=1e-15)
    assert native.mode_energies(unit_circle) == [2.0]


def test_unit_circle_descriptors(native, unit_circle):
    d = native.describe_fourier_block(unit_circle, 64, 4)
    assert d.L == pytest.approx(TWO_PI, abs=SUM_TOL)
    assert d.bending_energy == pytest.approx(TWO_PI, abs=SUM_TOL)
    # The chord across five sample steps of 2*pi/64.
    assert d.min_self_distance == pytest.approx(2 * math.sin(5 * math.pi / 64), abs=1e-15)
    assert d.writhe == 0.0
    assert d.mode_energy == [2.0]


# --- derivatives against finite differences ----------------------------------


@pytest.mark.parametrize("s", [0.0, 0.7, 2.9, 5.5])
def test_derivatives_match_central_differences(native, trefoil, s):
    h = 1e-4
    values = [native.evaluate_with_derivatives(trefoil, s + k * h) for k in (-1, 0, 1)]
    for order in range(3):
        minus, _, plus = (np.array(v[order]) for v in values)
        # O(h^2) truncation with derivatives up to 3^4 * 2 in size, plus rounding 1e-16 / h.
        np.testing.assert_allclose((plus - minus) / (2 * h), values[1][order + 1], atol=5e-6)
    # The point itself agrees with evaluate.
    assert values[1][0] == pytest.approx(native.evaluate_fourier_block(trefoil, [s])[0], abs=1e-15)


def test_curvature_exact_matches_its_formula(native, trefoil):
    s = [0.1, 1.0, 3.0]
    expected = []
    for t in s:
        _, r1, r2, _ = (np.array(v) for v in native.evaluate_with_derivatives(trefoil, t))
        expected.append(np.linalg.norm(np.cross(r1, r2)) / np.linalg.norm(r1) ** 3)
    assert native.curvature_exact(trefoil, s) == pytest.approx(expected, rel=1e-14)


def test_curvature_exact_at_zero_speed_is_finite(native, block_from_rows):
    # r = (cos s, 0, 0) stops at s = 0: r' = 0, so |r' x r''| / eps^3 = 0.
    block = block_from_rows([(1.0, 0.0, 0.0, 0.0, 0.0, 0.0)])
    assert native.curvature_exact(block, [0.0], 1e-6) == [0.0]


# --- degenerate and unequal blocks -------------------------------------------


def test_empty_parameter_lists(native, trefoil):
    assert native.evaluate_fourier_block(trefoil, []) == []
    assert native.curvature_exact(trefoil, []) == []


def test_empty_a_x_evaluates_to_origin_but_derivatives_sum_the_rest(native, block_from_rows):
    block = block_from_rows([(0.0, 0.0, 0.0, 1.0, 0.0, 0.0)])
    block.a_x = []
    assert native.evaluate_fourier_block(block, [0.5, 1.0]) == [[0.0, 0.0, 0.0]] * 2
    r, *_ = native.evaluate_with_derivatives(block, math.pi / 2)
    assert r == pytest.approx([0.0, 1.0, 0.0], abs=1e-15)


def test_short_sequences_read_as_zero(native, trefoil, block_from_rows):
    """Missing coefficients count 0 everywhere: never an out-of-range read."""
    short = block_from_rows(list(zip(*rows_of(trefoil))))
    short.b_y = []
    short.b_z = [0.0]
    padded = block_from_rows(list(zip(*rows_of(trefoil))))
    padded.b_y = [0.0, 0.0, 0.0]
    padded.b_z = [0.0, 0.0, 0.0]
    s = [0.0, 0.4, 2.2]
    assert native.evaluate_fourier_block(short, s) == native.evaluate_fourier_block(padded, s)
    assert native.evaluate_with_derivatives(short, 0.4) == native.evaluate_with_derivatives(padded, 0.4)
    assert native.mode_energies(short) == native.mode_energies(padded)
    assert native.describe_fourier_block(short, 64).L == native.describe_fourier_block(padded, 64).L


def test_mode_energies_span_the_longest_sequence(native, block_from_rows):
    block = block_from_rows([(1.0, 2.0, 0.0, 0.0, 0.0, 0.0)])
    block.b_z = [0.0, 0.0, 3.0]
    assert native.mode_energies(block) == [5.0, 0.0, 9.0]
    assert native.mode_energies(native.FourierBlock()) == []


# --- sample counts -------------------------------------------------------------


def test_sample_count_floors(native, trefoil):
    assert {native.length_exact(trefoil, n) for n in (-3, 0, 5, 16)} == {native.length_exact(trefoil, 16)}
    assert {native.bending_energy_exact(trefoil, n) for n in (0, 31, 32)} == {
        native.bending_energy_exact(trefoil, 32)
    }
    assert native.min_self_distance_exactish(trefoil, 10) == native.min_self_distance_exactish(trefoil, 64)
    # The descriptors sample at least 64 points too: self-distance and writhe come from those samples.
    floored, at_64 = native.describe_fourier_block(trefoil, 10), native.describe_fourier_block(trefoil, 64)
    assert (floored.min_self_distance, floored.writhe) == (at_64.min_self_distance, at_64.writhe)
    # Up to 128 samples the quadrature takes 512 points, above that 4 * nsamples.
    assert native.describe_fourier_block(trefoil, 10).L == native.length_exact(trefoil, 512)
    assert native.describe_fourier_block(trefoil, 128).L == native.length_exact(trefoil, 512)
    assert native.describe_fourier_block(trefoil, 200).L == native.length_exact(trefoil, 800)
    assert native.describe_fourier_block(trefoil, 200).bending_energy == native.bending_energy_exact(trefoil, 800)


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(
            lambda n, b: n.describe_fourier_block(b, 2**24 + 1),
            "describe_fourier_block: nsamples exceeds the limit of 16777216 samples",
            id="describe",
        ),
        pytest.param(
            lambda n, b: n.min_self_distance_exactish(b, 2**31 - 1),
            "min_self_distance_exactish: nsamples exceeds the limit of 16777216 samples",
            id="exactish",
        ),
        # These two allocate nothing per sample, but 2**31 - 1 samples ran for minutes.
        pytest.param(
            lambda n, b: n.length_exact(b, 2**24 + 1),
            "length_exact: nsamples exceeds the limit of 16777216 samples",
            id="length",
        ),
        pytest.param(
            lambda n, b: n.bending_energy_exact(b, 2**31 - 1),
            "bending_energy_exact: nsamples exceeds the limit of 16777216 samples",
            id="bending",
        ),
    ],
)
def test_sample_counts_that_would_allocate_without_bound_are_refused(native, trefoil, call, message):
    with pytest.raises(ValueError) as err:
        call(native, trefoil)
    assert str(err.value) == message


# --- polylines -----------------------------------------------------------------


@pytest.mark.parametrize("count", [0, 1, 2])
def test_discrete_curvature_of_short_polylines_is_zero(native, square, count):
    # An empty list is a 1-D array, so the points go in as an (N, 3) array.
    assert list(native.compute_curvature(np.array(square[:count]).reshape(-1, 3))) == [0.0] * count


@pytest.mark.parametrize("eps", [1e-8, 0.5])
def test_discrete_curvature_of_square(native, square, eps):
    # eps is added to |d1|^3 = 1, not used as a floor.
    assert list(native.compute_curvature(square, eps)) == [2.0 / (1.0 + eps)] * 4


@pytest.mark.parametrize("radius, n, default_low", [(1e-3, 100, 0.99997), (1.0, 628, 0.0099), (1.0, 6283, 0.909)],
                         ids=["small-circle", "spacing-0.01", "spacing-0.001"])
def test_discrete_curvature_eps_weighs_against_the_cubed_spacing(native, radius, n, default_low):
    # A regular n-gon of circumradius R: |d1| = R sin(2 pi/n) and |d2| = 2R (1 - cos(2 pi/n)) at right angles,
    # so with eps = 0 the value is |d2|/|d1|^2 = 1/(R cos^2(pi/n)), 1/R to O(1/n^2). The default eps = 1e-8 is
    # added to |d1|^3, about the cubed spacing, and lowers the value by |d1|^3/(|d1|^3 + eps): a circle of
    # radius 1e-3 loses nearly all of it, and at unit scale 1 % at a spacing of 0.01, 91 % at 0.001.
    angles = 2.0 * math.pi * np.arange(n) / n
    polygon = radius * np.column_stack((np.cos(angles), np.sin(angles), np.zeros(n)))
    exact = 1.0 / (radius * math.cos(math.pi / n) ** 2)
    d1_cubed = (radius * math.sin(2.0 * math.pi / n)) ** 3
    np.testing.assert_allclose(native.compute_curvature(polygon, 0.0), exact, rtol=1e-9)
    default = native.compute_curvature(polygon)
    np.testing.assert_allclose(default, exact * d1_cubed / (d1_cubed + 1e-8), rtol=1e-9)
    assert default.max() / exact == pytest.approx(1.0 - default_low, abs=2e-4)


def test_discrete_curvature_of_equilateral_triangle(native):
    # Circumradius 1: at each vertex d1 = (next - prev)/2 has length √3/2 and
    # d2 = next + prev - 2p has length 3 at right angles to it, so
    # κ = (3√3/2) / (√3/2)^3 = 4 (with eps = 0, nothing is added).
    angles = 2.0 * math.pi * np.arange(3) / 3
    triangle = np.column_stack((np.cos(angles), np.sin(angles), np.zeros(3)))
    np.testing.assert_allclose(native.compute_curvature(triangle, 0.0), [4.0] * 3, rtol=1e-14)


@pytest.mark.parametrize("window, expected", [(0, math.sqrt(2.0)), (1, 2.0), (2, 0.0), (5, 0.0), (-1, math.sqrt(2.0))])
def test_min_self_distance_of_square(native, square, window, expected):
    assert native.min_self_distance_sampled(square, window) == expected


def test_min_self_distance_needs_four_points_and_skips_nan(native, square):
    assert native.min_self_distance_sampled(square[:3], 0) == 0.0
    with_nan = square + [[math.nan, 0.0, 0.0]]
    assert native.min_self_distance_sampled(with_nan, 0) == math.sqrt(2.0)


# --- sizes whose squares and cubes leave the double range -------------------------
#
# Beyond sizes of about 2^+-150 the measures read their derivatives and differences scaled by powers of two
# (before, |r'|^2, |r' x r''|^2 and the cubed speed over- or underflowed there: inf, NaN or 0 where the measure is
# an ordinary double). The references are the closed forms, in 50-digit arithmetic.
EXTREME_SIZES = [151, -151, 300, -300, 600, -600, 900, -900]


def _ellipse(block_from_rows, k):
    """(3 cos s, sin s, 0) times 2^k."""
    return block_from_rows([(math.ldexp(3.0, k), 0.0, 0.0, math.ldexp(1.0, k), 0.0, 0.0)])


@pytest.mark.parametrize("k", EXTREME_SIZES, ids=lambda k: f"2^{k}")
def test_ellipse_measures_at_extreme_sizes_match_their_closed_forms(native, block_from_rows, k):
    ellipse = _ellipse(block_from_rows, k)
    with mpmath.workdps(50):
        # At size 1, scaled by the measures' degrees (lengths 2^k, curvatures and the bending energy 2^-k): mpmath's
        # quadrature is steadier there.
        a, b = 3, 1
        # Curvature of (a cos s, b sin s): ab / (a^2 sin^2 s + b^2 cos^2 s)^(3/2).
        params = [0.0, 0.4, 1.3]
        kappa = [mpmath.ldexp(a * b / (a**2 * mpmath.sin(s) ** 2 + b**2 * mpmath.cos(s) ** 2) ** 1.5, -k)
                 for s in params]
        # Length 4 a E(1 - b^2/a^2); the bending energy, the integral of kappa^2 |r'| ds, by quadrature.
        length = mpmath.ldexp(4 * a * mpmath.ellipe(1 - mpmath.mpf(b**2) / a**2), k)
        bending = mpmath.ldexp(4 * mpmath.quad(
            lambda s: (a * b) ** 2 / (a**2 * mpmath.sin(s) ** 2 + b**2 * mpmath.cos(s) ** 2) ** 2.5,
            [0, mpmath.pi / 2]), -k)
    # eps 0: no floor of the speed, which is a length (the floor's scale behaviour is a test of its own).
    np.testing.assert_allclose(native.curvature_exact(ellipse, params, 0.0), [float(x) for x in kappa], rtol=1e-14)
    # The rectangle rule converges geometrically for this smooth periodic integrand: 1024 points leave rounding.
    # (abs=0: the sizes 2^-k lie far below pytest's default absolute tolerance.)
    assert native.length_exact(ellipse, 1024) == pytest.approx(float(length), rel=1e-13, abs=0)
    assert native.bending_energy_exact(ellipse, 1024, 0.0) == pytest.approx(float(bending), rel=1e-12, abs=0)
    # The least distance of samples: that of the same samples at size 1, scaled.
    unit = _ellipse(block_from_rows, 0)
    assert native.min_self_distance_exactish(ellipse, 2048) == math.ldexp(native.min_self_distance_exactish(unit, 2048),
                                                                          k)
    if k > 0:  # the descriptors' fixed speed floor 1e-12 holds from about size 2^-40 up
        described = native.describe_fourier_block(ellipse, 512)
        assert described.L == pytest.approx(float(length), rel=1e-13, abs=0)
        assert described.bending_energy == pytest.approx(float(bending), rel=1e-12, abs=0)
        assert described.min_self_distance == math.ldexp(native.describe_fourier_block(unit, 512).min_self_distance, k)


@pytest.mark.parametrize("k", EXTREME_SIZES, ids=lambda k: f"2^{k}")
def test_point_measures_at_extreme_sizes_scale_to_the_bit(native, square, k):
    # The square's corners and a regular 40-gon: distances sqrt(2) 2^k, curvatures scaled by 2^-k, each the bits of
    # the unit-size result.
    corners = np.ldexp(np.array(square), k)
    assert native.min_self_distance_sampled(corners, 0) == math.ldexp(math.sqrt(2.0), k)
    angles = 2.0 * math.pi * np.arange(40) / 40
    polygon = np.column_stack((np.cos(angles), np.sin(angles), 0.3 * np.sin(3 * angles)))
    np.testing.assert_array_equal(native.compute_curvature(np.ldexp(polygon, k), 0.0),
                                  np.ldexp(native.compute_curvature(polygon, 0.0), -k))
    assert native.min_self_distance_sampled(np.ldexp(polygon, k)) == math.ldexp(
        native.min_self_distance_sampled(polygon), k)


@pytest.mark.parametrize("radius_exponent, eps", [(-160, 1e-8), (-300, 1e-8), (-200, 1e-30), (600, 1e-8)],
                         ids=["eps-in-the-frame", "eps-dominates", "both-count", "eps-negligible"])
def test_discrete_curvature_adds_eps_at_every_size(native, radius_exponent, eps):
    # A regular n-gon of circumradius R: |d1| = R sin(2 pi/n) and |d2| = 2 R (1 - cos(2 pi/n)) at right angles, so
    # the value is |d1| |d2| / (|d1|^3 + eps) wherever |d1|^3 and eps are far apart or not.
    n = 50
    angles = 2.0 * math.pi * np.arange(n) / n
    radius = math.ldexp(1.0, radius_exponent)
    polygon = radius * np.column_stack((np.cos(angles), np.sin(angles), np.zeros(n)))
    with mpmath.workdps(50):
        r = mpmath.ldexp(1, radius_exponent)
        d1 = r * mpmath.sin(2 * mpmath.pi / n)
        d2 = 2 * r * (1 - mpmath.cos(2 * mpmath.pi / n))
        expected = float(d1 * d2 / (d1**3 + mpmath.mpf(eps)))
    assert expected > 1e-300
    np.testing.assert_allclose(native.compute_curvature(polygon, eps), expected, rtol=1e-12)


def test_min_self_distance_with_a_far_outlier_keeps_the_near_pairs(native, square):
    # One corner at 1e308 among points of size 1: its distances are about 1e308, the others' as they are.
    points = [*square, [1e308, 0.0, 0.0], [0.0, 0.0, 0.5]]
    assert native.min_self_distance_sampled(points, 0) == math.sqrt(1.25)


# --- NumPy entry points ----------------------------------------------------------


def test_fourier_knot_eval_agrees_with_evaluate(native, trefoil):
    s = np.linspace(0.0, TWO_PI, 17)
    x, y, z = native.fourier_knot_eval(*(np.array(c) for c in rows_of(trefoil)), s)
    assert np.array_equal(np.stack([x, y, z], axis=1), native.evaluate_fourier_block(trefoil, s))


def test_fourier_knot_eval_empty_inputs(native):
    empty = np.zeros(0)
    x, y, z = native.fourier_knot_eval(*[empty] * 6, np.arange(5.0))
    assert all(np.array_equal(a, np.zeros(5)) for a in (x, y, z))
    result = native.fourier_knot_eval(*[[1.0]] * 6, [])
    assert [a.shape for a in result] == [(0,)] * 3


@pytest.mark.parametrize(
    "lengths, s, message",
    [
        pytest.param((2, 2, 2, 1, 2, 2), (3,), "fourier_knot_eval: a_y/b_y must be 1D and same length", id="b_y-short"),
        pytest.param((1, 2, 1, 2, 1, 2), (3,), "fourier_knot_eval: a_x/b_x must be 1D and same length", id="all-pairs"),
        pytest.param((2, 2, 2, 2, 2, 2), (3, 1), "fourier_knot_eval: s must be 1D", id="s-2d"),
        pytest.param(
            (2, 2, 1, 1, 2, 2), (3,), "fourier_knot_eval: a_y/b_y must have the same length as a_x/b_x", id="y-shorter"
        ),
        pytest.param(
            (2, 2, 2, 2, 3, 3), (3,), "fourier_knot_eval: a_z/b_z must have the same length as a_x/b_x", id="z-longer"
        ),
    ],
)
def test_fourier_knot_eval_rejects_bad_shapes(native, lengths, s, message):
    arrays = [np.ones(n) for n in lengths]
    with pytest.raises(ValueError) as err:
        native.fourier_knot_eval(*arrays, np.zeros(s))
    assert str(err.value) == message


def test_fourier_knot_eval_rejects_two_dimensional_pair(native):
    with pytest.raises(ValueError, match="^fourier_knot_eval: a_x/b_x must be 1D and same length$"):
        native.fourier_knot_eval(np.ones((2, 1)), np.ones(2), *[np.ones(2)] * 4, np.zeros(1))


def test_compute_curvature_conversions(native, square):
    with pytest.raises(ValueError) as err:
        native.compute_curvature(np.zeros((5, 2)))
    assert str(err.value) == "compute_curvature(points): expected points of shape (N, 3), got shape (5, 2)"
    assert native.compute_curvature(np.zeros((0, 3))).shape == (0,)
    as_int = native.compute_curvature(np.array(square, dtype=np.int64))
    assert as_int.dtype == np.float64
    assert np.array_equal(as_int, native.compute_curvature(square))


def test_geometric_descriptors_are_read_only(native, unit_circle):
    d = native.describe_fourier_block(block=unit_circle, nsamples=64)
    with pytest.raises(AttributeError):
        d.L = 1.0
    with pytest.raises(TypeError):
        native.GeometricDescriptors()
