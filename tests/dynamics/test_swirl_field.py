"""The 2-D swirl force field, evaluated entirely in single precision.

The reference below repeats the field's operation order in float32: NumPy's
float32 arithmetic and square root are correctly rounded like the library's,
and the sine is the C library's `sinf`, called through ctypes, so the two must
agree bit for bit.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import math

import numpy as np
import pytest

from tolvane import _native

F32 = np.float32
_LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
_LIBM.sinf.restype = ctypes.c_float
_LIBM.sinf.argtypes = [ctypes.c_float]


def sinf(values: np.ndarray) -> np.ndarray:
    return np.array([_LIBM.sinf(float(v)) for v in values.ravel()], dtype=F32).reshape(values.shape)


def reference_field(res: int, time: float) -> np.ndarray:
    """(res·res, 2) float32 array, row i (u) outer, column j (v) inner."""
    extent = F32(res)
    phase = F32(time) * F32(-6.0)
    index = np.arange(res, dtype=F32)
    u = (index / extent - F32(0.5))[:, None] * np.ones(res, dtype=F32)[None, :]
    v = np.ones(res, dtype=F32)[:, None] * (index / extent - F32(0.5))[None, :]
    r2 = (v * v + u * u) + F32(1e-5)
    r = np.sqrt(r2)
    modulation = sinf(r * F32(10.0) + phase) * F32(0.03) + F32(1.0)
    sink = F32(0.1) / r2
    swirl = F32(0.25) / r
    f0 = modulation * (sink * -u - swirl * v)
    f1 = modulation * (swirl * u - sink * v)
    assert f0.dtype == F32 and f1.dtype == F32
    return np.stack((f0.ravel(), f1.ravel()), axis=1)


@pytest.mark.parametrize("res", [1, 4, 7, 64])
@pytest.mark.parametrize("time", [0.0, 0.1, 1.25, -3.7, 1000.0])
def test_matches_float32_evaluation_bit_for_bit(res, time):
    got = np.array(_native.compute_swirl_field(res, time), dtype=np.float64).reshape(-1, 2)
    expected = reference_field(res, time).astype(np.float64)
    assert got.shape == (res * res, 2)
    np.testing.assert_array_equal(got.view(np.uint64), expected.view(np.uint64))


def test_values_are_single_precision_numbers():
    values = np.array(_native.compute_swirl_field(9, 0.3), dtype=np.float64).ravel()
    np.testing.assert_array_equal(values.astype(F32).astype(np.float64), values)


def test_close_to_the_double_precision_closed_form():
    # m · (−0.1·(u, v)/r² + 0.25·(−v, u)/r) with m = 1 + 0.03·sin(10 r − 6 t), in doubles:
    # agreement to float32 rounding, though not to the bit.
    res, time = 16, 0.7
    got = np.array(_native.compute_swirl_field(res, time)).reshape(res, res, 2)
    u, v = np.meshgrid(np.arange(res) / res - 0.5, np.arange(res) / res - 0.5, indexing="ij")
    r2 = u * u + v * v + 1e-5
    r = np.sqrt(r2)
    m = 1.0 + 0.03 * np.sin(10.0 * r - 6.0 * time)
    expected = np.stack((m * (-0.1 * u / r2 - 0.25 * v / r), m * (-0.1 * v / r2 + 0.25 * u / r)), axis=-1)
    np.testing.assert_allclose(got, expected, rtol=2e-5, atol=2e-5 * np.abs(expected).max())


def test_grid_layout_and_the_centre_pair():
    field = _native.compute_swirl_field(4, 0.45)
    assert len(field) == 16 and all(len(pair) == 2 for pair in field)
    assert field[4 * 2 + 2] == [0.0, 0.0]  # u = v = 0
    # Row i = 3 (u = 0.25), column j = 2 (v = 0): swirl counter-clockwise, sink inwards.
    f0, f1 = field[4 * 3 + 2]
    assert f0 < 0.0 < f1


def test_single_pair_at_the_grid_corner():
    (pair,) = _native.compute_swirl_field(1, 0.0)
    r2 = F32(0.5) + F32(1e-5)
    m = F32(_LIBM.sinf(float(np.sqrt(r2) * F32(10.0)))) * F32(0.03) + F32(1.0)
    assert m == pytest.approx(1.0 + 0.03 * math.sin(10.0 * math.sqrt(0.50001)), rel=1e-6)
    assert pair == reference_field(1, 0.0)[0].tolist()


def test_zero_resolution_gives_an_empty_list():
    assert _native.compute_swirl_field(0, 2.0) == []


@pytest.mark.parametrize("res", [-1, -4096, 4097, 2**31 - 1])
def test_resolution_outside_the_sample_bound_is_refused(res):
    with pytest.raises(ValueError) as info:
        _native.compute_swirl_field(res, 0.0)
    assert str(info.value) == "res must be between 0 and 4096."


def test_signature_and_doc_string():
    doc = _native.compute_swirl_field.__doc__
    assert doc.startswith("compute_swirl_field(res: ")
    assert ", time: " in doc.splitlines()[0]
    assert doc.endswith("\n\n\n\t\t\t\tCompute 2D swirl force field at a given resolution and time.\n\t\t\t\n")
    with pytest.raises(TypeError):
        _native.compute_swirl_field(2**31, 0.0)  # beyond a 32-bit integer
