"""Two-level spectroscopy: 2x2 eigenvalues against NumPy, resolvent norms against the SVD, labels and bounds."""

from __future__ import annotations

import math
from decimal import Decimal, localcontext

import mpmath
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


def triangular_matrices(count, seed):
    """Upper and lower triangular matrices whose diagonal entries differ in magnitude by 10^1 to 10^14."""
    rng = np.random.default_rng(seed)
    matrices = []
    for k in range(count):
        large = 10.0 ** rng.uniform(-6, 6) * rng.choice([-1.0, 1.0])
        small = large / 10.0 ** rng.uniform(1, 14) * rng.choice([-1.0, 1.0])
        off = rng.standard_normal() * abs(large)
        a, d = (large, small) if k % 2 else (small, large)
        matrices.append([a, off, 0.0, d] if k % 4 < 2 else [a, 0.0, off, d])
    return matrices


@pytest.mark.parametrize("matrix", [[1e8, 1, 0, 1e-8], [-1e8, 3, 0, 1e-8], [1e-8, 0, 5, 1e8], [-1e12, -7, 0, -3e-5],
                                    [1e150, 1, 0, 1e-150]] + triangular_matrices(40, 83),
                         ids=["upper", "negative-large", "lower", "both-negative", "wide"]
                         + [f"random{i}" for i in range(40)])
def test_triangular_eigenvalues_are_the_diagonal(matrix):
    # The eigenvalues of a triangular matrix are its diagonal entries, exactly. Both roots, the small one
    # included, come within a few roundings of them (tr, a d, disc, its root, the sum, the quotient; measured
    # worst 3.6e-16 over 2,000 such matrices, and 1e-15 leaves a margin). The plain quadratic formula misses
    # the small root by up to u |large| / |small|: 1.49e-8 for 1e-8 in the first case.
    a, _, _, d = matrix
    lam1, lam2 = API.eigen_2x2(matrix).eigenvalues
    assert lam1.imag == lam2.imag == 0.0
    assert lam1.real >= lam2.real  # the + root first
    assert lam1.real == pytest.approx(max(a, d), rel=1e-15)
    assert lam2.real == pytest.approx(min(a, d), rel=1e-15)


@pytest.mark.parametrize("matrix, other", [
    ([1.0, 1.0, -2.0, -2.0], -1.0),  # det = -2 - (-2) = +0, trace negative
    ([3.0, 0.0, 0.0, -0.0], 3.0),  # det = 3 (-0) - 0 = -0, trace positive
    ([-3.0, 0.0, 0.0, 0.0], -3.0),
    ([2.0, 4.0, 1.0, 2.0], 4.0),
], ids=["negative-trace", "negative-zero-det", "negative-diagonal", "positive-trace"])
def test_singular_matrix_has_the_zero_root_as_plus_zero(matrix, other):
    # A singular matrix has the roots 0 and its trace, both exact here. The difference of the closed form gives
    # the zero as +0 (tr - |tr| is +0); taken as det over the other root it would be -0 whenever det's zero or
    # that root is negative, and print as -0.
    lam1, lam2 = API.eigen_2x2(matrix).eigenvalues
    zero, nonzero = (lam1, lam2) if other < 0 else (lam2, lam1)
    assert nonzero == other and zero == 0.0
    assert math.copysign(1.0, zero.real) == 1.0 and zero.imag == 0.0


@pytest.mark.parametrize("matrix", [
    [0.7127798117051416, 6.381109504774033e-09, 1.9361944137970313e-09, 0.7127798252589056],
    [1.532917684713173, -2.5650279194242968e-09, -2.5059248599843565e-09, 1.5329176752599132],
], ids=["first", "second"])
def test_roots_near_a_double_root_stay_in_order(matrix):
    # Roots 1e-8 apart: det divided by the larger root rounds above it here, so the smaller root must come
    # from the difference, as (tr + root) / 2 >= (tr - root) / 2 always holds.
    lam1, lam2 = API.eigen_2x2(matrix).eigenvalues
    assert lam1.real >= lam2.real and lam1.imag == lam2.imag == 0.0
    # tr^2 - 4 det cancels to its last digits here (it left the roots good to 1.1e-8 relative); the
    # discriminant formed exactly as (a - d)^2 + 4 bc leaves them within an ulp or two.
    for computed, exact in zip((lam1, lam2), exact_roots(matrix)):
        assert abs(mpmath.mpc(computed) - exact) <= 2**-51 * abs(exact)


def exact_roots(matrix):
    """The eigenvalues of the matrix the doubles stand for, at 80 digits: the + root first."""
    with mpmath.workdps(80):
        a, b, c, d = (mpmath.mpf(v) for v in matrix)
        root = mpmath.sqrt(mpmath.mpc((a - d) ** 2 + 4 * b * c))
        return (a + d + root) / 2, (a + d - root) / 2


@pytest.mark.parametrize("matrix", [
    [1.0, 1e-8, 1e-8, 1.0],  # tr^2 - 4 det gave 1 +- 1.0537e-8
    [1.0, -1e-8, 1e-8, 1.0],  # ... a real double root for 1 +- 1e-8 i
    [1.0, 0.0, 0.0, 1.0 + 2**-40],  # ... the mean twice
    [1.0, 2**-30, -(2**-31), 1.0 + 2**-29],
    [3.0, 1e-9, -4e-9, 3.0],
    [1e154, 0.0, 0.0, 1e154],  # ... 1e154 +- NaN i
    [1e155, 0.0, 0.0, 1.0],  # ... +-inf
    [1e300, 1e300, -1e300, 1e300],
    [1.5e308, -1e308, 1e308, -1.7e308],
    [1e-300, 2e-300, 3e-300, 4e-300],
    [3e-320, 1e-320, 0.0, 1e-320],
    [1.0, 1e-200, 1e-200, 1.0],
    [1e200, 1.0, 1.0, 1e-200],
], ids=["close-real", "close-complex", "diagonal-2^-40", "close-skew", "close-complex-skew", "twin-1e154",
        "spread-1e155", "complex-1e300", "largest", "tiny", "subnormal", "coupling-underflows", "wide"])
def test_close_roots_and_extreme_scales(matrix):
    # Each root within two ulps of its own size (the subnormal entries: of the largest root).
    result = API.eigen_2x2(matrix)
    expected = exact_roots(matrix)
    size = max(abs(e) for e in expected)
    for computed, exact in zip(result.eigenvalues, expected):
        bound = 2**-51 * (abs(exact) if abs(exact) > 1e-290 else size)
        assert abs(mpmath.mpc(computed) - exact) <= bound, (computed, exact)


@pytest.mark.parametrize("k", [-1000, -600, -1, 1, 600, 900])
def test_scaling_by_a_power_of_two_scales_the_roots_exactly(k):
    # The roots are of degree one in the matrix, the residual of degree two, the ratio of degree zero: bit
    # for bit, as the solver works on the matrix brought to unit size either way.
    for matrix in random_matrices(40, 12) + [[1.0, 1e-8, 1e-8, 1.0], [1.0, -1e-8, 1e-8, 1.0], [5.0, 3.0, 0.0, 2.0]]:
        unit = API.eigen_2x2(matrix)
        scaled = API.eigen_2x2([math.ldexp(v, k) for v in matrix])
        assert scaled.eigenvalues == [complex(math.ldexp(z.real, k), math.ldexp(z.imag, k)) for z in unit.eigenvalues]
        with np.errstate(over="ignore"):
            assert scaled.eigen_residual == np.ldexp(unit.eigen_residual, 2 * k)
        assert scaled.eigenvalue_magnitude_ratio == unit.eigenvalue_magnitude_ratio


def plain_roots(matrix):
    """The roots as the closed form gives them in doubles: tr, det, tr^2 - 4 det, the cancelling root from det."""
    a, b, c, d = matrix
    det, tr = a * d - b * c, a + d
    disc = tr * tr + (-4.0) * det
    if disc < 0.0:
        half = math.sqrt(-disc) / 2.0
        return [complex(tr / 2.0, half), complex(tr / 2.0, -half)]
    root = math.sqrt(disc)
    plus, minus = (tr + root) / 2.0, (tr - root) / 2.0
    if tr > 0.0 and 2.0 * abs(minus) < plus:
        minus = 0.0 if det == 0.0 else det / plus
    elif tr < 0.0 and 2.0 * abs(plus) < -minus:
        plus = 0.0 if det == 0.0 else det / minus
    return [complex(plus, 0.0), complex(minus, 0.0)]


def test_ordinary_matrices_keep_the_plain_bits():
    # Where tr^2 - 4 det and det keep most of their digits and nothing leaves the range, the closed form is
    # kept to the bit: diagonals apart by at least 1 in [-4, 4], couplings within 0.2, a zero among them
    # half the time.
    rng = np.random.default_rng(44)
    for _ in range(2000):
        a = rng.uniform(1.0, 4.0) * rng.choice([-1.0, 1.0])
        d = a - rng.uniform(1.0, 2.0) * rng.choice([-1.0, 1.0])
        b, c = rng.uniform(-0.2, 0.2, size=2) * (rng.uniform(size=2) < 0.75)
        matrix = [float(a), float(b), float(c), float(d)]
        if abs(a * d - b * c) * 1024 < abs(a * d) + abs(b * c):
            continue  # a nearly singular matrix: det is formed exactly there
        assert API.eigen_2x2(matrix).eigenvalues == plain_roots(matrix), matrix


def exact_real_roots(matrix):
    """The real eigenvalues of the matrix the doubles stand for, to 80 digits, larger first."""
    with localcontext() as context:
        context.prec = 80
        a, b, c, d = (Decimal(v) for v in matrix)
        tr, det = a + d, a * d - b * c
        root = (tr * tr - 4 * det).sqrt()
        return (tr + root) / 2, (tr - root) / 2  # 80 digits leave ~60 after any cancellation seen here


def spread_matrices(count, seed):
    """Real roots 10^0.5 to 10^12 apart, no cancellation in tr or det (sign(bc) = -sign(ad)) and little in disc."""
    rng = np.random.default_rng(seed)
    matrices = []
    for _ in range(count):
        a = 10.0 ** rng.uniform(-6, 6)
        d = a / 10.0 ** rng.uniform(0.5, 12)
        # |bc| = f a d with f <= 0.1 < (a - d)^2 / (8 a d) for a / d >= 10^0.5: real roots near a and d (1 + f),
        # and disc = (a - d)^2 - 4 |bc| loses at most a factor 2 to cancellation.
        bc = 10.0 ** rng.uniform(-3, -1) * a * d
        skew = 10.0 ** rng.uniform(-3, 3)
        matrix = [a, math.sqrt(bc) * skew, -math.sqrt(bc) / skew, d]
        matrices.append(matrix if rng.uniform() < 0.5 else [-v for v in matrix])
    return matrices


@pytest.mark.parametrize("matrix", spread_matrices(60, 830), ids=[f"spread{i}" for i in range(60)])
def test_both_real_roots_are_accurate_to_their_own_size(matrix):
    # Truth from 80-digit decimal arithmetic on the matrix's exact values. With tr, det and disc free of
    # cancellation each root is a well-conditioned function of them: within 1e-15 relative (measured worst
    # 4.6e-16 over 6,000 such matrices), however far apart the roots lie. The plain quadratic formula misses
    # the smaller root of this set by up to 8e-6.
    lam1, lam2 = API.eigen_2x2(matrix).eigenvalues
    for computed, exact in zip((lam1, lam2), exact_real_roots(matrix)):
        assert computed.imag == 0.0
        assert abs(Decimal(computed.real) - exact) <= Decimal("1e-15") * abs(exact)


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
    (0, 1, 0, 1, 2, 0, 1, 0),
], ids=["n_real=0", "n_imag<0", "real-reversed", "imag-reversed", "nan-real", "nan-imag", "huge-but-negative",
        "n_imag=0"])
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
