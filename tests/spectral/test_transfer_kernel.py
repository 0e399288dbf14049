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


@pytest.mark.parametrize("scale", [1e200, 1e-200, 1e300, 1e-300])
def test_vector_utilities_of_vectors_far_from_unit_size(scale):
    # x·x of such a vector leaves the double range (inf or 0), while every result is ordinary.
    np.testing.assert_allclose(TO.normalize_vector([3.0 * scale, 4.0 * scale]), [0.6, 0.8], rtol=1e-15)
    assert TO.rayleigh_quotient(np.eye(2), [scale, scale]) == 1.0
    a = np.array([[2.0, 1.0], [1.0, 2.0]])
    assert TO.rayleigh_quotient(a, [scale, scale]) == pytest.approx(3.0, rel=1e-15, abs=0)
    assert TO.residual_norm(a, [scale, -scale], 0.0) == pytest.approx(math.sqrt(2.0) * scale, rel=1e-15, abs=0)
    assert TO.residual_norm(a, [scale, scale], 3.0) == 0.0


@pytest.mark.parametrize("matrix_k, vector_k", [(0, 600), (0, -600), (900, 0), (-900, 0), (1000, -1000),
                                                (-1000, 1000), (-700, -300), (500, 500)])
def test_vector_utilities_scale_exactly_with_powers_of_two(matrix_k, vector_k):
    # A·x is of degree (1, 1) in (A, x), the Rayleigh quotient (1, 0), the residual norm (1, 1) with lambda
    # scaled like A, the normalised vector (0, 0): bit for bit, as the products then neither overflow nor
    # underflow at either scale.
    rng = np.random.default_rng([matrix_k + 2000, vector_k + 2000])
    a = rng.uniform(0.5, 2.0, size=(5, 5)) * rng.choice([-1.0, 1.0], size=(5, 5))
    x = rng.uniform(0.5, 2.0, size=5) * rng.choice([-1.0, 1.0], size=5)
    scaled_a, scaled_x = np.ldexp(a, matrix_k), np.ldexp(x, vector_k)
    np.testing.assert_array_equal(TO.matrix_vector_multiply(scaled_a, scaled_x),
                                  np.ldexp(TO.matrix_vector_multiply(a, x), matrix_k + vector_k))
    assert TO.rayleigh_quotient(scaled_a, scaled_x) == math.ldexp(TO.rayleigh_quotient(a, x), matrix_k)
    assert TO.residual_norm(scaled_a, scaled_x, math.ldexp(0.75, matrix_k)) == math.ldexp(
        TO.residual_norm(a, x, 0.75), matrix_k + vector_k)
    np.testing.assert_array_equal(TO.normalize_vector(scaled_x), TO.normalize_vector(x))


def test_products_that_cancel_beyond_the_double_range():
    # 1e200 * 1e200 - 1e200 * 1e200 is inf - inf in plain arithmetic; the product is 0.
    np.testing.assert_array_equal(TO.matrix_vector_multiply([[1e200, -1e200], [1e-200, 1e-200]], [1e200, 1e200]),
                                  [0.0, 2.0])


def test_ordinary_inputs_keep_the_plain_sums_bit_for_bit():
    # The sums as the utilities are defined, in index order from 0: inside the normal range nothing is
    # rescaled, so every bit is the plain arithmetic's.
    rng = np.random.default_rng(8)
    a, x, lam = rng.normal(size=(9, 9)), rng.normal(size=9), 0.37
    y = []
    for i in range(9):
        total = 0.0
        for j in range(9):
            total += float(a[i, j]) * float(x[j])
        y.append(total)
    assert TO.matrix_vector_multiply(a, x).tolist() == y
    numerator = denominator = squares = residual = 0.0
    for i in range(9):
        numerator += float(x[i]) * y[i]
        denominator += float(x[i]) * float(x[i])
        r = float(x[i]) * -lam + y[i]
        residual += r * r
    assert TO.rayleigh_quotient(a, x) == numerator / denominator
    assert TO.residual_norm(a, x, lam) == math.sqrt(residual)
    assert TO.normalize_vector(x).tolist() == [float(v) / math.sqrt(denominator) for v in x]
