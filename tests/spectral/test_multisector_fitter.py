"""MultisectorFitter and MultisectorFitterV2: sector zeta, completed product, moduli and batches."""

from __future__ import annotations

import cmath

import numpy as np
import pytest

from tolvane import _native

V1 = _native.MultisectorFitter
V2 = _native.MultisectorFitterV2
UNKNOWN_MODE = "Unknown completion_mode in multisector completion factor"

T_GRID = np.linspace(-5.0, 35.0, 61)
SECTORS = np.array([2, 3, 5], dtype=np.int32)
THETAS = np.array([0.4, -1.9, 2.6])
WEIGHTS = np.array([0.7, 1.3, 0.9])
ELL = 0.35


@pytest.mark.parametrize(
    "s, mode, alpha, beta, expected",
    [
        pytest.param(0.5 + 3j, 0, 7.0, -2.0, 1.0 + 0j, id="mode 0 ignores alpha and beta"),
        pytest.param(0.5 + 3j, 1, 0.0, 0.0, 1.0 + 0j, id="mode 1 at zero"),
        pytest.param(0.5 + 3j, 1, 0.3, 0.1, cmath.exp(0.3 * (0.5 + 3j) + 0.1), id="mode 1 critical line"),
        pytest.param(2.0, 1, -1.5, 0.25, cmath.exp(-1.5 * 2.0 + 0.25), id="real s"),
    ],
)
def test_completion_factor(s, mode, alpha, beta, expected):
    assert V2.completion_factor(s, mode, alpha, beta) == pytest.approx(expected, rel=1e-15)


def test_completion_factor_defaults_to_one():
    assert V2.completion_factor(0.5 + 14.1j) == 1.0 + 0j


@pytest.mark.parametrize("mode", [2, -1])
def test_completion_factor_rejects_unknown_modes(mode):
    with pytest.raises(RuntimeError, match=f"^{UNKNOWN_MODE}$"):
        V2.completion_factor(0.5, mode)


def test_completed_product_is_exp_alpha_s_beta_times_plain_product():
    alpha, beta = 0.37, -0.2
    plain = V2.evaluate_multisector(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, 40)
    completed = V2.evaluate_multisector(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, 40, 1, alpha, beta)
    np.testing.assert_allclose(completed, np.exp(alpha * (0.5 + 1j * T_GRID) + beta) * plain, rtol=1e-13)
    # The phase of C does not reach the modulus.
    moduli = V2.evaluate_multisector_abs(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, 40, 1, alpha, beta)
    np.testing.assert_allclose(moduli, np.exp(alpha / 2 + beta) * np.abs(plain), rtol=1e-13)


def test_product_is_exp_of_trace_formula_sum():
    logz = _native.TraceFormula.evaluate_multisector_logz(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, 40)
    np.testing.assert_allclose(V2.evaluate_multisector(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, 40), np.exp(logz),
                               rtol=1e-14)
    np.testing.assert_allclose(V2.evaluate_multisector_abs(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, 40),
                               np.abs(np.exp(logz)), rtol=1e-14)


def test_one_sector_of_weight_one_equals_the_sector_zeta():
    sector = V2.evaluate_sector(T_GRID, 3, 0.8, ELL, 50)
    np.testing.assert_array_equal(V2.evaluate_multisector(T_GRID, [3], [0.8], [1.0], ELL, 50), sector)
    np.testing.assert_array_equal(V2.evaluate_sector_abs(T_GRID, 3, 0.8, ELL, 50), np.hypot(sector.real, sector.imag))


def test_sector_zeta_is_the_inverse_product_of_its_factors():
    s = 0.5 + 1j * T_GRID
    direct = np.ones_like(s)
    for j in range(1, 31):
        z = np.exp(-s * 2 * j * ELL)
        direct /= 1.0 - 2.0 * np.cos(j * 1.1) * z + z * z
    np.testing.assert_allclose(V1.evaluate_sector(T_GRID, 2, 1.1, ELL, 30), direct, rtol=1e-12)


@pytest.mark.parametrize("mode, alpha, beta", [(1, 0.8, -3.0), (2, 0.0, 0.0), (5, 1.0, 1.0)])
def test_sector_zeta_ignores_completion(mode, alpha, beta):
    reference = V2.evaluate_sector(T_GRID, 2, 0.5, ELL, 20)
    np.testing.assert_array_equal(V2.evaluate_sector(T_GRID, 2, 0.5, ELL, 20, mode, alpha, beta), reference)
    np.testing.assert_array_equal(V2.evaluate_sector_abs(T_GRID, 2, 0.5, ELL, 20, mode, alpha, beta),
                                  np.hypot(reference.real, reference.imag))
    np.testing.assert_array_equal(V1.evaluate_sector(T_GRID, 2, 0.5, ELL, 20), reference)


def test_no_sectors_or_no_harmonics_give_the_completion_factor():
    completion = np.exp(0.3 * (0.5 + 1j * T_GRID) + 0.1)
    np.testing.assert_allclose(V2.evaluate_multisector(T_GRID, [], [], None, ELL, 30, 1, 0.3, 0.1), completion,
                               rtol=1e-15)
    np.testing.assert_allclose(V2.evaluate_multisector(T_GRID, SECTORS, THETAS, None, ELL, 0, 1, 0.3, 0.1),
                               completion, rtol=1e-15)
    np.testing.assert_array_equal(V2.evaluate_multisector(T_GRID, [], [], None, ELL, 30), np.ones(len(T_GRID)))


def test_unknown_mode_fails_only_with_points():
    for method in (V2.evaluate_multisector, V2.evaluate_multisector_abs, V1.evaluate_multisector):
        assert method([], SECTORS, THETAS, None, ELL, 10, 2).shape == (0,)
        with pytest.raises(RuntimeError, match=f"^{UNKNOWN_MODE}$"):
            method([1.0], SECTORS, THETAS, None, ELL, 10, 2)


def test_empty_t_gives_empty_arrays_of_the_result_types():
    assert V2.evaluate_multisector([], SECTORS, THETAS, None, ELL, 10).dtype == np.complex128
    assert V2.evaluate_multisector_abs([], SECTORS, THETAS, None, ELL, 10).dtype == np.float64
    assert V1.evaluate_sector([], 1, 0.2, ELL, 10).shape == (0,)


# ---- batch over truncations --------------------------------------------------------


def test_batch_rows_equal_single_evaluations():
    truncations = np.array([12, 0, 40, 3, 40], dtype=np.int64)
    batch = V2.evaluate_multisector_abs_batch_M(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, truncations, 1, -0.4, 0.2)
    assert batch.shape == (5, len(T_GRID)) and batch.dtype == np.float64
    for row, truncation in zip(batch, truncations):
        single = V2.evaluate_multisector_abs(T_GRID, SECTORS, THETAS, WEIGHTS, ELL, int(truncation), 1, -0.4, 0.2)
        np.testing.assert_array_equal(row, single)
    # Truncation 0 leaves |C(s)| = exp(α/2 + β).
    np.testing.assert_allclose(batch[1], np.exp(-0.4 / 2 + 0.2), rtol=1e-15)


@pytest.mark.parametrize(
    "t, truncations, shape",
    [
        pytest.param(T_GRID, [], (0, len(T_GRID)), id="no truncations"),
        pytest.param([], [3, 4], (2, 0), id="no points"),
    ],
)
def test_batch_shapes_of_empty_inputs(t, truncations, shape):
    # An unknown mode is reported only when both arrays hold something.
    result = V2.evaluate_multisector_abs_batch_M(t, SECTORS, THETAS, None, ELL, np.array(truncations, np.int64), 2)
    assert result.shape == shape and result.dtype == np.float64


def test_batch_with_unknown_mode_fails_with_points_and_truncations():
    with pytest.raises(RuntimeError, match=f"^{UNKNOWN_MODE}$"):
        V2.evaluate_multisector_abs_batch_M([1.0], SECTORS, THETAS, None, ELL, [3], 2)


@pytest.mark.parametrize(
    "t, truncations, message",
    [
        pytest.param([1.0], [3, -1], "evaluate_multisector_abs_batch_M: truncation_values must be non-negative",
                     id="negative truncation"),
        pytest.param(np.zeros(2**14), np.zeros(2**13 + 1, np.int64),
                     "evaluate_multisector_abs_batch_M: len(truncation_values)*len(t_values) must be at most "
                     "134217728", id="too large"),
    ],
)
def test_batch_size_and_sign_limits(t, truncations, message):
    with pytest.raises(ValueError) as error:
        V2.evaluate_multisector_abs_batch_M(t, SECTORS, THETAS, None, ELL, truncations)
    assert str(error.value) == message


# ---- binding -----------------------------------------------------------------------


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(
            lambda: V2.evaluate_multisector(np.zeros((2, 2)), [1, 2], [0.1], None, 1.0, 3),
            "evaluate_multisector(t_values): expected a 1D array",
            id="1-D before lengths",
        ),
        pytest.param(
            lambda: V2.evaluate_multisector([1.0], [1, 2], 0.1, None, 1.0, 3),
            "evaluate_multisector(thetas): expected a 1D array",
            id="scalar thetas",
        ),
        pytest.param(
            lambda: V1.evaluate_multisector([1.0], [1, 2], [0.1], None, 1.0, 3),
            "evaluate_multisector: thetas must have same length as sectors",
            id="V1 thetas",
        ),
        pytest.param(
            lambda: V2.evaluate_multisector([1.0], [1, 2], [0.1], None, 1.0, 3),
            "evaluate_multisector: thetas must match sectors",
            id="V2 thetas",
        ),
        pytest.param(
            lambda: V1.evaluate_multisector_abs([1.0], [1, 2], [0.1, 0.2], [1.0], 1.0, 3),
            "evaluate_multisector_abs: sector_weights must have same length as sectors",
            id="V1 weights",
        ),
        pytest.param(
            lambda: V2.evaluate_multisector_abs([1.0], [1, 2], [0.1, 0.2], [1.0], 1.0, 3),
            "evaluate_multisector_abs: sector_weights must match sectors",
            id="V2 weights",
        ),
        pytest.param(
            lambda: V2.evaluate_sector_abs([[1.0]], 1, 0.1, 1.0, 3),
            "evaluate_sector_abs(t_values): expected a 1D array",
            id="sector t",
        ),
        pytest.param(
            lambda: V2.evaluate_multisector_abs_batch_M([1.0], [1, 2], [0.1], None, 1.0, [[3]]),
            "evaluate_multisector_abs_batch_M(truncation_values): expected a 1D array",
            id="2-D truncations before lengths",
        ),
        pytest.param(
            lambda: V2.evaluate_multisector_abs_batch_M([1.0], [1, 2], [0.1], None, 1.0, [3]),
            "evaluate_multisector_abs_batch_M: thetas must match sectors",
            id="batch thetas",
        ),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message


def test_fractional_sectors_are_truncated_to_int32():
    truncated = V2.evaluate_multisector(T_GRID, [1.7, 2.2], [0.3, 0.9], None, ELL, 20)
    np.testing.assert_array_equal(truncated, V2.evaluate_multisector(T_GRID, [1, 2], [0.3, 0.9], None, ELL, 20))


def test_weights_that_are_no_numbers_are_refused():
    with pytest.raises(TypeError, match=r"\(\): sector_weights: expected an array of real numbers, got 'heavy' at index 0$"):
        V2.evaluate_multisector([1.0], [1], [0.3], ["heavy"], ELL, 3)


def test_positional_forms_around_the_weights_default():
    args = ([1.0, 2.0], [1, 2], [0.3, 0.9])
    with pytest.raises(TypeError):
        V1.evaluate_multisector(*args, 1.0, 10)  # 1.0 binds to sector_weights; truncation_M missing
    by_position = V1.evaluate_multisector(*args, None, 1.0, 10)
    by_keyword = V1.evaluate_multisector(*args, ell_trefoil=1.0, truncation_M=10)
    np.testing.assert_array_equal(by_position, by_keyword)
    np.testing.assert_array_equal(by_position, V2.evaluate_multisector(*args, None, 1.0, 10))


@pytest.mark.parametrize("value", [-1, 1.0])
def test_counts_refuse_negative_and_float_values(value):
    with pytest.raises(TypeError):
        V2.evaluate_multisector([1.0], [1], [0.3], None, ELL, value)


def test_only_multisector_fitter_has_doc_strings():
    first = {
        "evaluate_sector": "Evaluate one sector zeta Z_nu(1/2 + i t).",
        "evaluate_multisector": "Evaluate the full multisector primitive-cycle product Phi_pc(t).",
        "evaluate_multisector_abs": "Evaluate |Phi_pc(t)| for the full multisector primitive-cycle product.",
    }
    for name, doc in first.items():
        assert getattr(V1, name).__doc__.rstrip().endswith(doc)
    # pybind11 puts only the signature line where no doc string was given.
    for name in ("evaluate_sector", "evaluate_multisector", "evaluate_multisector_abs_batch_M", "completion_factor"):
        assert getattr(V2, name).__doc__.strip().count("\n") == 0


def test_classes_are_registered_in_order_without_constructors():
    names = [name for name in vars(_native) if name in
             ("MultisectorFitter", "NodeAnalyzer", "TraceFormula", "MultisectorFitterV2")]
    assert names == ["MultisectorFitter", "NodeAnalyzer", "TraceFormula", "MultisectorFitterV2"]
    for cls in (V1, V2, _native.NodeAnalyzer, _native.TraceFormula):
        with pytest.raises(TypeError):
            cls()
