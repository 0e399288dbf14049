"""Transfer kernels, their generators and the eigenpair vector utilities."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

TO = _native.TrefoilOperator
N = 31
U = np.linspace(-1.5, 1.5, N)
V = 0.5 * U**2 - 0.2


def test_kernel_matches_its_formula():
    d, scale = 0.3, 1.7
    expected = np.exp(-scale * V[None, :] - (U[:, None] - U[None, :]) ** 2 / (2 * d * d))
    kernel = TO.assemble_transfer_kernel(-1.5, 1.5, N, V, d, scale, False)
    np.testing.assert_allclose(kernel, expected, rtol=1e-13)
    normalised = TO.assemble_transfer_kernel(-1.5, 1.5, N, V, d, scale)
    np.testing.assert_allclose(normalised, expected / expected.sum(axis=1, keepdims=True), rtol=1e-13)


def test_without_potential_the_raw_kernel_is_symmetric_and_rows_normalise():
    raw = TO.assemble_transfer_kernel(-1.5, 1.5, N, V, 0.4, 0.0, False)
    np.testing.assert_array_equal(raw, raw.T)
    normalised = TO.assemble_transfer_kernel(-1.5, 1.5, N, V, 0.4, 0.0)
    np.testing.assert_allclose(normalised.sum(axis=1), 1.0, rtol=1e-14)
    # The edge rows had smaller raw sums, so normalising breaks the symmetry.
    assert not np.allclose(normalised, normalised.T)
    generator = TO.generator_from_transfer_kernel(normalised, 0.05)
    np.testing.assert_allclose(generator.sum(axis=1), 0.0, atol=1e-12 / 0.05)


def test_zero_diffusion_scale_leaves_the_diagonal():
    # Taken as 1e-15: every off-diagonal entry underflows on a grid of h = 0.1.
    raw = TO.assemble_transfer_kernel(-1.5, 1.5, N, V, 0.0, 2.0, False)
    np.testing.assert_array_equal(raw, np.diag(np.exp(-2.0 * V)))
    np.testing.assert_array_equal(TO.assemble_transfer_kernel(-1.5, 1.5, N, V, 0.0, 2.0), np.eye(N))


def test_rows_that_underflow_stay_zero():
    v = V.copy()
    v[3] = 1e6  # the destination weight exp(−1e6) underflows: column 3 is zero
    kernel = TO.assemble_transfer_kernel(-1.5, 1.5, N, v, 0.0, 1.0)
    assert np.all(kernel[3] == 0.0)
    np.testing.assert_array_equal(np.delete(np.delete(kernel, 3, 0), 3, 1), np.eye(N - 1))


def test_generator_with_and_without_identity():
    k = np.array([[0.5, 0.25], [0.1, 0.9]])
    np.testing.assert_allclose(TO.generator_from_transfer_kernel(k, 0.5), (k - np.eye(2)) / 0.5, rtol=1e-15)
    np.testing.assert_allclose(TO.generator_from_transfer_kernel(k, -2.0, False), k / -2.0, rtol=1e-15)


@pytest.mark.parametrize("dt", [0.0, -0.0])
def test_generator_refuses_a_zero_step(dt):
    with pytest.raises(RuntimeError, match="^spectral::generator_from_transfer_kernel: dt must be nonzero$"):
        TO.generator_from_transfer_kernel(np.eye(2), dt)


def test_matrix_vector_product():
    rng = np.random.default_rng(3)
    a, x = rng.normal(size=(7, 7)), rng.normal(size=7)
    np.testing.assert_allclose(TO.matrix_vector_multiply(a, x), a @ x, rtol=1e-13)
    assert TO.matrix_vector_multiply(np.zeros((0, 0)), []).shape == (0,)


def test_rayleigh_quotient_of_an_eigenvector_is_its_eigenvalue():
    rng = np.random.default_rng(5)
    b = rng.normal(size=(6, 6))
    a = b + b.T
    values, vectors = np.linalg.eigh(a)
    for k in (0, 3, 5):
        assert TO.rayleigh_quotient(a, vectors[:, k] * 3.0) == pytest.approx(values[k], rel=1e-12, abs=1e-12)
        assert TO.residual_norm(a, vectors[:, k], values[k]) < 1e-12
    assert TO.residual_norm(a, np.eye(6)[0], 0.0) == pytest.approx(np.linalg.norm(a[:, 0]), rel=1e-14)


def test_zero_vector_and_empty_cases():
    assert math.isnan(TO.rayleigh_quotient(np.eye(3), np.zeros(3)))
    assert math.isnan(TO.rayleigh_quotient(np.zeros((0, 0)), []))
    assert TO.residual_norm(np.zeros((0, 0)), [], 4.0) == 0.0
    np.testing.assert_array_equal(TO.normalize_vector(np.zeros(3)), np.zeros(3))


def test_normalize_vector_returns_a_copy():
    x = np.array([3.0, 4.0])
    np.testing.assert_allclose(TO.normalize_vector(x), [0.6, 0.8], rtol=1e-15)
    np.testing.assert_array_equal(x, [3.0, 4.0])
    np.testing.assert_allclose(TO.normalize_vector([1, 1, 1, 1]), [0.5] * 4, rtol=1e-15)
