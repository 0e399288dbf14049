"""Two-level spectroscopy: 2x2 eigenvalues against NumPy, resolvent norms against the SVD, labels and bounds."""

from __future__ import annotations

import math

import numpy as np
import pytest

from tolvane import _native

API = _native.QSSSpectroscopyAPI
NAN = float("nan")
INF = float("inf")
SYNTHETIC = "SYNTHETIC_DIAGNOSTIC"
OPEN = "OPEN_RESEARCH_GATE"


def random_matrices(count, seed):
    rng = np.random.default_rng(seed)
    scales = 10.0 ** rng.uniform(-3, 3, size=count)
    return [list(rng.standard_normal(4) * s) for s in scales]


@pytest.mark.parametrize("matrix", random_matrices(60, 7) + [[1, 1, 0, 1], [3, -2, 4, -1], [1e-3, 5.0, -7.0, 2e3]],
                         ids=[f"random{i}" for i in range(60)] + ["jordan", "complex", "spread"])
def test_eigenvalues_agree_with_numpy(matrix):
    result = API.eigen_2x2(matrix)
    lam1, lam2 = result.eigenvalues
    expected = np.linalg.eigvals(np.array(matrix, dtype=float).reshape(2, 2))
    scale = max(abs(expected).max(), 1e-300)
    # Pair each root with its nearest NumPy root; 1e-12 relative to the spectral radius (both solvers are
    # backward stable away from a double root, where the closed form's tr^2 - 4 det cancels).
    tol = 1e-12
    for lam in (lam1, lam2):
        assert min(abs(lam - e) for e in expected) <= tol * scale
    assert sorted([lam1, lam2], key=lambda z: (z.real, z.imag)) == pytest.approx(
        sorted(expected, key=lambda z: (z.real, z.imag)), rel=tol, abs=tol * scale)
    # The + root comes first: larger real root, or positive imaginary part.
    assert (lam1.imag > 0 and lam2 == lam1.conjugate()) or (lam1.imag == lam2.imag == 0 and lam1.real >= lam2.real)
    # Residual of the characteristic polynomial, relative to the size of its terms.
    a, b, c, d = matrix
    assert result.eigen_residual <= 1e-13 * (abs(lam1) ** 2 + abs(a + d) * abs(lam1) + abs(a * d - b * c) + 1e-300)
    moduli = sorted(abs(expected))
    assert result.eigenvalue_magnitude_ratio == pytest.approx(moduli[1] / moduli[0], rel=1e-9)
    assert result.conditioning == result.eigenvalue_magnitude_ratio
    assert result.epistemic_status == SYNTHETIC


@pytest.mark.parametrize("matrix,eigenvalues,ratio", [
    ([2, 0, 0, 1], [2, 1], 2.0),
    ([0, -1, 1, 0], [1j, -1j], 1.0),
    ([0, 0, 0, 0], [0, 0], INF),
    ([1, 0, 0, 0], [1, 0], INF),
    ([0, 1, 0, 0], [0, 0], INF),
    ([-3, 0, 0, 1], [1, -3], 3.0),
], ids=["diag21", "rotation", "zero", "singular", "nilpotent", "negative"])
def test_listed_matrices(matrix, eigenvalues, ratio):
    result = API.eigen_2x2(matrix)
    assert result.eigenvalues == eigenvalues
    assert result.eigen_residual == 0.0
    assert result.eigenvalue_magnitude_ratio == ratio == result.conditioning


@pytest.mark.parametrize("matrix", [[], [1.0, 2.0, 3.0], [1, 2, 3, 4, 5]], ids=["empty", "three", "five"])
def test_wrong_length_is_an_open_gate(matrix):
    result = API.eigen_2x2(matrix_row_major=matrix)
    assert result.eigenvalues == []
    assert all(math.isnan(v) for v in (result.eigen_residual, result.eigenvalue_magnitude_ratio,
                                       result.conditioning))
    assert result.epistemic_status == OPEN


def test_nan_entry_still_runs_and_reports_nan():
    result = API.eigen_2x2([NAN, 0, 0, 1])
    assert len(result.eigenvalues) == 2 and all(math.isnan(z.real) for z in result.eigenvalues)
    assert math.isnan(result.eigen_residual)
    assert result.epistemic_status == SYNTHETIC


def grid(a00, a11, real_min, real_max, n_real, imag_min, imag_max, n_imag):
    return API.pseudospectrum_diag_2x2(a00=a00, a11=a11, real_min=real_min, real_max=real_max, n_real=n_real,
                                       imag_min=imag_min, imag_max=imag_max, n_imag=n_imag)


@pytest.mark.parametrize("a00,a11", [(0.0, 1.0), (-0.3, 0.7), (2.0, 2.0)], ids=["0-1", "offset", "double"])
def test_resolvent_norms_agree_with_the_svd(a00, a11):
    result = grid(a00, a11, -1.0, 2.5, 7, -0.75, 1.25, 5)
    assert len(result.samples) == 35 and result.epistemic_status == SYNTHETIC
    xs = np.linspace(-1.0, 2.5, 7)
    ys = np.linspace(-0.75, 1.25, 5)
    a = np.diag([a00, a11]).astype(complex)
    norms = []
    for k, sample in enumerate(result.samples):
        x, y = xs[k // 5], ys[k % 5]  # real-major order
        assert (sample.real_z, sample.imag_z) == pytest.approx((x, y), abs=1e-15)
        sigma_min = np.linalg.svd((x + 1j * y) * np.eye(2) - a, compute_uv=False).min()
        # 1/sigma_min is ||(z - A)^-1||_2; 1e-14 relative covers the SVD's rounding.
        assert sample.resolvent_norm == pytest.approx(1.0 / sigma_min, rel=1e-14)
        norms.append(sample.resolvent_norm)
    assert result.max_resolvent_norm == max(norms)


def test_eigenvalue_on_the_grid_is_capped():
    result = grid(0, 1, 0, 1, 2, 0, 0, 1)
    assert [(s.real_z, s.imag_z) for s in result.samples] == [(0.0, 0.0), (1.0, 0.0)]
    # 1/1e-30 is one ulp below the literal 1e30.
    assert [s.resolvent_norm for s in result.samples] == [1.0 / 1e-30] * 2
    assert result.max_resolvent_norm == 1.0 / 1e-30 == math.nextafter(1e30, 0.0)


def test_single_sample_sits_at_the_lower_corner():
    result = grid(0, 0, 2, 2, 1, 0, 0, 1)
    assert [(s.real_z, s.imag_z, s.resolvent_norm) for s in result.samples] == [(2.0, 0.0, 0.5)]
    assert result.max_resolvent_norm == 0.5
    one_column = grid(0, 0, 3, 5, 1, -4, 4, 3)
    assert [(s.real_z, s.imag_z) for s in one_column.samples] == [(3, -4), (3, 0), (3, 4)]
    assert [s.resolvent_norm for s in one_column.samples] == [0.2, 1 / 3, 0.2]


@pytest.mark.parametrize("args", [
    (0, 1, 0, 1, 0, 0, 1, 2), (0, 1, 0, 1, 2, 0, 1, -1), (0, 1, 1, 0, 2, 0, 1, 2), (0, 1, 0, 1, 2, 1, 0, 2),
    (0, 1, NAN, 1, 2, 0, 1, 2), (0, 1, 0, 1, 2, 0, NAN, 2), (0, 1, 0, 1, -(2**31), 0, 1, 2**31 - 1),
], ids=["n_real=0", "n_imag<0", "real-reversed", "imag-reversed", "nan-real", "nan-imag", "huge-but-negative"])
def test_unusable_grid_is_an_open_gate(args):
    result = grid(*args)
    assert result.samples == [] and math.isnan(result.max_resolvent_norm)
    assert result.epistemic_status == OPEN


@pytest.mark.parametrize("n_real,n_imag", [(4097, 4096), (2**24 + 1, 1), (2**31 - 1, 2**31 - 1)],
                         ids=["just-over", "one-column", "int32-max"])
def test_oversized_grid_is_refused_before_allocation(n_real, n_imag):
    with pytest.raises(ValueError) as error:
        grid(0, 1, 0, 1, n_real, 0, 1, n_imag)
    assert str(error.value) == "pseudospectrum_diag_2x2: n_real*n_imag must be at most 16777216"


def test_registration_shapes():
    result = API.eigen_2x2([2, 0, 0, 1])
    with pytest.raises(AttributeError):
        result.epistemic_status = OPEN
    sample = grid(0, 1, 0, 1, 1, 0, 0, 1).samples[0]
    with pytest.raises(AttributeError):
        sample.real_z = 1.0
    for cls in (_native.QSSSpectrumResult, _native.QSSPseudospectrumSample, _native.QSSPseudospectrumResult, API):
        with pytest.raises(TypeError):
            cls()
    with pytest.raises(TypeError):
        grid(0, 1, 0, 1, 2**31, 0, 1, 1)  # counts are 32-bit
