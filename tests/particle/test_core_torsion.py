"""Core torsion: inertial mass with its dimensional self-check, and anisotropy residuals."""

from __future__ import annotations

import itertools
import math
from fractions import Fraction

import numpy as np
import pytest

from tolvane import _native

API = _native.CoreTorsionAPI
LABEL = "OPEN_RESEARCH_GATE"
PLAIN = "E0*I/c_T^2"
LEGACY = "legacy_2*E0*I/c_T^2"
NAN = float("nan")
INF = float("inf")
VARIANTS = [(API.torsion_inertial_mass, 1, PLAIN), (API.torsion_inertial_mass_legacy_factor2, 2, LEGACY)]
VARIANT_IDS = ["plain", "legacy"]


@pytest.mark.parametrize("function, factor, convention", VARIANTS, ids=VARIANT_IDS)
@pytest.mark.parametrize("E0, I, c_T, mass", [(2.0, 3.0, 1.0, 6.0), (0.0, 3.0, 1.0, 0.0), (-0.0, 3.0, 1.0, 0.0),
                                             (2.0, 0.0, 5.0, 0.0), (8.0, 2.0, 4.0, 1.0)],
                         ids=["example", "E0-zero", "E0-negative-zero", "I-zero", "speed"])
def test_accepted_inputs(function, factor, convention, E0, I, c_T, mass):
    result = function(E0, I, c_T)
    assert (result.mass, result.dimensional_residual, result.convention, result.ok) == (
        factor * mass, 0.0, convention, True)


@pytest.mark.parametrize("function", [v[0] for v in VARIANTS], ids=VARIANT_IDS)
@pytest.mark.parametrize("E0, I, c_T", [(-1.0, 3.0, 1.0), (2.0, 3.0, 0.0), (2.0, INF, 1.0), (NAN, 3.0, 1.0),
                                        (2.0, 3.0, NAN), (2.0, -1e-300, 1.0), (2.0, 3.0, -1.0), (INF, 3.0, 1.0),
                                        (2.0, 3.0, INF)],
                         ids=["E0-negative", "speed-zero", "I-infinite", "E0-nan", "speed-nan", "I-negative",
                              "speed-negative", "E0-infinite", "speed-infinite"])
def test_rejected_inputs_keep_the_plain_convention(function, E0, I, c_T):
    result = function(E0, I, c_T)
    assert math.isnan(result.mass) and math.isnan(result.dimensional_residual)
    assert (result.convention, result.ok) == (PLAIN, False)


MAGNITUDES = [1e-30, 3.7e-11, 1.0, 2.9e7, 1e30]


@pytest.mark.parametrize("function, factor, convention", VARIANTS, ids=VARIANT_IDS)
def test_mass_is_the_rounded_quotient_and_the_residual_stays_at_rounding_level(function, factor, convention):
    for E0, I, c_T in itertools.product(MAGNITUDES, MAGNITUDES, [1e-15, 0.3, 1.7, 3.0e8, 1e15]):
        result = function(E0, I, c_T)
        exact = factor * Fraction(E0) * Fraction(I) / (Fraction(c_T) ** 2)
        # Three roundings (product, square, quotient), each within 2^-53 relative: 3.4e-16 in all.
        assert abs(Fraction(result.mass) - exact) <= exact * Fraction(3.4e-16), (E0, I, c_T)
        assert 0.0 <= result.dimensional_residual < 1e-15, (E0, I, c_T)


# E0·I and c_T² overflowed or underflowed where the mass is an ordinary double (NaN for 2.2e215, inf for 1, 0 for
# 1): the products now keep their exponents apart, for the mass and for its residual.
@pytest.mark.parametrize("function, factor, convention", VARIANTS, ids=VARIANT_IDS)
@pytest.mark.parametrize("E0, I, c_T", [(1.4e-271, 3.9e-62, 1.6e-274), (1e200, 1e200, 1e200), (1e-200, 1e-200, 1e-200),
                                        (1e-20, 1e-20, 1e-170), (1e300, 1e300, 1e250)],
                         ids=["both-underflow", "both-overflow", "tiny-unit-mass", "square-underflows",
                              "square-overflows"])
def test_mass_and_residual_where_the_products_leave_the_range(function, factor, convention, E0, I, c_T):
    result = function(E0, I, c_T)
    exact = factor * Fraction(E0) * Fraction(I) / (Fraction(c_T) ** 2)
    assert abs(Fraction(result.mass) - exact) <= exact * Fraction(3.4e-16), (result.mass, float(exact))
    # The residual compares the rounded products: at rounding level, as in the range (it was NaN or inf).
    assert 0.0 <= result.dimensional_residual < 1e-15 and result.ok


def test_residual_of_a_tiny_product_is_measured_against_one():
    # 1/9 rounds, so 3·(1e-20/9)·3 misses 1e-20 by about 1.5e-36: relative to the product that
    # would be 1.5e-16, but the floor of 1 keeps the figure at the absolute miss.
    result = API.torsion_inertial_mass(1e-20, 1.0, 3.0)
    assert 0.0 < result.dimensional_residual < 1e-35


# --- anisotropy ---------------------------------------------------------------------------------------


def numpy_anisotropy(matrix, E0, c_T):
    isotropic = np.trace(matrix) / 3
    deviatoric = np.linalg.norm(matrix - isotropic * np.eye(3), "fro")
    return c_T**2 * np.trace(matrix) / (3 * E0), deviatoric / (math.sqrt(8) * abs(isotropic))


@pytest.mark.parametrize("scale", [1e-6, 1.0, 1e8])
@pytest.mark.parametrize("trace_sign", [1.0, -1.0])
def test_anisotropy_agrees_with_numpy_on_symmetric_matrices(scale, trace_sign):
    rng = np.random.default_rng(128)
    for _ in range(20):
        a = rng.normal(size=(3, 3))
        matrix = scale * ((a + a.T) / 2 + trace_sign * 3.0 * np.eye(3))
        E0, c_T = rng.uniform(0.1, 10.0), rng.uniform(0.1, 10.0)
        result = API.anisotropy_residuals(matrix.ravel(), E0, c_T)
        chi_hat, delta = numpy_anisotropy(matrix, E0, c_T)
        # Sums of nine terms in another order, and a trace near 3·scale: a few ulps.
        assert result.chi_hat == pytest.approx(chi_hat, rel=1e-12)
        assert result.delta_aniso == pytest.approx(delta, rel=1e-12)
        assert (result.normalization, result.ok, result.epistemic_status) == (3 * E0, True, LABEL)


def test_off_diagonal_elements_count_fully():
    # A pure shear [[0, s, 0], [s, 0, 0], ...] added to the identity: ‖dev‖² = 2s², t = 1.
    result = API.anisotropy_residuals([1, 0.5, 0, 0.5, 1, 0, 0, 0, 1], 1.0, 1.0)
    assert result.delta_aniso == pytest.approx(math.sqrt(2 * 0.25 / 8), rel=1e-15)


@pytest.mark.parametrize(
    "matrix, E0, c_T, expected",
    [
        ([1, 0, 0, 0, 1, 0, 0, 0, 1], 1.0, 1.0, (1.0, 0.0, 3.0, True)),
        ([0] * 9, 1.0, 1.0, (0.0, 0.0, 3.0, True)),
        ([2, 0, 0, 0, 2, 0, 0, 0, 2], 4.0, 3.0, (9 * 6 / 12, 0.0, 12.0, True)),
        ([1, 0, 0, 0, -1, 0, 0, 0, 0], 1.0, 1.0, (0.0, math.sqrt(2 * 0.125) / 1e-30, 3.0, True)),  # traceless
        ([1, 1e-14, 0, 0, 1, 0, 0, 0, 1], 1.0, 1.0, (1.0, pytest.approx(math.sqrt(1e-28 / 8)), 3.0, True)),
        ([1, 2.5e-12, 0, 0, 1, 0, 0, 0, 1], 1.0, 1.0, (1.0, pytest.approx(math.sqrt(6.25e-24 / 8)), 3.0, True)),
    ],
    ids=["identity", "zero", "scaled-identity", "traceless", "asymmetry-1e-14", "asymmetry-below-limit"],
)
def test_anisotropy_cases(matrix, E0, c_T, expected):
    result = API.anisotropy_residuals(matrix, E0, c_T)
    assert (result.chi_hat, result.delta_aniso, result.normalization, result.ok) == expected
    assert result.epistemic_status == LABEL


# The identity's Frobenius norm is √3: the symmetry limit is (√3 + 1)·1e-12 ≈ 2.73e-12.
@pytest.mark.parametrize("matrix", [[1, 1, 0, 0, 1, 0, 0, 0, 1], [1, 3e-12, 0, 0, 1, 0, 0, 0, 1],
                                    [1, 0, 0, 0, 1, 0, 0, 1e-3, 1], [1, 0, 1e-3, 0, 1, 0, 0, 0, 1]],
                         ids=["unit-asymmetry", "just-above-limit", "lower-triangle", "upper-corner"])
def test_asymmetric_matrix_gives_nan_anisotropy(matrix):
    result = API.anisotropy_residuals(matrix, 1.0, 1.0)
    assert math.isnan(result.delta_aniso)
    assert (result.chi_hat, result.normalization, result.ok, result.epistemic_status) == (0.0, 0.0, False, LABEL)


SHEAR = [1.0, 0.5, 0.0, 0.5, 1.0, 0.0, 0.0, 0.0, 1.0]


# c_T^2 and the squares of the matrix keep their exponents apart: with M, E0 and c_T scaled by powers of two whose
# squares leave the double range, chi_hat is the size-1 figure times 2^(m + 2c - e) and delta_aniso the size-1 figure,
# to the bit (chi_hat was inf or 0 where c_T^2 left the range, delta_aniso inf and ok False where the deviatoric
# squares overflowed).
@pytest.mark.parametrize("m, e, c", [(0, 1000, 600), (0, -1000, -600), (700, 700, 0), (600, 1000, 300)],
                         ids=["speed-square-overflows", "speed-square-underflows", "matrix-squares-overflow",
                              "all-squares-overflow"])
def test_anisotropy_where_the_squares_leave_the_range(m, e, c):
    base = API.anisotropy_residuals(SHEAR, 1.0, 1.0)
    result = API.anisotropy_residuals([math.ldexp(x, m) for x in SHEAR], math.ldexp(1.0, e), math.ldexp(1.0, c))
    assert result.chi_hat == math.ldexp(base.chi_hat, m + 2 * c - e)
    assert result.delta_aniso == base.delta_aniso == math.sqrt(2 * 0.25 / 8)
    assert result.ok


# An asymmetry of a matrix whose squares overflow is still one: the Frobenius norm was inf and let it pass.
@pytest.mark.parametrize("matrix", [[1, 1, 0, 0, 1, 0, 0, 0, 1], [1, 0, 1e-3, 0, 1, 0, 0, 0, 1]],
                         ids=["unit-asymmetry", "upper-corner"])
def test_asymmetry_of_a_matrix_beyond_the_squares_range(matrix):
    result = API.anisotropy_residuals([math.ldexp(x, 700) for x in matrix], 1.0, 1.0)
    assert math.isnan(result.delta_aniso)
    assert (result.chi_hat, result.normalization, result.ok) == (0.0, 0.0, False)


@pytest.mark.parametrize("matrix, E0, c_T", [
    ([1, 0, 0, 0, 1, 0, 0, 0, 1], 0.0, 1.0),
    ([1, 0, 0, 0, 1, 0, 0, 0, 1], -1.0, 1.0),
    ([1, 0, 0, 0, 1, 0, 0, 0, 1], 1.0, 0.0),
    ([1, 0, 0, 0, 1, 0, 0, 0, 1], NAN, 1.0),
    ([1, 0, 0, 0, 1, 0, 0, 0, 1], 1.0, NAN),
    ([1, 0, 0, 0, NAN, 0, 0, 0, 1], 1.0, 1.0),
    ([1, 0, 0, 0, 1, 0, 0, 0, INF], 1.0, 1.0),
], ids=["E0-zero", "E0-negative", "speed-zero", "E0-nan", "speed-nan", "element-nan", "element-infinite"])
def test_rejected_anisotropy_input_gives_the_start_record(matrix, E0, c_T):
    result = API.anisotropy_residuals(matrix, E0, c_T)
    assert (result.chi_hat, result.delta_aniso, result.normalization, result.ok, result.epistemic_status) == (
        0.0, 0.0, 0.0, False, LABEL)


@pytest.mark.parametrize("count", [8, 10])
def test_matrix_must_hold_nine_numbers(count):
    with pytest.raises(TypeError):
        API.anisotropy_residuals([1.0] * count, 1.0, 1.0)


def test_python_surface():
    names = list(vars(_native))
    order = ["TorsionMassResult", "AnisotropyResiduals", "CoreTorsionAPI", "LinkGateFailure", "LinkFieldGateResult",
             "LinkFieldGateAPI"]
    start = names.index(order[0])
    assert names[start:start + len(order)] == order
    assert API.torsion_inertial_mass(E0=2.0, I=3.0, c_T=1.0).mass == 6.0
    assert API.torsion_inertial_mass_legacy_factor2(E0=2.0, I=3.0, c_T=1.0).mass == 12.0
    assert API.anisotropy_residuals(M_row_major=np.eye(3).ravel(), E0=1.0, c_T=1.0).chi_hat == 1.0
    assert API.anisotropy_residuals(tuple(range(9)), 1.0, 1.0).ok is False  # tuples convert; 1 vs 3 asymmetric
    results = [API.torsion_inertial_mass(1.0, 1.0, 1.0), API.anisotropy_residuals([0] * 9, 1.0, 1.0)]
    for result in results:
        with pytest.raises(TypeError):
            type(result)()
        with pytest.raises(AttributeError):
            result.ok = False
    with pytest.raises(TypeError):
        API()
