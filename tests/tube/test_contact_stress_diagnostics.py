"""Length criticality of a tube: how well non-negative contact stresses
balance the gradient of its length."""

from __future__ import annotations

import math

import numpy as np
import pytest

TRIANGLE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.5, math.sqrt(3.0) / 2.0, 0.0]]
SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
SWITCHES = {
    "sparse-active-set": (True, True, "active_set"),
    "dense-active-set": (False, True, "active_set"),
    "sparse-descent": (True, False, "coordinate_descent_sparse"),
    "dense-descent": (False, False, "coordinate_descent"),
}


def diagnose(native, points, tube, switches="sparse-active-set", **kwargs):
    sparse, active_set, _ = SWITCHES[switches]
    return native.ContactStressMap.diagnose_length_criticality(
        points, tube, use_sparse_solver=sparse, use_active_set_solver=active_set, **kwargs
    )


@pytest.mark.parametrize("switches", SWITCHES)
def test_equilateral_triangle_is_balanced_by_its_three_kinks(native, switches):
    # Each vertex's length gradient has norm 2 sin(pi/3) = sqrt 3 and the
    # kink gradient there points against it with norm 1/2 (minrad = side /
    # (2 tan(pi/3)) grows at half the rate of the circumradius), so each
    # stress is sqrt 3 / (1/2) = 2 sqrt 3.
    tube = native.resolved_tube_analyze(TRIANGLE, skip_neighbors=2, contact_tol=0.001)
    diag = diagnose(native, TRIANGLE, tube, switches)
    assert diag.gradient_norm == pytest.approx(3.0, rel=1e-15)
    assert (diag.strut_count, diag.kink_count, diag.rigidity_rows, diag.rigidity_columns) == (0, 3, 9, 3)
    # The solvers stop within their 1e-10 tolerance of the exact balance.
    np.testing.assert_allclose(diag.multipliers, [2.0 * math.sqrt(3.0)] * 3, rtol=1e-9)
    assert diag.kink_weight_sum == pytest.approx(6.0 * math.sqrt(3.0), rel=1e-9)
    assert diag.strut_weight_sum == 0.0
    assert diag.contact_entropy == pytest.approx(math.log(3.0), rel=1e-12)
    assert diag.contact_residual < 1e-10
    assert diag.nnls_converged and diag.solved_nnls
    assert diag.nnls_algorithm == SWITCHES[switches][2]
    assert diag.nnls_objective == pytest.approx(0.5 * diag.residual_norm**2, rel=1e-12, abs=1e-30)


def test_without_solving_only_counts_and_the_gradient_are_reported(native):
    tube = native.resolved_tube_analyze(TRIANGLE)
    diag = diagnose(native, TRIANGLE, tube, solve_nnls=False)
    assert (diag.contact_residual, diag.residual_norm, diag.contact_entropy) == (1.0, pytest.approx(3.0), 0.0)
    assert (diag.solved_nnls, diag.nnls_algorithm, diag.multipliers, diag.rigidity_columns) == (False, "", [], 3)
    assert (diag.nnls_converged, diag.nnls_iterations, diag.nnls_objective) == (False, 0, 0.0)


@pytest.mark.parametrize("switches", SWITCHES)
def test_unit_square_split_between_struts_and_kinks(native, switches):
    # Six dependent columns: the fit is exact but the split between struts and
    # kinks is not determined; (1, 1, 0, -1, -1, 0) is a null direction that
    # keeps the total stress at 8.
    tube = native.resolved_tube_analyze(SQUARE, skip_neighbors=1)
    diag = diagnose(native, SQUARE, tube, switches)
    assert (diag.strut_count, diag.kink_count, diag.rigidity_columns) == (2, 4, 6)
    assert diag.contact_residual < 1e-9
    assert min(diag.multipliers) >= 0.0
    assert diag.strut_weight_sum + diag.kink_weight_sum == pytest.approx(8.0, rel=1e-9)
    assert diag.strut_weight_sum == pytest.approx(sum(diag.multipliers[:2]), rel=1e-15)


def test_vanishing_length_gradient_needs_no_matrix(native):
    collapsed = [[1.0, 2.0, 3.0]] * 3
    tube = native.resolved_tube_analyze(collapsed)
    diag = diagnose(native, collapsed, tube)
    assert (diag.contact_residual, diag.residual_norm, diag.gradient_norm) == (0.0, 0.0, 0.0)
    assert (diag.nnls_converged, diag.solved_nnls, diag.rigidity_columns, diag.rigidity_rows) == (True, False, 0, 9)


def test_metrics_without_contacts_leave_the_whole_gradient_unbalanced(native):
    diag = diagnose(native, TRIANGLE, native.ResolvedTubeMetrics(), solve_nnls=True)
    assert (diag.rigidity_columns, diag.contact_residual, diag.solved_nnls) == (0, 1.0, False)
    assert diag.residual_norm == diag.gradient_norm == pytest.approx(3.0)


def test_reported_residual_is_the_recomputed_fit(native):
    # A loose polygon: its contacts cannot balance the length gradient.
    s = 2.0 * np.pi * np.arange(24) / 24
    points = np.stack([np.cos(s) + 0.3 * np.cos(3 * s), np.sin(s), 0.2 * np.sin(2 * s)], axis=1)
    tube = native.resolved_tube_analyze(points, skip_neighbors=3, contact_tol=0.2)
    diag = diagnose(native, points, tube)
    matrix = native.resolved_tube_build_rigidity_matrix(points, tube)
    a = np.array([c.values for c in matrix.columns]).T
    g = np.array(native.resolved_tube_length_gradient_flat(points))
    residual = np.linalg.norm(a @ np.array(diag.multipliers) - g)
    assert diag.residual_norm == pytest.approx(residual, rel=1e-12)
    assert diag.contact_residual == pytest.approx(residual / np.linalg.norm(g), rel=1e-12)
    assert 0.01 < diag.contact_residual < 1.0
    p = np.array([m for m in diag.multipliers if m > 0]) / sum(m for m in diag.multipliers if m > 0)
    assert diag.contact_entropy == pytest.approx(-np.sum(p * np.log(p)), rel=1e-12)


def test_module_function_equals_the_class_method(native):
    tube = native.resolved_tube_analyze(SQUARE, skip_neighbors=1)
    a = native.resolved_tube_kkt_diagnostics(SQUARE, tube)
    b = native.ContactStressMap.diagnose_length_criticality(SQUARE, tube, True, 5000, 1e-10, True, True, True)
    fields = [k for k in vars(native.ContactStressDiagnostics) if not k.startswith("_")]
    assert len(fields) == 17
    assert [getattr(a, f) for f in fields] == [getattr(b, f) for f in fields]


# The unit square with vertex 0 repeated, and every vertex's kink in its
# metrics: two of them have no finite radius and so no column.
REPEATED_CORNER = [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


@pytest.mark.parametrize("switches", SWITCHES)
def test_kinks_without_a_finite_radius_leave_the_fit_to_the_others(native, switches):
    optimize = pytest.importorskip("scipy.optimize")
    tube = native.ResolvedTubeMetrics()
    tube.kinks = [native.ResolvedTubeGeometry.kink_at_vertex(REPEATED_CORNER, v) for v in range(5)]
    diag = diagnose(native, REPEATED_CORNER, tube)
    assert (diag.kink_count, diag.rigidity_columns, diag.nnls_converged) == (5, 3, True)
    # SciPy's NNLS on the three right-angle columns is the independent fit;
    # the solvers stop within their 1e-10 tolerance of it.
    matrix = native.resolved_tube_build_rigidity_matrix(REPEATED_CORNER, tube)
    a = np.array([c.values for c in matrix.columns]).T
    g = np.array(native.resolved_tube_length_gradient_flat(REPEATED_CORNER))
    _, residual = optimize.nnls(a, g)
    assert diag.contact_residual == pytest.approx(residual / np.linalg.norm(g), rel=1e-8)
    assert 0.1 < diag.contact_residual < 1.0


# A NaN coordinate or strut position dropped its contacts from the balance, which the solve then called
# converged; an infinite coordinate gave a NaN length gradient; a NaN tolerance was read as 1e-10 and +inf met
# every stopping test. The analysis refuses such points; so does the diagnosis, with or without a solve.
NON_FINITE_INPUT = {
    **{f"coordinate={v}": ("point", v, "points must have finite coordinates.")
       for v in (math.nan, math.inf, -math.inf)},
    **{f"strut.{f}={v}": (f, v, "tube.struts must have finite s and t.") for f in "st" for v in (math.nan, -math.inf)},
    **{f"tolerance={v}": ("tolerance", v, "tolerance must not be NaN or +inf.") for v in (math.nan, math.inf)},
}


@pytest.mark.parametrize("solve_nnls", [True, False], ids=["solved", "unsolved"])
@pytest.mark.parametrize("switches", SWITCHES)
@pytest.mark.parametrize("case", NON_FINITE_INPUT.values(), ids=NON_FINITE_INPUT.keys())
def test_non_finite_input_is_refused(native, switches, solve_nnls, case, raises_exactly):
    where, value, message = case
    tube = native.resolved_tube_analyze(SQUARE, skip_neighbors=1)
    points = [p[:] for p in SQUARE]
    kwargs = {"solve_nnls": solve_nnls}
    if where == "point":
        points[2][0] = value
    elif where == "tolerance":
        kwargs["tolerance"] = value
    else:
        struts = tube.struts
        setattr(struts[0], where, value)
        tube.struts = struts
    with raises_exactly(ValueError, message):
        diagnose(native, points, tube, switches, **kwargs)
