"""Periodic central-difference curl of a vector field on a uniform grid.

Central differences of a sampled sine are exact up to one factor:
(sin(θ + δ) − sin(θ − δ)) / 2h = cos θ · sin δ / h, so fields built from sines
have closed-form discrete curls, wrap-around included.
"""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

SHAPE_MESSAGE = "curl3d_central: vel must be (Nx,Ny,Nz,3)"
NX, NY, NZ = 8, 12, 10  # distinct extents expose any mix-up of axes


def phases(shape):
    """Grid angles 2πi/Nx, 2πj/Ny, 2πk/Nz broadcast over the grid."""
    i, j, k = np.meshgrid(*(np.arange(n) for n in shape), indexing="ij")
    return 2 * np.pi * i / shape[0], 2 * np.pi * j / shape[1], 2 * np.pi * k / shape[2]


def factor(n, h):
    return math.sin(2 * math.pi / n) / h


def cyclic_forward(h):
    """u = sin(2πk/Nz), v = sin(2πi/Nx), w = sin(2πj/Ny): the positive terms of each component."""
    a, b, c = phases((NX, NY, NZ))
    vel = np.stack((np.sin(c), np.sin(a), np.sin(b)), axis=-1)
    curl = np.stack((np.cos(b) * factor(NY, h), np.cos(c) * factor(NZ, h), np.cos(a) * factor(NX, h)), axis=-1)
    return vel, curl


def cyclic_backward(h):
    """u = sin(2πj/Ny), v = sin(2πk/Nz), w = sin(2πi/Nx): the subtracted terms."""
    a, b, c = phases((NX, NY, NZ))
    vel = np.stack((np.sin(b), np.sin(c), np.sin(a)), axis=-1)
    curl = -np.stack((np.cos(c) * factor(NZ, h), np.cos(a) * factor(NX, h), np.cos(b) * factor(NY, h)), axis=-1)
    return vel, curl


def taylor_green(h):
    """u = sin x cos y, v = −cos x sin y, w = 0 on [0, 2π)² with spacing h = 2π/16."""
    n = 16
    assert h == 2 * math.pi / n
    x, y, _ = np.meshgrid(*(h * np.arange(m) for m in (n, n, 3)), indexing="ij")
    vel = np.stack((np.sin(x) * np.cos(y), -np.cos(x) * np.sin(y), np.zeros_like(x)), axis=-1)
    curl = np.stack((np.zeros_like(x), np.zeros_like(x), 2 * np.sin(x) * np.sin(y) * math.sin(h) / h), axis=-1)
    return vel, curl


@pytest.mark.parametrize(
    "field, spacing",
    [
        (cyclic_forward, 1.0),
        (cyclic_forward, 0.125),
        (cyclic_forward, -0.5),
        (cyclic_backward, 0.3),
        (taylor_green, 2 * math.pi / 16),
    ],
    ids=["forward", "forward-fine", "forward-negative-spacing", "backward", "taylor-green"],
)
def test_curl_of_sine_fields_is_exact_up_to_the_difference_factor(field, spacing):
    vel, expected = field(spacing)
    got = _native.curl3d_central(vel, spacing)
    assert got.shape == vel.shape and got.dtype == np.float64
    # Only rounding of the samples and the differences: a few units of 1e-16/h.
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-14 / abs(spacing))


def test_wrap_around_rows_follow_the_interior_formula():
    # The definition's own case: u = sin(2πj/Ny) gives ω_z = −cos(2πj/Ny)·sin(2π/Ny)/h at every j, the edges
    # included.
    ny, h = 7, 0.4
    u = np.sin(2 * np.pi * np.arange(ny) / ny)
    vel = np.zeros((3, ny, 2, 3))
    vel[..., 0] = u[None, :, None]
    got = _native.curl3d_central(vel, h)
    expected = -np.cos(2 * np.pi * np.arange(ny) / ny) * math.sin(2 * math.pi / ny) / h
    for j in (0, ny - 1, 3):
        np.testing.assert_allclose(got[:, j, :, 2], expected[j], rtol=0, atol=1e-14)
    assert np.all(got[..., :2] == 0.0)


def test_constant_field_has_zero_curl():
    vel = np.broadcast_to(np.array([1.5, -2.0, 3.25]), (5, 4, 3, 3))
    assert np.all(_native.curl3d_central(vel, 0.1) == 0.0)


@pytest.mark.parametrize("axis", [0, 1, 2])
def test_extent_one_drops_that_axis_derivatives(axis):
    rng = np.random.default_rng(axis)
    slab_shape = [4, 5, 6]
    slab_shape[axis] = 1
    slab = rng.normal(size=(*slab_shape, 3))
    # The same field repeated three times along the axis is constant along it:
    # its differences there are exactly 0, as they are for an extent of 1.
    tiled = np.repeat(slab, 3, axis=axis)
    single = _native.curl3d_central(slab, 0.5)
    repeated = _native.curl3d_central(tiled, 0.5)
    np.testing.assert_array_equal(np.repeat(single, 3, axis=axis), repeated)
    assert np.any(single != 0.0)


def test_integer_and_strided_inputs_are_converted():
    rng = np.random.default_rng(3)
    as_int = rng.integers(-5, 5, size=(4, 5, 6, 3))
    from_int = _native.curl3d_central(as_int, 0.5)
    np.testing.assert_array_equal(from_int, _native.curl3d_central(as_int.astype(np.float64), 0.5))
    strided = rng.normal(size=(6, 5, 4, 3)).transpose(2, 1, 0, 3)  # not C-contiguous
    np.testing.assert_array_equal(
        _native.curl3d_central(strided, 0.2), _native.curl3d_central(np.ascontiguousarray(strided), 0.2)
    )
    nested = as_int.tolist()  # any array-like
    np.testing.assert_array_equal(_native.curl3d_central(nested, 0.5), from_int)


@pytest.mark.parametrize("shape", [(0, 4, 4, 3), (4, 0, 4, 3), (4, 4, 0, 3)])
def test_empty_grid_returns_an_empty_array_of_the_shape(shape):
    got = _native.curl3d_central(np.zeros(shape), 1.0)
    assert got.shape == shape and got.dtype == np.float64


@pytest.mark.parametrize("shape", [(4, 4, 4, 2), (4, 4, 3), (3,), (2, 2, 2, 3, 1), (2, 2, 2, 0)])
def test_wrong_shapes_are_refused(shape):
    with pytest.raises(ValueError) as info:
        _native.curl3d_central(np.zeros(shape), 1.0)
    assert str(info.value) == SHAPE_MESSAGE


def test_zero_spacing_is_not_checked():
    vel, _ = cyclic_forward(1.0)
    got = _native.curl3d_central(vel, 0.0)
    assert not np.all(np.isfinite(got))


def test_non_numeric_input_is_refused_by_the_signature():
    with pytest.raises(TypeError):
        _native.curl3d_central("field", 1.0)


def test_signature_and_doc_string():
    doc = _native.curl3d_central.__doc__
    assert doc.startswith("curl3d_central(vel: ")
    assert ", spacing: " in doc.splitlines()[0]
    assert doc.endswith(
        "\n\nCentral\u2011difference curl with periodic BCs. vel:(Nx,Ny,Nz,3) -> curl:(Nx,Ny,Nz,3)\n"
    )
