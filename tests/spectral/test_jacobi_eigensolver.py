"""The Jacobi eigensolver and the spectral statistics of the toolkit."""

from __future__ import annotations

import math
import signal
import time

import mpmath
import numpy as np
import pytest

from tolvane import _native

TO = _native.TrefoilOperator
RANGE_ERROR = "spectral::spectral_density_histogram: invalid histogram range"


def random_symmetric(n, seed):
    b = np.random.default_rng(seed).normal(size=(n, n))
    return b + b.T


def plain_rotations(a, count, last_of_equals=False):
    """`count` rotations of the classical method, transcribed step by step
    (`last_of_equals`: the wrong tie rule, for contrast)."""
    w = np.array(a, dtype=float)
    v = np.eye(len(w))
    n = len(w)
    for _ in range(count):
        largest, p, q = 0.0, 0, 1
        for i in range(n):
            for j in range(i + 1, n):
                if abs(w[i, j]) > largest or (last_of_equals and abs(w[i, j]) == largest):
                    largest, p, q = abs(w[i, j]), i, j
        app, aqq, apq = w[p, p], w[q, q], w[p, q]
        theta = (aqq - app) / (apq + apq)
        t = 1.0 / (theta + math.sqrt(theta * theta + 1.0)) if theta >= 0 else -1.0 / (
            math.sqrt(theta * theta + 1.0) - theta)
        c = 1.0 / math.sqrt(t * t + 1.0)
        s = t * c
        for j in range(n):
            if j in (p, q):
                continue
            g, h = w[j, p], w[j, q]
            w[j, p] = w[p, j] = c * g - s * h
            w[j, q] = w[q, j] = s * g + c * h
        w[p, p] = s * s * aqq + (c * c * app - (s + s) * c * apq)
        w[q, q] = c * c * aqq + (s * s * app + (s + s) * c * apq)
        w[p, q] = w[q, p] = 0.0
        for r in range(n):
            g, h = v[r, p], v[r, q]
            v[r, p], v[r, q] = c * g - s * h, s * g + c * h
    return np.diag(w).copy(), v


@pytest.mark.parametrize("n, seed", [(2, 1), (7, 2), (40, 3), (201, 4)])
def test_random_symmetric_matrices_agree_with_numpy(n, seed):
    a = random_symmetric(n, seed)
    result = TO.jacobi_eigensolve_symmetric(a)
    expected = np.linalg.eigvalsh(a)
    scale = np.max(np.abs(expected))
    np.testing.assert_allclose(result["eigenvalues"], expected, rtol=0, atol=1e-9 * scale)
    v = result["eigenvectors"]
    np.testing.assert_allclose(v.T @ v, np.eye(n), atol=1e-9)
    np.testing.assert_allclose(a @ v, v * result["eigenvalues"], atol=1e-9 * scale)
    np.testing.assert_array_equal(TO.eigenvalues(a), result["eigenvalues"])


def test_tol_is_absolute_so_a_tiny_matrix_needs_a_relative_one():
    # 1e-13 [[1, 1], [1, 1]] has eigenvalues 0 and 2e-13, but its off-diagonal is already below the default
    # tol = 1e-12: no rotation, and the diagonal comes back. A tol relative to the norm rotates it.
    tiny = 1e-13 * np.ones((2, 2))
    assert list(TO.eigenvalues(tiny)) == [1e-13, 1e-13]
    np.testing.assert_allclose(TO.eigenvalues(tiny, tol=1e-12 * np.linalg.norm(tiny, 2)), [0.0, 2e-13],
                               rtol=0, atol=1e-27)
    # (B + B^T)/2 of a standard normal 200 x 200 B, scaled by 1e-12, comes back off by a fifth of its largest
    # eigenvalue (measured 0.17 to 0.23 over seeds 0 to 4, 0.23 here); scaled to unit size it meets numpy.
    a = 0.5e-12 * random_symmetric(200, 1)
    expected = np.linalg.eigvalsh(a)
    scale = np.max(np.abs(expected))
    assert np.max(np.abs(TO.eigenvalues(a) - expected)) > 0.15 * scale
    np.testing.assert_allclose(1e-12 * TO.eigenvalues(a / 1e-12), expected, rtol=0, atol=1e-13 * scale)


def test_interior_dirichlet_block_meets_the_sine_spectrum():
    n = 101
    h = 2.0 / (n - 1)
    block = -TO.build_second_difference(-1.0, 1.0, n, 0)[1:-1, 1:-1]
    expected = np.array([(2 - 2 * math.cos(j * math.pi / (n - 1))) / h**2 for j in range(1, n - 1)])
    np.testing.assert_allclose(TO.eigenvalues(block), expected, rtol=1e-9)


def test_one_sweep_of_a_three_by_three_matrix_is_three_rotations():
    a = np.array([[4.0, 1.0, -2.0], [1.0, 3.0, 0.5], [-2.0, 0.5, 1.0]])
    diagonal, vectors = plain_rotations(a, 3)
    result = TO.jacobi_eigensolve_symmetric(a, max_sweeps=1, sort_ascending=False)
    np.testing.assert_allclose(result["eigenvalues"], diagonal, rtol=1e-15)
    np.testing.assert_allclose(result["eigenvectors"], vectors, rtol=1e-15, atol=1e-16)


def test_diagonal_matrix_needs_no_rotation():
    a = np.diag([3.0, -1.0, 2.0])
    result = TO.jacobi_eigensolve_symmetric(a)
    np.testing.assert_array_equal(result["eigenvalues"], [-1.0, 2.0, 3.0])
    np.testing.assert_array_equal(result["eigenvectors"], np.eye(3)[:, [1, 2, 0]])
    unsorted = TO.jacobi_eigensolve_symmetric(a, sort_ascending=False)
    np.testing.assert_array_equal(unsorted["eigenvalues"], [3.0, -1.0, 2.0])
    np.testing.assert_array_equal(unsorted["eigenvectors"], np.eye(3))


def test_two_by_two_is_one_rotation():
    result = TO.jacobi_eigensolve_symmetric([[2.0, 1.0], [1.0, 2.0]])
    np.testing.assert_allclose(result["eigenvalues"], [1.0, 3.0], rtol=1e-15)
    r = 1 / math.sqrt(2)
    np.testing.assert_allclose(result["eigenvectors"], [[r, r], [-r, r]], rtol=1e-15)
    assert result["n"] == 2


def test_no_sweeps_return_the_diagonal_and_the_identity():
    a = random_symmetric(4, 9)
    result = TO.jacobi_eigensolve_symmetric(a, max_sweeps=0, sort_ascending=False)
    np.testing.assert_array_equal(result["eigenvalues"], np.diag(a))
    np.testing.assert_array_equal(result["eigenvectors"], np.eye(4))


def test_equal_off_diagonal_maxima_rotate_the_first_in_row_major_order():
    # |W[0][2]| = |W[1][2]| = 3: the full scan meets (0, 2) first, and the
    # three rotations of one sweep end elsewhere when (1, 2) goes first.
    a = np.array([[1.0, 0.5, 3.0], [0.5, 2.0, -3.0], [3.0, -3.0, 4.0]])
    result = TO.eigenvalues(a, max_sweeps=1, sort_ascending=False)
    np.testing.assert_allclose(result, plain_rotations(a, 3)[0], rtol=1e-15)
    assert not np.allclose(result, plain_rotations(a, 3, last_of_equals=True)[0], rtol=1e-6)


def test_unsorted_columns_stay_with_their_eigenvalues():
    a = random_symmetric(6, 12)
    result = TO.jacobi_eigensolve_symmetric(a, sort_ascending=False)
    assert not np.all(np.diff(result["eigenvalues"]) >= 0)
    np.testing.assert_allclose(a @ result["eigenvectors"], result["eigenvectors"] * result["eigenvalues"], atol=1e-10)


def test_without_eigenvectors():
    a = random_symmetric(5, 13)
    result = TO.jacobi_eigensolve_symmetric(a, compute_eigenvectors=False)
    assert list(result) == ["eigenvalues", "eigenvectors", "n"]
    assert result["eigenvectors"] is None and result["n"] == 5
    np.testing.assert_array_equal(result["eigenvalues"], TO.jacobi_eigensolve_symmetric(a)["eigenvalues"])


@pytest.mark.parametrize(
    "matrix, tol",
    [
        pytest.param(np.zeros((0, 0)), 0.0, id="empty, tol 0"),
        pytest.param(np.eye(3), 0.0, id="identity, tol 0"),
        pytest.param(np.eye(3), -1.0, id="identity, negative tol"),
    ],
)
def test_degenerate_inputs_return(matrix, tol):
    result = TO.jacobi_eigensolve_symmetric(matrix, tol=tol)
    assert result["n"] == len(matrix) and len(result["eigenvalues"]) == len(matrix)


@pytest.mark.parametrize("method", ["eigenvalues", "jacobi_eigensolve_symmetric"])
def test_nan_tol_is_refused(method):
    # A NaN tol fails every stop test: the rotations ran to the sweep limit and answered as for tol 0.
    with pytest.raises(RuntimeError, match="^spectral::jacobi_eigen_solve_symmetric: tol must not be NaN$"):
        getattr(TO, method)(np.array([[5.0, 1.0], [1.0, 2.0]]), tol=math.nan)


def mpmath_eigenvalues(matrix):
    """The eigenvalues of a symmetric matrix at 50 digits, ascending."""
    with mpmath.workdps(50):
        values = mpmath.eigsy(mpmath.matrix([[mpmath.mpf(x) for x in row] for row in matrix]), eigvals_only=True)
        return sorted(values)


@pytest.mark.parametrize("matrix", [
    # theta = (-1e308 - 1e308) / 1e308 = -inf: the rotation was skipped and the diagonal came back.
    pytest.param([[1e308, 5e307], [5e307, -1e308]], id="angle-overflows"),
    # -inf / inf: NaN eigenvalues.
    pytest.param([[1e308, 1e308], [1e308, -1e308]], id="difference-and-double-overflow"),
    pytest.param([[1e308, 1e308, 0.0], [1e308, -1e308, 0.0], [0.0, 0.0, 2.0]], id="beside-a-unit-entry"),
    pytest.param([[-1.5e308, 1e-300], [1e-300, 1.5e308]], id="tiny-coupling"),
])
def test_entries_near_the_largest_double_rotate(matrix):
    values = TO.eigenvalues(matrix)
    expected = mpmath_eigenvalues(matrix)
    # A few ulps of the largest eigenvalue: the solver's rounding at unit scale.
    largest = float(max(abs(x) for x in expected))
    np.testing.assert_allclose(values, [float(x) for x in expected], rtol=0, atol=4e-16 * largest)


@pytest.mark.parametrize("k", [-1020, -1000, -950, -600, 600, 950, 1000])
def test_scaling_by_a_power_of_two_scales_the_eigenvalues_exactly(k):
    # Rotations are ratios of entries, so 2^k M rotates exactly like M once tol moves with it (a power of
    # two keeps both exact, here down to tol·2^-1020 = 2^-1060); at the ends of the range the solver
    # balances the matrix to unit size first.
    rng = np.random.default_rng(31)
    magnitudes = rng.uniform(0.5, 2.0, size=(6, 6)) * rng.choice([-1.0, 1.0], size=(6, 6))
    matrix = np.triu(magnitudes) + np.triu(magnitudes, 1).T
    tol = 2.0**-40
    unit = TO.jacobi_eigensolve_symmetric(matrix, tol=tol, compute_eigenvectors=True)
    scaled = TO.jacobi_eigensolve_symmetric(np.ldexp(matrix, k), tol=math.ldexp(tol, k), compute_eigenvectors=True)
    np.testing.assert_array_equal(scaled["eigenvalues"], np.ldexp(unit["eigenvalues"], k))
    np.testing.assert_array_equal(scaled["eigenvectors"], unit["eigenvectors"])


NAN, INF = math.nan, math.inf


@pytest.mark.parametrize("matrix", [
    pytest.param([[2.0, NAN], [NAN, 3.0]], id="nan-off-diagonal"),
    # A NaN is never a pivot, so the solver would lose the 0.1 beside it and answer for another matrix.
    pytest.param([[1.0, NAN, 0.1], [NAN, 2.0, 0.0], [0.1, 0.0, 3.0]], id="nan-beside-an-entry"),
    pytest.param([[1.0, 2.0], [2.0, NAN]], id="nan-diagonal"),
    pytest.param([[1.0, 0.0], [NAN, 1.0]], id="nan-lower-triangle-only"),
    pytest.param([[INF, 0.0], [0.0, 1.0]], id="inf-diagonal"),
    pytest.param(np.diag([1.0, 2.0, -INF]), id="minus-inf"),
])
@pytest.mark.parametrize("method", ["eigenvalues", "jacobi_eigensolve_symmetric"])
def test_non_finite_matrix_is_refused(method, matrix):
    # Such a matrix has no eigenpairs to report; the solver would still return finite ones ([2, 3] and the
    # identity for the first).
    with pytest.raises(ValueError) as error:
        getattr(TO, method)(matrix)
    assert str(error.value) == f"{method}: matrix must be finite"


def test_non_square_is_reported_before_non_finite():
    with pytest.raises(RuntimeError, match=r"^eigenvalues: matrix must be square \(n,n\)$"):
        TO.eigenvalues([[NAN, 1.0, 2.0]])


def test_long_solve_stops_on_ctrl_c():
    def interrupt(signum, frame):
        raise KeyboardInterrupt

    a = random_symmetric(1500, 21)
    previous = signal.signal(signal.SIGALRM, interrupt)
    signal.setitimer(signal.ITIMER_REAL, 0.2)
    start = time.monotonic()
    try:
        with pytest.raises(KeyboardInterrupt):
            TO.jacobi_eigensolve_symmetric(a, max_sweeps=1000)
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
        signal.signal(signal.SIGALRM, previous)
    assert time.monotonic() - start < 5.0


# ---- statistics ------------------------------------------------------------------


def test_trace_and_log_determinant():
    a = random_symmetric(5, 30)
    assert TO.trace_from_diagonal(a) == pytest.approx(np.trace(a), rel=1e-15)
    assert TO.trace_from_diagonal(np.zeros((0, 0))) == 0.0
    assert TO.logdet_from_eigenvalues([-2.0, 0.5], 0.0) == 0.0
    assert TO.logdet_from_eigenvalues([]) == 0.0
    assert TO.logdet_from_eigenvalues([0.0], 0.0) == -math.inf
    sign, logdet = np.linalg.slogdet(a)
    assert TO.logdet_from_eigenvalues(np.linalg.eigvalsh(a), 0.0) == pytest.approx(logdet, rel=1e-12)
    assert TO.logdet_from_eigenvalues([0.0]) == pytest.approx(math.log(1e-15))


def test_histogram_of_a_range_wider_than_the_largest_double():
    # x_max - x_min overflowed to inf, so every value fell in bin 0.
    counts = TO.spectral_density_histogram([-1.5e308, -1e307, 1e307, 1.5e308, 0.0], -1.6e308, 1.6e308, 4)
    assert counts.tolist() == [1.0, 1.0, 2.0, 1.0]


def test_histogram_counts_half_open_bins():
    values = [0.0, 0.1, 0.25, 0.5, 0.99, 1.0, -0.1, math.nan, 0.75]
    counts = TO.spectral_density_histogram(values, 0.0, 1.0, 4)
    np.testing.assert_array_equal(counts, [2.0, 1.0, 1.0, 2.0])
    np.testing.assert_array_equal(counts, np.histogram([0.0, 0.1, 0.25, 0.5, 0.99, 0.75], 4, (0.0, 1.0))[0])


def test_histogram_value_rounding_into_the_last_bin():
    below_top = np.nextafter(1.0, 0.0)
    np.testing.assert_array_equal(TO.spectral_density_histogram([below_top], 0.1, 1.0, 3), [0.0, 0.0, 1.0])


@pytest.mark.parametrize(
    "x_min, x_max, bins",
    [(1.0, 1.0, 3), (0.0, 1.0, 0), (2.0, 1.0, 3), (math.nan, 1.0, 3), (0.0, math.inf, 3), (-math.inf, 0.0, 2)],
)
def test_histogram_range_errors(x_min, x_max, bins):
    with pytest.raises(RuntimeError, match=f"^{RANGE_ERROR}$"):
        TO.spectral_density_histogram([0.5], x_min, x_max, bins)


def test_histogram_bin_count_limit():
    with pytest.raises(ValueError, match="^spectral_density_histogram: n_bins must be at most 134217728$"):
        TO.spectral_density_histogram([0.5], 0.0, 1.0, 2**27 + 1)


@pytest.mark.parametrize(
    "eigenvalues, targets, expected",
    [
        pytest.param([1.0, 3.0], [2.0], [1.0], id="tie goes to the first"),
        pytest.param([5.0, -1.0, 2.5], [2.0, -7.0, 100.0], [2.5, -1.0, 5.0], id="nearest each"),
        pytest.param([4.0], [0.0, 9.0], [4.0, 4.0], id="one eigenvalue"),
        pytest.param([1.0, 2.0], [], [], id="no targets"),
        pytest.param([1.0, 2.0], [math.nan], [1.0], id="nan target gives the first"),
        pytest.param([], [1.0, 2.0], [math.nan, math.nan], id="no eigenvalues"),
        # Both distances beyond the largest double (they tied at inf, and the first won).
        pytest.param([1.5e308, 1e308], [-1.7e308], [1e308], id="distances overflow"),
        pytest.param([1.5e308, -1e308, 3.0], [2.0, -1.7e308], [3.0, -1e308], id="huge and ordinary"),
    ],
)
def test_nearest_eigenvalues(eigenvalues, targets, expected):
    np.testing.assert_array_equal(TO.nearest_eigenvalues_to_targets(eigenvalues, targets), expected)


@pytest.mark.parametrize(
    "call, message",
    [
        pytest.param(lambda: TO.eigenvalues(np.zeros((3, 4))), "eigenvalues: matrix must be square (n,n)", id="3x4"),
        pytest.param(lambda: TO.trace_from_diagonal([1.0]), "trace_from_diagonal: matrix must be square (n,n)",
                     id="trace 1-D"),
        pytest.param(lambda: TO.jacobi_eigensolve_symmetric(np.zeros((2, 2, 2))),
                     "jacobi_eigensolve_symmetric: matrix must be square (n,n)", id="3-D"),
        pytest.param(lambda: TO.logdet_from_eigenvalues([[1.0]]), "logdet_from_eigenvalues(eigenvalues): expected a 1D array",
                     id="logdet 2-D"),
        pytest.param(lambda: TO.spectral_density_histogram(1.0, 0.0, 1.0, 2),
                     "spectral_density_histogram(eigenvalues): expected a 1D array", id="histogram scalar"),
        pytest.param(lambda: TO.nearest_eigenvalues_to_targets([[1.0]], [[1.0]]),
                     "nearest_eigenvalues_to_targets(eigenvalues): expected a 1D array", id="nearest eigenvalues"),
        pytest.param(lambda: TO.nearest_eigenvalues_to_targets([1.0], [[1.0]]),
                     "nearest_eigenvalues_to_targets(targets): expected a 1D array", id="nearest targets"),
    ],
)
def test_argument_errors(call, message):
    with pytest.raises(RuntimeError) as error:
        call()
    assert str(error.value) == message
