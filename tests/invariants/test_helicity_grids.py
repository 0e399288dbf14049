"""Helicity from Biot-Savart velocity grids and the field-grid functions of the knot registration.

Grid fields are (n_x*n_y*n_z, 3) arrays, x index slowest. The grid vorticity is the negative of the usual curl
(the sign the helicity invariants are defined with).
"""

from __future__ import annotations

import math

import numpy as np
import pytest

SHAPE_MESSAGE = "expected points of shape (N, 3), got shape (8, 2)"
R_SQ_MESSAGE = "r_sq must be 1D with same length as v_sub/w_sub"


def periodic_grid(n):
    """Coordinates of the n^3 grid of [0, 2 pi)^3, x slowest, and its spacing."""
    h = 2 * math.pi / n
    axis = np.arange(n) * h
    x, y, z = (c.ravel() for c in np.meshgrid(axis, axis, axis, indexing="ij"))
    return x, y, z, h


def abc_field(x, y, z, a, b, c):
    return np.stack([a * np.sin(z) + c * np.cos(y), b * np.sin(x) + a * np.cos(z), c * np.sin(y) + b * np.cos(x)], 1)


@pytest.mark.parametrize(("a", "b", "c"), [(1.0, 1.0, 1.0), (1.0, 0.7, 0.3), (0.0, 2.0, -0.5)])
def test_abc_field_is_its_own_curl(native, a, b, c):
    n = 12
    x, y, z, h = periodic_grid(n)
    u = abc_field(x, y, z, a, b, c)
    w = native.compute_vorticity_grid(u, [n, n, n], h)
    # Central differences of single Fourier modes scale them by sin(h)/h; the sign is the grid convention.
    lam = math.sin(h) / h
    np.testing.assert_allclose(w, -lam * u, rtol=0, atol=1e-12)
    charge, mass, a_mu = native.compute_helicity_invariants(u, w, np.ones(n**3))
    # The grid mean of |u|^2 is exactly A^2 + B^2 + C^2 (discrete orthogonality of the modes).
    energy = n**3 * (a * a + b * b + c * c)
    assert charge == pytest.approx(-lam * energy, rel=1e-12)
    assert mass == pytest.approx(lam * lam * energy, rel=1e-12)
    assert a_mu == pytest.approx((-1 / lam - 1) / 2, rel=1e-12)


def test_gradient_field_has_no_vorticity(native):
    n = 16
    x, y, z, h = periodic_grid(n)
    u = np.stack(
        [np.cos(x) * np.sin(y) * np.sin(z), np.sin(x) * np.cos(y) * np.sin(z), np.sin(x) * np.sin(y) * np.cos(z)], 1
    )
    w = native.compute_vorticity_grid(u, [n, n, n], h)
    # Mixed central differences commute: only rounding of O(1) terms remains.
    assert np.abs(w).max() < 1e-14
    charge, _, _ = native.compute_helicity_invariants(u, w, np.ones(n**3))
    assert abs(charge) < 1e-11


def test_forwarders_return_the_kernels_bits(native):
    rng = np.random.default_rng(4)
    shape = [5, 4, 6]
    field = rng.normal(size=(120, 3))
    other = rng.normal(size=(120, 3))
    weights = rng.uniform(size=120)
    # Enough curve segments times grid points for the velocity to be taken in several blocks.
    curve = rng.normal(size=(1000, 3))
    points = rng.normal(size=(2500, 3))
    kernels = native.BiotSavart
    assert np.array_equal(native.compute_vorticity_grid(field, shape, 0.3), kernels.compute_vorticity(field, shape, 0.3))
    assert np.array_equal(native.extract_interior_field(field, shape, 1), kernels.extract_interior(field, shape, 1))
    assert native.compute_helicity_invariants(field, other, weights) == kernels.compute_invariants(field, other, weights)
    assert np.array_equal(
        native.compute_biot_savart_velocity_grid(curve, points), native.biot_savart_velocity_grid(curve, points)
    )
    # Lists are read like arrays.
    assert np.array_equal(
        native.compute_biot_savart_velocity_grid(curve.tolist(), points.tolist()),
        native.compute_biot_savart_velocity_grid(curve, points),
    )


def composed_pipeline(native, block, n, h, m, nsamples):
    """The helicity pipeline written with the registered functions."""
    s = np.arange(nsamples) * (2 * math.pi) / (nsamples - 1)
    curve = np.asarray(native.evaluate_fourier_block(block, s.tolist()))
    curve -= curve.mean(axis=0)
    axis = (np.arange(n) - n // 2) * h
    grid = np.stack([c.ravel() for c in np.meshgrid(axis, axis, axis, indexing="ij")], 1)
    velocity = native.compute_biot_savart_velocity_grid(curve, grid)
    vorticity = native.compute_vorticity_grid(velocity, [n, n, n], h)
    v_sub = native.extract_interior_field(velocity, [n, n, n], m)
    w_sub = native.extract_interior_field(vorticity, [n, n, n], m)
    inner = axis[m : n - m]
    r_sq = sum(c.ravel() ** 2 for c in np.meshgrid(inner, inner, inner, indexing="ij"))
    return native.compute_helicity_invariants(v_sub, w_sub, r_sq)


@pytest.mark.parametrize("n", [12, 13], ids=["even-grid", "odd-grid"])
def test_pipeline_equals_its_composition(native, n):
    block = native.load_embedded_knot_block("3_1")
    got = native.compute_helicity_from_fourier_block(block, n, 0.5, 2, 200)
    expected = composed_pipeline(native, block, n, 0.5, 2, 200)
    # Only the centring differs (NumPy's pairwise mean against a running sum): ~1e-15 relative per point.
    assert got == pytest.approx(expected, rel=1e-9)
    assert got != pytest.approx(composed_pipeline(native, block, n, 0.5, 2, 199), rel=1e-6)


def test_pipeline_defaults(native):
    block = native.load_embedded_knot_block("3_1")
    assert native.compute_helicity_from_fourier_block(block) == native.compute_helicity_from_fourier_block(
        block, 32, 0.1, 8, 1000
    )


@pytest.mark.parametrize(("n", "m"), [(32, 16), (5, 3), (0, 0), (6, 2147483647)])
def test_grid_without_interior(native, n, m):
    charge, mass, a_mu = native.compute_helicity_from_fourier_block(native.load_embedded_knot_block("3_1"), n, 0.1, m, 50)
    assert (charge, mass) == (0.0, 0.0)
    assert math.isnan(a_mu)


def test_one_sample_gives_no_helicity(native):
    # The one parameter is 0/0 = NaN, but a curve of one point induces no velocity at all (the kernel's rule
    # for fewer than two points), so the sums are 0 and only their ratio is NaN.
    block = native.load_embedded_knot_block("3_1")
    charge, mass, a_mu = native.compute_helicity_from_fourier_block(block, 8, 0.5, 1, 1)
    assert (charge, mass) == (0.0, 0.0)
    assert math.isnan(a_mu)


@pytest.mark.parametrize(
    ("arguments", "message"),
    [
        ({"grid_size": -1}, "grid_size must be between 0 and 256."),
        ({"grid_size": 257}, "grid_size must be between 0 and 256."),
        ({"nsamples": -1}, "nsamples must be between 0 and 16777216."),
        ({"nsamples": 16777217}, "nsamples must be between 0 and 16777216."),
        ({"interior_margin": -1}, "interior_margin must be non-negative."),
    ],
)
def test_pipeline_bounds(native, arguments, message):
    with pytest.raises(ValueError) as error:
        native.compute_helicity_from_fourier_block(native.load_embedded_knot_block("3_1"), **arguments)
    assert str(error.value) == message


BAD = np.zeros((8, 2))
GOOD = np.zeros((8, 3))


@pytest.mark.parametrize(
    ("function", "args", "message"),
    [
        # Each its own name and the argument's, with the shape it got; the same for a list.
        ("compute_vorticity_grid", (BAD, [2, 2, 2], 1.0), f"compute_vorticity_grid(velocity): {SHAPE_MESSAGE}"),
        ("extract_interior_field", (BAD, [2, 2, 2], 0), f"extract_interior_field(field): {SHAPE_MESSAGE}"),
        ("compute_helicity_invariants", (BAD, GOOD, np.ones(8)),
         f"compute_helicity_invariants(v_sub): {SHAPE_MESSAGE}"),
        ("compute_helicity_invariants", (GOOD, BAD, np.ones(8)),
         f"compute_helicity_invariants(w_sub): {SHAPE_MESSAGE}"),
        (
            "compute_biot_savart_velocity_grid",
            (BAD, GOOD),
            f"compute_biot_savart_velocity_grid(curve): {SHAPE_MESSAGE}",
        ),
        (
            "compute_biot_savart_velocity_grid",
            (GOOD, BAD.tolist()),
            f"compute_biot_savart_velocity_grid(grid_points): {SHAPE_MESSAGE}",
        ),
        ("compute_helicity_invariants", (GOOD, GOOD, np.ones(7)), R_SQ_MESSAGE),
        ("compute_helicity_invariants", (GOOD, GOOD[:7], np.ones(8)), R_SQ_MESSAGE),
        ("compute_helicity_invariants", (GOOD, GOOD, np.ones((8, 1))), R_SQ_MESSAGE),
        ("compute_vorticity_grid", (GOOD, [2, 2, 3], 1.0), "velocity must have at least dims[0]*dims[1]*dims[2] entries."),
        ("extract_interior_field", (GOOD, [3, 3, 3], 1), "field must have at least dims[0]*dims[1]*dims[2] entries."),
        ("extract_interior_field", (GOOD, [2, 2, 2], -1), "margin must be non-negative."),
    ],
)
def test_field_argument_errors(native, function, args, message):
    with pytest.raises(ValueError) as error:
        getattr(native, function)(*args)
    assert str(error.value) == message


def test_field_results_and_conversions(native):
    field = np.arange(64 * 3, dtype=float).reshape(64, 3)
    empty = native.extract_interior_field(field, [4, 4, 4], 2)
    assert empty.shape == (0, 3) and empty.dtype == np.float64
    interior = native.extract_interior_field(field, [4, 4, 4], 1)
    assert interior.tolist() == field.reshape(4, 4, 4, 3)[1:3, 1:3, 1:3].reshape(-1, 3).tolist()
    result = native.compute_helicity_invariants(GOOD, GOOD, [1.0] * 8)
    assert isinstance(result, tuple) and len(result) == 3
    with pytest.raises(TypeError):
        native.extract_interior_field(field, [4, 4], 1)
    with pytest.raises(TypeError, match=r"^compute_biot_savart_velocity_grid\(curve\): expected an \(N, 3\) array"):
        native.compute_biot_savart_velocity_grid([[0.0, "1.0", 2.0]], GOOD)
