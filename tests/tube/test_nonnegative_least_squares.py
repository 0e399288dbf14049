"""Non-negative least squares on rigidity matrices: the worked cases, the
reporting, and agreement with SciPy on random problems. Every result is
checked against the KKT conditions recomputed here in NumPy; no solver's
report is taken on trust, SciPy's included."""

from __future__ import annotations

import json
import math
import os
import subprocess
import sys
import time

import mpmath
import numpy as np
import pytest
from scipy.optimize import nnls as scipy_nnls


def dense_matrix(native, a: np.ndarray):
    matrix = native.RigidityMatrix()
    matrix.row_count, matrix.column_count = a.shape
    columns = []
    for j in range(a.shape[1]):
        column = native.RigidityColumn()
        column.kind = "strut"
        column.values = a[:, j].tolist()
        column.norm = float(np.linalg.norm(a[:, j]))
        columns.append(column)
    matrix.columns = columns
    return matrix


def sparse_matrix(native, a: np.ndarray):
    matrix = native.SparseRigidityMatrix()
    matrix.row_count, matrix.column_count = a.shape
    columns = []
    for j in range(a.shape[1]):
        column = native.SparseRigidityColumn()
        column.kind = "strut"
        entries = []
        for row in np.flatnonzero(a[:, j]):
            entry = native.SparseEntry()
            entry.row, entry.value = int(row), float(a[row, j])
            entries.append(entry)
        column.entries = entries
        columns.append(column)
    matrix.columns = columns
    matrix.nonzero_count = int(np.count_nonzero(a))
    return matrix


# name -> (matrix form, method of ContactStressMap, algorithm text)
SOLVERS = {
    "cd-dense": (dense_matrix, "solve_nonnegative_least_squares", "coordinate_descent"),
    "cd-sparse": (sparse_matrix, "solve_nonnegative_least_squares_sparse", "coordinate_descent_sparse"),
    "as-dense": (dense_matrix, "solve_nonnegative_least_squares_active_set", "active_set"),
    "as-sparse": (sparse_matrix, "solve_nonnegative_least_squares_sparse_active_set", "active_set"),
}
COORDINATE_DESCENT = ["cd-dense", "cd-sparse"]
ACTIVE_SET = ["as-dense", "as-sparse"]


def solve(native, name, a, t, **kwargs):
    form, method, _ = SOLVERS[name]
    return getattr(native.ContactStressMap, method)(form(native, np.asarray(a, dtype=float)), list(t), **kwargs)


def kkt_holds(a, t, x, tol) -> bool:
    """x >= 0; w = A^T (t - A x) <= sqrt(tol) |A^T t| where x = 0 and |w| as small where x > 0."""
    x = np.asarray(x, dtype=float)
    w = a.T @ (t - a @ x)
    bound = math.sqrt(tol) * max(np.linalg.norm(a.T @ t), 1e-300)
    return bool(np.all(x >= 0.0) and np.all(w[x == 0.0] <= bound) and np.all(np.abs(w[x > 0.0]) <= bound))


def check_report(result, a, t, tolerance=1e-10):
    """The reported fields describe the returned multipliers."""
    a, t = np.asarray(a, dtype=float), np.asarray(t, dtype=float)
    x = np.asarray(result.multipliers, dtype=float)
    residual = float(np.linalg.norm(a @ x - t)) if a.size else float(np.linalg.norm(t))
    # The solver sums the same products in another order: a few ulps.
    assert result.residual_norm == pytest.approx(residual, rel=1e-12, abs=1e-14)
    assert result.objective == pytest.approx(0.5 * result.residual_norm**2, rel=1e-15)
    tol = tolerance if tolerance > 0 else 1e-10
    assert result.active_set_size == int(np.sum(x > tol))
    if result.converged and a.size:
        assert kkt_holds(a, t, x, tol)


# --- worked cases ---------------------------------------------------------------


@pytest.mark.parametrize("name", SOLVERS)
def test_no_columns(native, name):
    empty = np.zeros((2, 0))
    result = solve(native, name, empty, [3.0, 4.0])
    assert (result.residual_norm, result.relative_residual, result.objective) == (5.0, 1.0, 12.5)
    assert (result.converged, result.iterations, result.multipliers) == (False, 0, [])
    assert result.algorithm == SOLVERS[name][2]
    zero = solve(native, name, empty, [0.0, 0.0])
    assert (zero.relative_residual, zero.converged) == (0.0, True)
    # Any non-zero target is left whole: relative residual 1 at every size.
    assert solve(native, name, empty, [0.3, 0.4]).relative_residual == 1.0
    # The trivial test compares with the tolerance as given, even <= 0.
    assert solve(native, name, empty, [0.0, 0.0], tolerance=0.0).converged is True
    assert solve(native, name, empty, [0.0, 0.0], tolerance=-1.0).converged is False


@pytest.mark.parametrize("name", SOLVERS)
def test_single_column_equal_to_the_target(native, name):
    t = [1.0, 2.0, 2.0]
    result = solve(native, name, np.array([t]).T, t)
    assert result.converged and result.active_set_size == 1
    if name in COORDINATE_DESCENT:
        # One exact Newton step on a 1x1 system, stopped by the residual test.
        assert (result.multipliers, result.iterations) == ([1.0], 1)
    else:
        # The 1e-12 ridge moves the solution by ~1e-13; no index enters at iteration 2.
        assert result.multipliers[0] == pytest.approx(1.0, abs=1e-12)
        assert result.iterations == 2
    check_report(result, np.array([t]).T, t)


@pytest.mark.parametrize("name", SOLVERS)
def test_single_column_opposite_to_the_target(native, name):
    t = np.array([1.0, 2.0, 2.0])
    result = solve(native, name, -t[:, None], t)
    assert result.multipliers == [0.0]
    assert (result.residual_norm, result.relative_residual) == (3.0, 1.0)
    assert (result.converged, result.iterations, result.active_set_size) == (True, 1, 0)


@pytest.mark.parametrize("name", SOLVERS)
def test_two_identical_columns_give_the_weight_to_the_first(native, name):
    t = np.array([1.0, 2.0, 2.0])
    a = np.stack([t, t], axis=1)
    result = solve(native, name, a, t)
    np.testing.assert_allclose(result.multipliers, [1.0, 0.0], atol=1e-9)
    check_report(result, a, t)


@pytest.mark.parametrize("row", [3, 3 * 2**40, 2**62], ids=["row-count", "3*2^40", "2^62"])
@pytest.mark.parametrize("name", ["cd-sparse", "as-sparse"])
def test_entries_beyond_the_row_count_enter_the_gram_matrix_only(native, name, row):
    # Two columns meeting at an entry at or far past row_count: the Gram matrix merges
    # it ([[2, 1], [1, 2]]), the residual A x - t ignores it. The work space of
    # the merge follows the entries, not the row number, so this neither
    # allocates by the row nor fails.
    matrix = sparse_matrix(native, np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]]))
    far = native.SparseEntry()
    far.row, far.value = row, 1.0
    columns = matrix.columns
    for column in columns:
        column.entries = column.entries + [far]
    matrix.columns = columns
    result = getattr(native.ContactStressMap, SOLVERS[name][1])(matrix, [3.0, 3.0, 0.0])
    # Minimiser of 1/2 x^T G x - b^T x with b = (3, 3): x = G^-1 b = (1, 1).
    np.testing.assert_allclose(result.multipliers, [1.0, 1.0], rtol=1e-9)
    assert result.residual_norm == pytest.approx(math.sqrt(8.0), rel=1e-9)


@pytest.mark.parametrize("name", SOLVERS)
def test_nonpositive_tolerance_acts_as_1e_10_and_zero_iterations_as_one(native, name):
    rng = np.random.default_rng(5)
    a, t = rng.normal(size=(12, 4)), rng.normal(size=12)
    reference = solve(native, name, a, t, tolerance=1e-10)
    for tolerance in (0.0, -3.0, -math.inf):
        other = solve(native, name, a, t, tolerance=tolerance)
        assert (other.multipliers, other.iterations, other.converged) == (
            reference.multipliers,
            reference.iterations,
            reference.converged,
        )
        assert other.active_set_size == reference.active_set_size
    assert solve(native, name, a, t, max_iterations=0).iterations == 1
    assert solve(native, name, a, t, max_iterations=1).iterations == 1


# A NaN tolerance failed "> 0" and was read as 1e-10; +inf met every stopping test at once. Both were reported
# converged, also where nothing was solved (no columns, |t| = 5).
@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize("tolerance", [math.nan, math.inf], ids=["nan", "inf"])
@pytest.mark.parametrize("columns", [2, 0], ids=["columns", "no-columns"])
def test_a_nan_or_infinite_tolerance_is_refused(native, name, tolerance, columns, raises_exactly):
    a = np.eye(3, 2)[:, :columns]
    with raises_exactly(ValueError, "tolerance must not be NaN or +inf."):
        solve(native, name, a, [3.0, 4.0, 0.0], tolerance=tolerance)


# --- random problems against SciPy ----------------------------------------------


def random_problem(seed, rows, cols):
    """Full column rank; the target mixes columns with signed weights, so
    some multipliers sit on their bound and others do not."""
    rng = np.random.default_rng(seed)
    a = rng.normal(size=(rows, cols))
    weights = rng.normal(size=cols)
    return a, a @ weights + 0.1 * rng.normal(size=rows)


@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize(
    "seed, rows, cols, scale",
    # The small target puts |x| below 1, where a bound of (|x| - 1) tol would
    # be negative and keep a zeroed multiplier in the passive set.
    [(1, 30, 8, 1.0), (2, 300, 40, 1.0), (3, 9, 9, 1.0), (1, 30, 8, 1e-3)],
    ids=["30x8", "300x40", "9x9", "30x8-small"],
)
def test_agrees_with_scipy_on_full_rank_problems(native, name, seed, rows, cols, scale):
    a, t = random_problem(seed, rows, cols)
    t = t * scale
    result = solve(native, name, a, t)
    # Coordinate descent stops when no step exceeds (|x| + 1) tol: with multipliers of about 1e-3 that lets them
    # stop 8.5e-9 of their size short of SciPy's, where the KKT conditions, measured with the target's norm in
    # place of the 1, miss by 25 times the tolerance. It says so.
    assert result.converged is not (name in COORDINATE_DESCENT and scale < 1.0)
    check_report(result, a, t)
    x = np.asarray(result.multipliers)
    assert 0 < np.sum(x == 0.0) < cols  # some constraints active, some not
    reference, _ = scipy_nnls(a, t)
    if kkt_holds(a, t, reference, 1e-10):
        # Unique minimiser of a well-conditioned problem; both stop within
        # ~1e-10 of it in the normal equations.
        np.testing.assert_allclose(x, reference, atol=1e-8)
    else:  # a SciPy release that returns a non-optimal point: ours must do at least as well
        assert result.residual_norm <= np.linalg.norm(a @ reference - t) * (1 + 1e-12)


@pytest.mark.parametrize("name", SOLVERS)
def test_agrees_with_scipy_on_a_rank_deficient_problem(native, name):
    rng = np.random.default_rng(9)
    base = rng.normal(size=(40, 6))
    # Column 6 repeats column 0, column 7 is the sum of columns 1 and 2.
    a = np.column_stack([base, base[:, 0], base[:, 1] + base[:, 2]])
    t = a @ np.array([1.0, -0.5, 2.0, 0.3, -1.0, 0.7, 0.4, 0.2]) + 0.05 * rng.normal(size=40)
    result = solve(native, name, a, t)
    check_report(result, a, t)
    x_ref, _ = scipy_nnls(a, t)
    assert result.residual_norm == pytest.approx(np.linalg.norm(a @ x_ref - t), rel=1e-10)


def test_iteration_limit_stops_orderly_with_a_feasible_point(native):
    a, t = random_problem(4, 60, 20)
    for name in SOLVERS:
        result = solve(native, name, a, t, max_iterations=2)
        assert result.iterations == 2
        assert min(result.multipliers) >= 0.0
        check_report(result, a, t)


@pytest.mark.parametrize(
    "a, t, tolerance, converged",
    [
        # After one step one multiplier is 2, the other 0 (|(d_j x_j)| = 2, |t| = sqrt 5); the residual stays
        # 1/sqrt(5) of |t|, above these tolerances. The left-out column's part of the residual, w / |A_1| = 1
        # whatever the column's length, decides against tol (2 + sqrt 5): within it from tol = 0.2361.
        pytest.param([[1.0, 0.0], [0.0, 0.5]], [2.0, 1.0], 0.25, True, id="left-out-within"),
        pytest.param([[1.0, 0.0], [0.0, 0.6]], [2.0, 1.0], 0.237, True, id="left-out-just-within"),
        pytest.param([[1.0, 0.0], [0.0, 0.6]], [2.0, 1.0], 0.235, False, id="left-out-just-beyond"),
        pytest.param([[1.0, 0.0], [0.0, 1e-6]], [2.0, 1.0], 0.235, False, id="left-out-short-column"),
        # x = (2, 0) is the minimum: the second column's gradient is 0 though b_1 = 2.
        pytest.param([[1.0, 1.0], [0.0, 0.5], [0.0, 0.0]], [2.0, 0.0, 1.0], 1e-10, True, id="w-zero-though-b-is-2"),
    ],
)
@pytest.mark.parametrize("name", ACTIVE_SET)
def test_iteration_limit_reports_convergence_by_the_kkt_conditions(native, name, a, t, tolerance, converged):
    result = solve(native, name, np.array(a), t, max_iterations=1, tolerance=tolerance, ridge=0.0)
    assert (result.multipliers, result.iterations) == ([2.0, 0.0], 1)
    assert result.relative_residual == pytest.approx(1.0 / math.sqrt(5.0), rel=1e-15)
    assert result.converged is converged


@pytest.mark.parametrize("name", COORDINATE_DESCENT)
def test_coordinate_descent_stops_when_the_step_reaches_its_bound(native, name):
    # One column (1, 0) against t = (1, 1): the first sweep steps x from 0 to 1,
    # exactly the bound (|x| + 1) tol for tol = 1/2, while the residual, 1/sqrt(2)
    # of |t|, stays above the tolerance. The bound is inclusive: one sweep.
    result = solve(native, name, [[1.0], [0.0]], [1.0, 1.0], tolerance=0.5)
    assert (result.multipliers, result.iterations, result.converged) == ([1.0], 1, True)


@pytest.mark.parametrize("name", SOLVERS)
def test_a_multiplier_of_exactly_one_keeps_its_weight_in_the_gradient(native, name):
    # Columns (1, 0) and (1/2, 1/2) against t = (1, -1/10): x = (1, 0), the
    # second column's multiplier w = b_1 - (A^T A x)_1 = 0.45 - 0.5 < 0. The
    # first step lands on x_0 = 1 exactly; the second finds nothing to change
    # (nothing to enter), so every solver stops after two.
    a = np.array([[1.0, 0.5], [0.0, 0.5]])
    t = [1.0, -0.1]
    extra = {"ridge": 0.0} if name in ACTIVE_SET else {}
    result = solve(native, name, a, t, **extra)
    assert (result.multipliers, result.iterations, result.converged) == ([1.0, 0.0], 2, True)
    check_report(result, a, t)


@pytest.mark.parametrize("scale", [1.0, 0.3], ids=["unit", "small"])
@pytest.mark.parametrize("name", SOLVERS)
def test_the_first_column_to_enter_can_leave_again(native, name, scale):
    # Column (1, 1, 1/10) fits t = s (1, 1, -1/2) best alone and enters first,
    # but (1, 0, 0) and (0, 1, 0) together fit better and push its multiplier
    # below 0: it leaves, x = (0, s, s). At s = 0.3, |x| < 1.
    a = np.array([[1.0, 1.0, 0.0], [1.0, 0.0, 1.0], [0.1, 0.0, 0.0]])
    t = scale * np.array([1.0, 1.0, -0.5])
    result = solve(native, name, a, t)
    assert result.converged
    np.testing.assert_allclose(result.multipliers, [0.0, scale, scale], atol=1e-9)
    check_report(result, a, t)


@pytest.mark.parametrize("name", ACTIVE_SET)
def test_a_step_back_drops_only_the_first_multiplier_to_reach_zero(native, name):
    # Columns 0, 2 and 1 enter in turn (w = 6; then 3 against 8/3; then 1.38).
    # With all three the solve is A^-1 t = (-1/6, 29/2, -6): x_0 and x_2 both
    # turn negative, but along the step back x_2 reaches zero first (at 0.034
    # of the way, x_0 at 0.64), so only column 2 leaves and the third
    # iteration ends on SciPy's solution. Dropping both would leave column 0
    # to enter again in a fourth.
    a = np.array([[3.0, -1.0, -3.0], [3.0, -1.0, -2.0], [3.0, 1.0, 2.0]])
    t = np.array([3.0, -3.0, 2.0])
    result = solve(native, name, a, t, max_iterations=3, ridge=0.0)
    # Three small solves of integer systems: a few ulps.
    np.testing.assert_allclose(result.multipliers, scipy_nnls(a, t)[0], rtol=1e-14, atol=1e-15)
    assert (result.iterations, result.converged) == (3, True)


# --- converged only at a minimum ---------------------------------------------------------

ENTRY_POINTS = [*SOLVERS, "module"]  # the four of ContactStressMap and the module's (sparse) active set


def solve_at(native, entry, a, t, **kwargs):
    if entry == "module":
        matrix = sparse_matrix(native, np.asarray(a, dtype=float))
        return native.resolved_tube_solve_active_set(matrix, list(t), **kwargs)
    return solve(native, entry, a, t, **kwargs)


def scipy_minimum(a, t, ridge):
    """SciPy's minimiser of |A x - t|^2 + ridge |x|^2 over x >= 0 (the system augmented by sqrt(ridge) I), found
    with the columns scaled to unit norm, which moves no minimum's residual but spares SciPy their scales."""
    a, t = np.asarray(a, dtype=float), np.asarray(t, dtype=float)
    cols = a.shape[1]
    if ridge > 0.0:
        a, t = np.vstack([a, math.sqrt(ridge) * np.eye(cols)]), np.concatenate([t, np.zeros(cols)])
    norms = np.linalg.norm(a, axis=0)
    norms[norms == 0.0] = 1.0
    y, _ = scipy_nnls(a / norms, t, maxiter=50 * cols)
    return y / norms


def off_its_promise(a, t, x, ridge, tol=1e-10):
    """How far x, said converged, is beyond what `converged` promises of it (0.0 where within; a message otherwise).

    The promise: a residual within tol |t|, or the KKT conditions of f(x) = |A x - t|^2 / 2 + ridge |x|^2 / 2 over
    x >= 0 within eps_k = tol d_k (|(d_j x_j)_j| + |t|) at every column, d_k = sqrt(|A_k|^2 + ridge). By convexity
    the latter gives f(x) - f(z) <= g(x).(x - z) <= sum_k eps_k (x_k + z_k) for every z >= 0; z is SciPy's
    minimiser. The allowance for rounding is that of the solver's Gram products and of f here: each of the
    rows + columns terms of a product within u of its size."""
    a, t, x = np.asarray(a, dtype=float), np.asarray(t, dtype=float), np.asarray(x, dtype=float)
    rows, cols = a.shape
    t_norm = max(1e-14, float(np.linalg.norm(t)))
    d = np.sqrt(np.sum(a * a, axis=0) + ridge)
    z = scipy_minimum(a, t, ridge)
    size = float(d @ (x + z)) + t_norm
    rounding = 4.0 * (rows + cols) * np.finfo(float).eps * size * size
    if np.linalg.norm(a @ x - t) <= tol * t_norm + rounding / t_norm:
        return None

    def f(v):
        r = a @ v - t
        return 0.5 * (r @ r + ridge * (v @ v))

    gap, bound = f(x) - f(z), tol * (np.linalg.norm(d * x) + t_norm) * float(d @ (x + z)) + rounding
    return None if gap <= bound else f"f(x) - f(scipy) = {gap:.3g} > {bound:.3g}"


# A = diag(1e-7, 1), t = (1, 1): coordinate descent never moves the first column (its Gram diagonal, 1e-14, is not
# above the bound that lets a column move), which alone could take the whole residual. Columns (-1, 1/2) and
# (1e11, 0), t = (1, 1): the long column's step of 1e-11 lies within (|x| + 1) tol and made the first sweep a
# stall, the first column left at 0 while it could take the rest. Both stalls were called converged at residual
# 1; the minimum's is 0.
STALLS_OFF_THE_MINIMUM = {
    "short-column": ([[1e-7, 0.0], [0.0, 1.0]], [0.0, 1.0], 2),
    "long-column": ([[-1.0, 1e11], [0.5, 0.0]], [0.0, 1e-11], 1),
}


@pytest.mark.parametrize("name", COORDINATE_DESCENT)
@pytest.mark.parametrize("a, x, sweeps", STALLS_OFF_THE_MINIMUM.values(), ids=STALLS_OFF_THE_MINIMUM.keys())
def test_coordinate_descent_stalled_off_the_minimum_is_not_converged(native, name, a, x, sweeps):
    a, t = np.array(a), [1.0, 1.0]
    result = solve(native, name, a, t)
    assert (result.multipliers, result.iterations, result.residual_norm) == (x, sweeps, 1.0)
    assert result.converged is False
    assert np.linalg.norm(a @ scipy_minimum(a, t, 0.0) - t) < 1e-9


@pytest.mark.parametrize("ridge", [1e-12, 0.0], ids=["ridge-1e-12", "ridge-0"])
@pytest.mark.parametrize("entry", ["as-dense", "as-sparse", "module"])
def test_active_set_reaches_the_minimum_its_ridge_defines_beside_a_short_column(native, entry, ridge):
    # With the ridge 1e-12 the first column's multiplier is 1e-7 / (1e-14 + 1e-12), and the residual 0.99;
    # without it, 1e7 and 0.
    a, t = np.diag([1e-7, 1.0]), [1.0, 1.0]
    result = solve_at(native, entry, a, t, ridge=ridge)
    assert result.converged is True
    # Two passive solves of a diagonal system against SciPy's QR: a few ulps.
    np.testing.assert_allclose(result.multipliers, scipy_minimum(a, t, ridge), rtol=1e-12)


def scaled_problem(seed):
    """Columns of norms 1e-12 to 1e12, independent (seed % 4 = 0, 3), of lower rank (1) or nearly parallel (2,
    condition numbers up to about 1e8); targets near their cone, at scales 1e-6 to 1e6 for seed % 4 = 3."""
    rng = np.random.default_rng(seed)
    rows, cols = int(rng.integers(2, 16)), int(rng.integers(1, 10))
    kind = seed % 4
    if kind == 1:
        rank = int(rng.integers(1, max(2, min(rows, cols))))
        a = rng.normal(size=(rows, rank)) @ rng.normal(size=(rank, cols))
    elif kind == 2:
        a = rng.normal(size=rows)[:, None] + 10.0 ** rng.uniform(-8, -1, size=cols) * rng.normal(size=(rows, cols))
    else:
        a = rng.normal(size=(rows, cols))
    unit = a / np.linalg.norm(a, axis=0)
    t = unit @ (rng.normal(size=cols) * (rng.random(cols) < 0.7)) + rng.uniform(0.0, 0.3) * rng.normal(size=rows)
    if kind == 3:
        t = t * 10.0 ** rng.uniform(-6, 6)
    return a * 10.0 ** rng.uniform(-12, 12, size=cols), t


# The calls of the fuzz: entry point and ridge (None: coordinate descent, which has none).
FUZZ_CALLS = {
    "cd-dense": ("cd-dense", None), "cd-sparse": ("cd-sparse", None),
    "as-dense": ("as-dense", 1e-12), "as-sparse": ("as-sparse", 1e-12), "module": ("module", 1e-12),
    "as-dense-ridge-0": ("as-dense", 0.0), "module-ridge-1e-4": ("module", 1e-4),
}


def test_every_converged_solve_is_within_its_tolerance_of_scipys_minimum(native):
    # The reproducer first, then seeded problems. Of the coordinate-descent results called converged, a quarter
    # once lay beyond the promise (most through a column too short to move, the others through long columns
    # whose steps fell within the bound), and of the active set's one in fourteen, one in seven with ridge 0
    # (left-out columns whose w stayed below the absolute tol, short or facing a small target; with ridge 0
    # also passive sets whose solve missed their KKT conditions). Now none does.
    problems = [(np.diag([1e-7, 1.0]), np.array([1.0, 1.0]))] + [scaled_problem(seed) for seed in range(1, 600)]
    claims = dict.fromkeys(FUZZ_CALLS, 0)
    beyond = []
    for index, (a, t) in enumerate(problems):
        for call, (entry, ridge) in FUZZ_CALLS.items():
            result = solve_at(native, entry, a, t, **({} if ridge is None else {"ridge": ridge}))
            if result.converged:
                claims[call] += 1
                off = off_its_promise(a, t, result.multipliers, ridge or 0.0)
                if off:
                    beyond.append((index, call, off))
    assert beyond == []
    # Not a vacuous pass: every call is converged on most problems (and not on all).
    assert all(len(problems) // 2 < count < len(problems) for count in claims.values()), claims


def solves_with_target_scaled(native, call, k):
    """(A, t, the solve of A x = t 2^k) of the fuzz's first problems, by the call's entry point and ridge."""
    entry, ridge = FUZZ_CALLS[call]
    options = {} if ridge is None else {"ridge": ridge}
    for seed in range(1, 60):
        a, t = scaled_problem(seed)
        yield a, t, solve_at(native, entry, a, np.ldexp(t, k), **options)


@pytest.mark.parametrize("k", [600, 900])
@pytest.mark.parametrize("call", FUZZ_CALLS)
def test_a_target_far_beyond_unit_size_gives_the_solve_of_a_smaller_one_scaled(native, call, k):
    # The multipliers and residuals of a target of 2^600 are numbers, their squares are not: |A x - t| and |t| were
    # inf (relative residual NaN), every multiplier fell within the step bound (|x| + 1) tol of an infinite |x|, and
    # the KKT test's scale over the multipliers was inf. Beyond 2^100 the solves are free of the target's scale (the
    # absolute parts of their stops no longer count), so the solve at 2^k is the one at 2^200 scaled: every step,
    # the stop and `converged` alike, to the bit.
    for (_, _, near), (_, _, far) in zip(solves_with_target_scaled(native, call, 200),
                                         solves_with_target_scaled(native, call, k)):
        assert far.multipliers == list(np.ldexp(near.multipliers, k - 200))
        assert (far.residual_norm, far.relative_residual) == (math.ldexp(near.residual_norm, k - 200),
                                                               near.relative_residual)
        assert (far.converged, far.iterations, far.active_set_size) == (near.converged, near.iterations,
                                                                        near.active_set_size)


@pytest.mark.parametrize("k", [-600, -900])
@pytest.mark.parametrize("call", FUZZ_CALLS)
def test_a_target_far_below_unit_size_reports_its_residual(native, call, k):
    # The squares of a residual of 2^-600 underflow: |A x - t| was 0. |t| below 1e-14 counts as 1e-14 in the
    # relative residual and the stops, so these solves stop elsewhere than at unit size, but their residual is
    # |A x - t| of the multipliers they return.
    for a, t, result in solves_with_target_scaled(native, call, k):
        residual = np.linalg.norm(a @ np.ldexp(result.multipliers, -k) - t)
        assert math.ldexp(result.residual_norm, -k) == pytest.approx(residual, rel=1e-12, abs=1e-12 * np.linalg.norm(t))
        assert result.relative_residual == result.residual_norm / 1e-14


def test_active_set_module_function_takes_only_the_sparse_matrix(native):
    a, t = random_problem(1, 30, 8)
    via_module = native.resolved_tube_solve_active_set(sparse_matrix(native, a), list(t))
    via_class = solve(native, "as-sparse", a, t)
    assert via_module.multipliers == via_class.multipliers
    with pytest.raises(TypeError):
        native.resolved_tube_solve_active_set(dense_matrix(native, a), list(t))


def test_result_record_defaults(native):
    result = native.NNLSResult()
    assert (result.multipliers, result.residual_norm, result.relative_residual, result.objective) == ([], 0.0, 0.0, 0.0)
    assert (result.iterations, result.converged, result.algorithm, result.active_set_size) == (0, False, "", 0)


@pytest.mark.usefixtures("default_sigint_handler")
def test_ctrl_c_stops_a_long_solve(native):
    # Two nearly parallel columns: coordinate descent creeps along the valley
    # (10^7 sweeps take most of a second and are far from converged). SIGINT
    # comes from another process (a Python thread cannot run while the solve
    # holds the interpreter lock).
    a = np.array([[1.0, 1.0], [0.0, 1e-4]])
    t = a @ np.array([0.5, 0.5])
    start = time.monotonic()
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            solve(native, "cd-dense", a, t, max_iterations=10**15, tolerance=1e-300)
    finally:
        sender.wait()
    assert time.monotonic() - start < 5.0


# --- arithmetic that leaves the finite range ---------------------------------------

# The columns (2, -1/2, 0) and (-1e300, 0, 0) against t = (0.3, -1, 0): their Gram products overflow
# (G_11 = 1e600 = inf, G_01 = -2e300). The first column enters with x_0 = 1.1 / 4.25; the second, whose
# multiplier the true solution (2, 3.7e-300) needs, then makes the passive solve NaN. Once, NaN multipliers
# never reached zero and the active set looped for ever without polling; coordinate descent, whose step for
# the second column is 0 over an infinite diagonal, called its stall converged.
OVERFLOW_COLUMNS = [[(0, 2.0), (1, -0.5)], [(0, -1e300)]]
OVERFLOW_TARGET = [0.3, -1.0, 0.0]

OVERFLOWING_SOLVES = """
import json
from tests.tube.test_matrix_market import sparse_matrix
from tests.tube.test_nonnegative_least_squares import OVERFLOW_COLUMNS, OVERFLOW_TARGET
sparse = sparse_matrix(_native, 3, OVERFLOW_COLUMNS)
dense = _native.ContactStressMap.sparse_to_dense(sparse)
csm = _native.ContactStressMap
calls = {
    "module-1e-12": lambda: _native.resolved_tube_solve_active_set(sparse, OVERFLOW_TARGET),
    "module-ridge-0": lambda: _native.resolved_tube_solve_active_set(sparse, OVERFLOW_TARGET, ridge=0.0),
    "module-ridge-1": lambda: _native.resolved_tube_solve_active_set(sparse, OVERFLOW_TARGET, ridge=1.0),
    "as-sparse": lambda: csm.solve_nonnegative_least_squares_sparse_active_set(sparse, OVERFLOW_TARGET),
    "as-dense": lambda: csm.solve_nonnegative_least_squares_active_set(dense, OVERFLOW_TARGET),
    "cd-dense": lambda: csm.solve_nonnegative_least_squares(dense, OVERFLOW_TARGET),
    "cd-sparse": lambda: csm.solve_nonnegative_least_squares_sparse(sparse, OVERFLOW_TARGET),
    "cd-dense-1e-300": lambda: csm.solve_nonnegative_least_squares(dense, OVERFLOW_TARGET, tolerance=1e-300),
    "cd-sparse-1e-300": lambda: csm.solve_nonnegative_least_squares_sparse(sparse, OVERFLOW_TARGET, tolerance=1e-300),
}
for name, call in calls.items():
    result = call()
    print(json.dumps([name, result.multipliers, result.iterations, result.converged]))
"""


def test_overflowing_gram_products_end_every_solver_unconverged(run_within_time):
    results = {name: (x, iterations, converged)
               for name, x, iterations, converged in map(json.loads, run_within_time(OVERFLOWING_SOLVES, 60))}
    assert len(results) == 9
    for name, (x, iterations, converged) in results.items():
        assert converged is False, name
        # Every solver stops at the feasible point it had: the first column alone (the ridge moves x_0 a
        # little), the second multiplier 0, in the second iteration or sweep.
        assert x[1] == 0.0 and iterations == 2, name
        ridge = 1.0 if name.endswith("ridge-1") else 0.0 if name.startswith("cd") or name.endswith("ridge-0") else 1e-12
        assert x[0] == pytest.approx(1.1 / (4.25 + ridge), rel=1e-12), name


def overflow_problem(seed):
    """A few columns whose entries and target span 1e-5 to 1e300: most of their Gram products overflow."""
    rng = np.random.default_rng(seed)
    rows, cols = int(rng.integers(2, 6)), int(rng.integers(1, 5))
    magnitudes = 10.0 ** rng.integers(-5, 300, size=(rows, cols))
    a = rng.normal(size=(rows, cols)) * magnitudes * (rng.random((rows, cols)) < 0.7)
    t = rng.normal(size=rows) * 10.0 ** rng.integers(-5, 300, size=rows)
    return a, t


OVERFLOW_SEEDS = range(400)  # seed 325 once hung both active-set solvers

RANDOM_OVERFLOWING_SOLVES = """
import json
from tests.tube.test_nonnegative_least_squares import OVERFLOW_SEEDS, SOLVERS, overflow_problem, solve
for seed in OVERFLOW_SEEDS:
    a, t = overflow_problem(seed)
    for name in SOLVERS:
        result = solve(_native, name, a, t)
        if result.converged:
            print(json.dumps([seed, name, result.multipliers, result.residual_norm]))
"""


def optimal_in_high_precision(a, t, x, tol):
    """Whether x >= 0 solves min |A x - t| to `tol`, in 200-bit arithmetic (no overflow): a relative residual
    within tol, or w = A^T (t - A x) within sqrt(tol) |A^T t| of the KKT conditions (w <= 0 where x = 0,
    w = 0 where x > 0)."""
    with mpmath.workprec(200):
        A, T, X = mpmath.matrix(a.tolist()), mpmath.matrix(list(t)), mpmath.matrix(list(x))
        if mpmath.norm(A * X - T) <= tol * max(mpmath.norm(T), mpmath.mpf(1e-14)):
            return True
        w = A.T * (T - A * X)
        bound = mpmath.sqrt(tol) * max(mpmath.norm(A.T * T), mpmath.mpf(1e-300))
        return all(w[k] <= bound if x[k] == 0.0 else abs(w[k]) <= bound for k in range(len(x)))


def test_random_overflowing_problems_end_and_never_claim_a_false_solution(run_within_time):
    # Of these 1600 solves, over 600 once claimed convergence at a point that is no solution (a NaN or
    # infinite residual, a stall behind an infinite diagonal); now only a few dozen claim it, and truly.
    claims = [json.loads(line) for line in run_within_time(RANDOM_OVERFLOWING_SOLVES, 120)]
    assert claims
    for seed, name, x, residual_norm in claims:
        a, t = overflow_problem(seed)
        assert math.isfinite(residual_norm), (seed, name)
        assert min(x) >= 0.0 and optimal_in_high_precision(a, t, x, 1e-10), (seed, name)


NON_FINITE = {
    # id: (A, t, tolerance); every solver's residual comes out NaN or infinite.
    "nan-target": ([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]], [math.nan, 1.0, 0.0], 1e-10),
    "nan-entry": ([[math.nan, 0.0], [0.0, 1.0], [0.0, 0.0]], [1.0, 1.0, 0.0], 1e-10),
    "infinite-entry": ([[math.inf, 0.0], [0.0, 1.0], [0.0, 0.0]], [1.0, 1.0, 0.0], 1e-10),
    # Nothing to solve, |t| = inf: within no tolerance, the largest finite one included.
    "no-columns": (np.zeros((3, 0)), [math.inf, 0.0, 0.0], sys.float_info.max),
}


@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize("case", NON_FINITE.values(), ids=NON_FINITE.keys())
def test_a_residual_that_is_not_finite_is_never_converged(native, name, case):
    a, t, tolerance = case
    result = solve(native, name, a, t, tolerance=tolerance)
    assert not math.isfinite(result.residual_norm)
    assert result.converged is False


@pytest.mark.parametrize("name", SOLVERS)
def test_a_residual_whose_square_overflows_is_a_number(native, name):
    # x = (1e300, 1e300) fits the first two rows; the third leaves a residual of 1e300, whose square overflows: the
    # residual came out inf and the solve unconverged. It is the minimum (for the active set the one its ridge of
    # 1e-12 defines, 1e300 / (1 + 1e-12) in each multiplier), of residual 1e300 and relative residual 1 / sqrt(3);
    # the objective, 5e599, has no double.
    a, t = np.array([[1.0, 0.0], [0.0, 1.0], [0.0, 0.0]]), [1e300, 1e300, 1e300]
    result = solve(native, name, a, t)
    ridge = 1e-12 if name in ACTIVE_SET else 0.0
    assert result.multipliers == pytest.approx([1e300 / (1.0 + ridge)] * 2, rel=1e-15)
    assert (result.residual_norm, result.objective, result.converged) == (1e300, math.inf, True)
    assert result.relative_residual == pytest.approx(1.0 / math.sqrt(3.0), rel=1e-15)


# The second column's Gram diagonal overflows (G_11 = inf), but at x = (1, 0) the gradient keeps its multiplier
# at 0: w_1 = b_1 - (G x)_1 is -1e200, or exactly 0. That is the minimum, and every solver knows it.
AT_ZERO_BEHIND_AN_INFINITE_DIAGONAL = {
    "pushed-away": ([[1.0, -1e200], [0.0, -1e200]], [1.0, 1.0]),
    "balanced": ([[1.0, -1e200], [0.0, 0.0]], [1.0, 1.0]),
}


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")  # the column norms of the dense form
@pytest.mark.parametrize("name", SOLVERS)
@pytest.mark.parametrize("a, t", AT_ZERO_BEHIND_AN_INFINITE_DIAGONAL.values(),
                         ids=AT_ZERO_BEHIND_AN_INFINITE_DIAGONAL.keys())
def test_a_multiplier_held_at_zero_behind_an_infinite_diagonal_still_converges(native, name, a, t):
    result = solve(native, name, np.array(a), t)
    assert result.converged is True and result.residual_norm == 1.0
    np.testing.assert_allclose(result.multipliers, [1.0, 0.0], rtol=1e-11)


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")
@pytest.mark.parametrize("name", SOLVERS)
def test_a_gradient_that_overflows_is_no_proof_of_a_minimum(native, name):
    # b = A^T t sums 1e310 and -0.9e310: inf - inf, NaN, where the truth is 1e309 > 0, so the column ought to
    # enter. Its Gram diagonal overflows as well; x = 0 proves nothing.
    result = solve(native, name, np.array([[1e300], [-1e300]]), [1e10, 0.9e10])
    assert result.multipliers == [0.0] and math.isfinite(result.residual_norm)
    assert result.converged is False


@pytest.mark.filterwarnings("ignore:overflow encountered:RuntimeWarning")
@pytest.mark.parametrize("name", COORDINATE_DESCENT)
def test_a_stall_behind_an_infinite_diagonal_still_converges_by_its_residual(native, name):
    # Columns (1, 0, 0) and (1, 1, 0) creep towards t = (10, 10, 1); (0, 0, 1e200), whose diagonal overflows,
    # ought to grow and cannot. In sweep 3 the steps (2.5 and 1.25) fall within (|x| + 1) tol for tol 1/4: no
    # proof of a minimum, but the residual (1.25, -1.25, -1) is 0.143 |t|, within the tolerance.
    a = np.array([[1.0, 1.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1e200]])
    result = solve(native, name, a, [10.0, 10.0, 1.0], tolerance=0.25)
    assert (result.multipliers, result.iterations, result.converged) == ([2.5, 8.75, 0.0], 3, True)


@pytest.mark.parametrize("name", ACTIVE_SET)
def test_a_tolerance_below_the_rounding_of_the_multipliers_still_ends_at_the_solution(native, name):
    # At tolerance 5e-324 the multiplier a step back drives to zero keeps a residue of rounding above the
    # bound that zeroes it, and shrinks by about 2^-52 a pass: here runs of up to 19 inner passes take no
    # index out of the passive set before one does. The solve still ends at SciPy's solution.
    rng = np.random.default_rng(217)
    rows, cols = int(rng.integers(3, 40)), int(rng.integers(2, 25))
    a = rng.normal(size=(rows, cols)) * 10.0 ** rng.integers(-3, 3, size=cols)
    t = a @ rng.normal(size=cols) + 0.1 * rng.normal(size=rows)
    result = solve(native, name, a, t, tolerance=5e-324, ridge=0.0)
    # No rounding meets the KKT conditions within 5e-324 of the problem's size: not converged, though there.
    assert result.converged is False
    reference, _ = scipy_nnls(a, t)
    np.testing.assert_allclose(result.multipliers, reference, rtol=0.0, atol=1e-8 * np.max(reference))


# --- Ctrl-C ---------------------------------------------------------------------------


@pytest.fixture(scope="module")
def wide_dense_problem(native):
    """2048 dense columns of 4096 rows: the Gram products alone take seconds (8.6e9 multiply-adds)."""
    a = np.random.default_rng(1).normal(size=(4096, 2048))
    matrix = native.RigidityMatrix()
    matrix.row_count, matrix.column_count = a.shape
    columns = []
    for j in range(a.shape[1]):
        column = native.RigidityColumn()
        column.values = a[:, j]
        columns.append(column)
    matrix.columns = columns
    return matrix, (a @ np.ones(a.shape[1])).tolist()


@pytest.mark.parametrize("method", ["solve_nonnegative_least_squares", "solve_nonnegative_least_squares_active_set"])
def test_ctrl_c_stops_the_gram_products_of_a_wide_matrix(native, wide_dense_problem, method, interrupted_after):
    matrix, t = wide_dense_problem
    assert interrupted_after(lambda: getattr(native.ContactStressMap, method)(matrix, t)) < 2.0
