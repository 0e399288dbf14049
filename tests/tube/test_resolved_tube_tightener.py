"""The tube tightener: its six ways to end, the line search's bookkeeping, the
thickness corrections and the projected gradient."""

from __future__ import annotations

import hashlib
import json
import math
import os
import re
import struct
import subprocess
import sys
import time
from pathlib import Path

import numpy as np
import pytest

REPO_ROOT = Path(__file__).resolve().parents[2]
DATA = Path(__file__).resolve().parent / "data"
SKIP = 6
TRIANGLE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.5, math.sqrt(3.0) / 2.0, 0.0]]


def loose_trefoil(native, n: int = 48) -> list[list[float]]:
    """The closed-form trefoil at n points, scaled to tube diameter 1 (far from tight: L/D ~ 30)."""
    s = 2.0 * np.pi * np.arange(n) / n
    points = np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)
    scaled = points * (0.5 / native.resolved_tube_analyze(points, SKIP).thickness_rad)
    return scaled.tolist()


@pytest.fixture(scope="module")
def trefoil(native):
    return loose_trefoil(native)


def options(native, **values):
    opts = native.TighteningOptions()
    opts.skip_neighbors = SKIP
    for key, value in values.items():
        setattr(opts, key, value)
    return opts


def analysis(native, points, opts):
    return native.resolved_tube_analyze(points, opts.skip_neighbors, opts.contact_tol, opts.equilateral_tol)


def metrics_fields(tube):
    plain = [getattr(tube, k) for k in ("length", "minrad", "min_dcsd", "thickness_rad", "ropelength_rad")]
    struts = [(p.i, p.j, p.s, p.t, p.distance) for p in tube.struts]
    kinks = [(k.vertex, k.minrad_minus, k.minrad_plus, k.turning_angle) for k in tube.kinks]
    return plain, struts, kinks, tube.equilateral_ok, tube.lower_bound_ok


def step_fields(record):
    return [getattr(record, k) for k in vars(type(record)) if not k.startswith("_")]


# --- how a run ends -----------------------------------------------------------

REPEATED = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def test_max_steps_zero_returns_the_analysed_input_even_at_thickness_zero(native):
    opts = options(native, max_steps=0)
    result = native.resolved_tube_tighten(REPEATED, opts)
    assert (result.reason, result.converged, result.steps, result.points) == ("max_steps_zero", False, [], REPEATED)
    assert result.metrics.thickness_rad == 0.0
    assert metrics_fields(result.metrics) == metrics_fields(analysis(native, REPEATED, opts))


def test_repeated_vertex_has_no_thickness_to_hold(native):
    result = native.resolved_tube_tighten(REPEATED, options(native))
    assert (result.reason, result.converged, result.steps) == ("nonpositive_initial_thickness", False, [])


def test_kkt_threshold_met_at_the_start_converges_without_steps(native, trefoil):
    result = native.resolved_tube_tighten(trefoil, options(native, target_kkt_residual=1e9))
    assert (result.reason, result.converged, result.steps, result.points) == ("target_kkt_residual", True, [], trefoil)


def test_no_trials_fail_the_line_search_at_once(native, trefoil):
    result = native.resolved_tube_tighten(trefoil, options(native, line_search_trials=0, min_step_size=1e-3))
    assert result.reason == "line_search_failed" and not result.converged
    (record,) = result.steps
    assert (record.accepted, record.thickness_corrected, record.alpha) == (False, False, 0.01)
    assert result.points == trefoil


def test_an_infinite_coordinate_is_refused_by_the_analysis(native, trefoil):
    # The analysis refuses a non-finite vertex (it once passed over it and kept a
    # finite thickness); its errors reach the tightener's caller unchanged.
    broken = [p[:] for p in trefoil]
    broken[5][0] = math.inf
    for call in (lambda: analysis(native, broken, options(native)),
                 lambda: native.resolved_tube_tighten(broken, options(native))):
        with pytest.raises(ValueError, match=r"^points must have finite coordinates\.$"):
            call()


def test_fewer_than_three_points_is_an_error(native):
    with pytest.raises(ValueError, match=r"^tighten requires at least 3 points\.$"):
        native.resolved_tube_tighten([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]])
    with pytest.raises(ValueError, match=r"^contact_tol must be non-negative\.$"):
        native.resolved_tube_tighten(TRIANGLE, options(native, contact_tol=-1.0))


# --- steps and their records ----------------------------------------------------


@pytest.fixture(scope="module")
def short_run(native, trefoil):
    opts = options(native, max_steps=40)
    return opts, native.resolved_tube_tighten(trefoil, opts)


def test_max_steps_run_records_every_accepted_step(native, short_run, trefoil):
    opts, result = short_run
    assert (result.reason, result.converged, len(result.steps)) == ("max_steps", False, 40)
    assert [r.step for r in result.steps] == list(range(40))
    assert all(r.accepted for r in result.steps)
    assert {r.solver_algorithm for r in result.steps} == {"active_set"}
    assert {r.correction_strategy for r in result.steps} == {"newton"}
    three = native.resolved_tube_tighten(trefoil, options(native, max_steps=3))
    assert [step_fields(r) for r in three.steps] == [step_fields(r) for r in result.steps[:3]]


def test_accepted_steps_obey_the_acceptance_rule(native, short_run, trefoil):
    opts, result = short_run
    initial = analysis(native, trefoil, opts).thickness_rad
    previous = None
    for r in result.steps:
        assert r.thickness_after + 1e-12 >= 0.999 * r.thickness_before
        assert r.thickness_after + 1e-12 >= 0.999 * initial
        # Holding the initial thickness: any trial below it was corrected
        # back up to it (Newton, or the rescale just past it).
        assert r.thickness_after >= initial
        rope = r.ropelength_before
        assert r.length_after < r.length_before or r.ropelength_after <= rope + 1e-10 * max(rope, 1.0)
        assert r.kkt_residual_before > opts.target_kkt_residual and r.projected_gradient_norm > 0.0
        # Each step starts where the last one ended.
        if previous is not None:
            assert (r.length_before, r.thickness_before) == (previous.length_after, previous.thickness_after)
        previous = r
    # Tightening: the ropelength has come down.
    assert result.steps[-1].ropelength_after < 0.9 * result.steps[0].ropelength_before


def test_a_shorter_tube_is_accepted_even_when_its_ropelength_grows(native, trefoil):
    # Thickness may drop to the floor, so a step can shorten the tube and
    # still raise L / thickness; the length rule alone accepts it.
    result = native.resolved_tube_tighten(trefoil, options(native, max_steps=120))
    grew = [r for r in result.steps if r.ropelength_after > r.ropelength_before * (1.0 + 1e-10)]
    assert grew and all(r.accepted and r.length_after < r.length_before for r in grew)


def test_without_holding_the_initial_thickness_only_the_floor_binds(native, trefoil):
    opts = options(native, max_steps=40, preserve_initial_thickness=False)
    result = native.resolved_tube_tighten(trefoil, opts)
    initial = analysis(native, trefoil, opts).thickness_rad
    assert all(r.accepted and r.thickness_after + 1e-12 >= 0.999 * r.thickness_before for r in result.steps)
    assert min(r.thickness_after for r in result.steps) < initial  # free to drift below the start


def test_result_metrics_are_a_fresh_analysis_of_its_points(native, short_run):
    opts, result = short_run
    assert metrics_fields(result.metrics) == metrics_fields(analysis(native, result.points, opts))
    assert result.metrics.ropelength_rad == result.steps[-1].ropelength_after


def test_failed_step_under_the_default_line_search(native, trefoil):
    # A floor of twice the thickness can never be met: all 20 trials fail.
    result = native.resolved_tube_tighten(trefoil, options(native, thickness_floor_fraction=2.0))
    (record,) = result.steps
    assert result.reason == "line_search_failed"
    assert record.alpha == 0.01 * 0.5**20
    assert not record.accepted and not record.thickness_corrected
    assert (record.ropelength_after, record.thickness_after, record.length_after) == (
        record.ropelength_before,
        record.thickness_before,
        record.length_before,
    )


@pytest.mark.parametrize("shrink, factor", [(0.0, 0.05), (1.0, 0.95), (0.3, 0.3)], ids=["zero", "one", "inside"])
def test_line_search_shrink_is_clamped(native, trefoil, shrink, factor):
    opts = options(native, thickness_floor_fraction=2.0, line_search_trials=2, line_search_shrink=shrink)
    (record,) = native.resolved_tube_tighten(trefoil, opts).steps
    assert record.alpha == 0.01 * factor * factor


def test_module_function_equals_the_static_method(native, trefoil):
    opts = options(native, max_steps=5)
    a = native.resolved_tube_tighten(trefoil, opts)
    b = native.ResolvedTubeTightener.tighten(np.array(trefoil), opts)
    assert a.points == b.points and a.reason == b.reason
    assert [step_fields(r) for r in a.steps] == [step_fields(r) for r in b.steps]


@pytest.mark.usefixtures("default_sigint_handler")
def test_ctrl_c_stops_a_long_run(native, trefoil):
    # The signal comes from another process: a Python thread could not send
    # it while the run holds the interpreter lock. Uninterrupted, the run
    # takes over ten seconds; one that ignored the signal would raise only
    # after finishing, long past the bound below.
    start = time.monotonic()
    sender = subprocess.Popen(["sh", "-c", f"sleep 0.3; kill -INT {os.getpid()}"])
    try:
        with pytest.raises(KeyboardInterrupt):
            native.resolved_tube_tighten(trefoil, options(native, max_steps=3000))
    finally:
        sender.wait()
    assert time.monotonic() - start < 5.0


def test_ctrl_c_stops_the_largest_newton_correction_within_a_second(native, interrupted_after):
    # Skip 2 and contact_tol 1e3 make every edge pair of the trefoil a strut: at 129 vertices 7998 struts and
    # 129 kinks, the most contacts a correction takes (130 vertices are refused). Its Gram system of 8127 rows
    # takes minutes to solve, and once did not poll (a 4094-row solve took 28 s to stop); zeroing its half
    # gigabyte twice, unpolled, once held the signal for up to a second on a busy machine.
    opts = options(native, skip_neighbors=2, contact_tol=1e3)
    largest = loose_trefoil(native, 129)
    tube = analysis(native, largest, opts)
    assert len(tube.struts) + len(tube.kinks) == 8127
    too_many = loose_trefoil(native, 130)
    with pytest.raises(ValueError, match=f"^{re.escape(TOO_MANY_CONTACTS)}$"):
        native.ResolvedTubeTightener.correct_thickness(too_many, 2.0 * tube.thickness_rad, opts)
    call = lambda: native.ResolvedTubeTightener.correct_thickness(largest, 2.0 * tube.thickness_rad, opts)  # noqa: E731
    assert interrupted_after(call, delay=1.0) < 1.0


# --- thickness corrections --------------------------------------------------------


def sequential_centroid(points):
    sums = [0.0, 0.0, 0.0]
    for p in points:
        sums = [s + x for s, x in zip(sums, p)]
    return [s / len(points) for s in sums]


def test_rescale_scales_about_the_centroid_just_past_the_target(native, trefoil):
    tightener = native.ResolvedTubeTightener
    thickness = native.resolved_tube_analyze(trefoil).thickness_rad
    out = tightener.rescale_to_thickness(trefoil, 2.0 * thickness)
    c = sequential_centroid(trefoil)
    f = (2.0 * thickness / thickness) * 1.000000000001
    assert out == [[ci + (pi - ci) * f for pi, ci in zip(p, c)] for p in trefoil]
    assert native.resolved_tube_analyze(out).thickness_rad >= 2.0 * thickness


@pytest.mark.parametrize("target", [0.0, -1.0, -math.inf, 0.5, 1e-3], ids=str)
def test_rescale_leaves_the_polygon_for_other_targets(native, trefoil, target):
    # The thickness with the default skip of 2 is ~0.5 * 0.96: targets at or
    # below it change nothing.
    assert native.resolved_tube_analyze(trefoil).thickness_rad > 0.4
    if target == 0.5:
        target = native.resolved_tube_analyze(trefoil).thickness_rad
    assert native.ResolvedTubeTightener.rescale_to_thickness(trefoil, target) == trefoil


# A NaN target failed every comparison and +inf asked for a tube no polygon is: both gave the polygon back
# unchanged, as if it were thick enough.
@pytest.mark.parametrize("target", [math.nan, math.inf], ids=["nan", "inf"])
@pytest.mark.parametrize("strategy", ["scale", "newton", "none", None], ids=str)
@pytest.mark.parametrize("points", ["trefoil", "empty"])
def test_a_nan_or_infinite_target_thickness_is_refused(native, trefoil, target, strategy, points, raises_exactly):
    tightener = native.ResolvedTubeTightener
    polygon = trefoil if points == "trefoil" else []
    with raises_exactly(ValueError, "target_thickness must not be NaN or +inf."):
        if strategy is None:
            tightener.rescale_to_thickness(polygon, target)
        else:
            tightener.correct_thickness(polygon, target, options(native, correction_strategy=strategy))


def test_rescale_of_degenerate_input(native):
    tightener = native.ResolvedTubeTightener
    assert tightener.rescale_to_thickness(REPEATED, 1.0) == REPEATED  # thickness 0
    assert tightener.rescale_to_thickness([], 1.0) == []
    assert tightener.correct_thickness([], 1.0) == []
    with pytest.raises(ValueError, match="analyze requires at least 3 points."):
        tightener.rescale_to_thickness([[0.0, 0.0, 0.0], [1.0, 0.0, 0.0]], 1.0)


@pytest.fixture(scope="module")
def thin(native, trefoil):
    """The trefoil shrunk by 2 %: a target of its original thickness is violated."""
    c = np.mean(trefoil, axis=0)
    points = (c + 0.98 * (np.array(trefoil) - c)).tolist()
    return points, analysis(native, trefoil, options(native)).thickness_rad


def test_correction_none_returns_a_thin_polygon_unchanged(native, thin):
    points, target = thin
    assert native.ResolvedTubeTightener.correct_thickness(points, target, options(native, correction_strategy="none")) == points


def test_correction_scale_is_the_rescale(native, thin):
    points, target = thin
    out = native.ResolvedTubeTightener.correct_thickness(points, target, options(native, correction_strategy="scale"))
    assert out == native.ResolvedTubeTightener.rescale_to_thickness(points, target, SKIP)


@pytest.mark.parametrize("strategy", ["None", "", "Scale", "anything"])
def test_other_strategy_texts_run_the_newton_correction(native, thin, strategy):
    points, target = thin
    tightener = native.ResolvedTubeTightener
    newton = tightener.correct_thickness(points, target, options(native))
    assert tightener.correct_thickness(points, target, options(native, correction_strategy=strategy)) == newton
    assert newton != points
    assert newton != tightener.rescale_to_thickness(points, target, SKIP)
    assert analysis(native, newton, options(native)).thickness_rad >= target * (1.0 - 1e-9)


def test_newton_correction_restores_the_violated_contacts(native, thin):
    # The Newton step moves only what the contacts need: the corrected
    # polygon stays shorter than a uniform rescale to the same thickness.
    points, target = thin
    opts = options(native)
    newton = native.ResolvedTubeTightener.correct_thickness(points, target, opts)
    scaled = native.ResolvedTubeTightener.rescale_to_thickness(points, target, SKIP)
    assert analysis(native, newton, opts).length < analysis(native, scaled, opts).length


def numpy_newton_correction(native, points, target, ridge=1e-10, damping=1.0):
    """The damped Newton passes on the violated contacts, written with NumPy's
    solver; returns the polygon and the thickness seen at each pass."""
    q = np.array(points)
    seen = []
    for _ in range(3):
        tube = native.resolved_tube_analyze(q, SKIP)
        seen.append(tube.thickness_rad)
        if tube.thickness_rad >= target:
            return q, seen
        sparse = native.resolved_tube_build_sparse_rigidity_matrix(q, tube)
        a = np.array([c.values for c in native.ContactStressMap.sparse_to_dense(sparse).columns]).T
        values = [
            tube.struts[c.strut_index].distance / 2 if c.kind == "strut" else tube.kinks[c.kink_index].minrad
            for c in sparse.columns
        ]
        r = np.array([target - v if v < target else 0.0 for v in values])
        y = np.linalg.solve(a.T @ a + ridge * np.eye(len(values)), r)
        q = q + damping * (a @ y).reshape(-1, 3)
    return q, seen


def test_newton_correction_matches_a_numpy_transcription(native, thin):
    points, target = thin
    expected, seen = numpy_newton_correction(native, points, target)
    # All three passes are needed; the third lands on the target, so no rescale follows.
    assert len(seen) == 3 and seen[-1] < target
    got = native.ResolvedTubeTightener.correct_thickness(points, target, options(native))
    # Gauss-Jordan against LAPACK on a well-conditioned 3x3 system: rounding only.
    np.testing.assert_allclose(got, expected, rtol=0, atol=1e-12)


@pytest.mark.parametrize("damping, like", [(0.0, "rescale"), (-1.0, "rescale"), (2.0, "undamped")])
def test_newton_damping_is_clamped(native, thin, damping, like):
    points, target = thin
    tightener = native.ResolvedTubeTightener
    got = tightener.correct_thickness(points, target, options(native, newton_correction_damping=damping))
    if like == "rescale":
        # No Newton move: the passes leave the polygon and the rescale takes over.
        assert got == tightener.rescale_to_thickness(points, target, SKIP)
    else:
        assert got == tightener.correct_thickness(points, target, options(native))


# --- projected gradient ------------------------------------------------------------


def test_projected_gradient_without_contacts_is_minus_the_length_gradient(native, trefoil):
    gradient, diag = native.ResolvedTubeTightener.projected_gradient_flat(trefoil, native.ResolvedTubeMetrics())
    g = native.resolved_tube_length_gradient_flat(trefoil)
    assert gradient == [-x for x in g]
    assert (diag.contact_residual, diag.solved_nnls, diag.nnls_algorithm, diag.rigidity_columns) == (1.0, False, "", 0)
    assert diag.gradient_norm == pytest.approx(np.linalg.norm(g), rel=1e-15)
    assert native.resolved_tube_projected_gradient([], native.ResolvedTubeMetrics())[0] == []


@pytest.mark.parametrize("analytic", [True, False], ids=["analytic", "differences"])
@pytest.mark.parametrize(
    "sparse, active_set", [(True, True), (False, True), (True, False), (False, False)], ids=["sa", "da", "sc", "dc"]
)
def test_projected_gradient_is_the_unbalanced_part_of_the_length_gradient(
    native, short_run, sparse, active_set, analytic
):
    opts, result = short_run
    opts = options(native, use_sparse_solver=sparse, use_active_set_solver=active_set,
                   use_analytic_kink_gradient=analytic)
    # A wide contact tolerance brings kinks in, so the kink gradients, by
    # differences or not, take part.
    points, tube = result.points, analysis(native, result.points, options(native, contact_tol=0.5))
    assert tube.kinks and tube.struts
    d, diag = native.resolved_tube_projected_gradient(points, tube, opts)
    # Kink columns by differences take the step 1e-6.
    matrix = native.resolved_tube_build_rigidity_matrix(points, tube, True, True, 1e-6, analytic)
    a = np.array([c.values for c in matrix.columns]).T
    g = np.array(native.resolved_tube_length_gradient_flat(points))
    lam = np.array(diag.multipliers)
    np.testing.assert_allclose(d, a @ lam - g, atol=1e-12)
    assert diag.residual_norm == pytest.approx(np.linalg.norm(d), rel=1e-12)
    assert diag.contact_residual == pytest.approx(np.linalg.norm(d) / np.linalg.norm(g), rel=1e-12)
    assert (diag.strut_weight_sum, diag.kink_weight_sum, diag.contact_entropy) == (0.0, 0.0, 0.0)
    assert diag.strut_count == len(tube.struts) and diag.rigidity_columns == len(matrix.columns)
    # Non-negative stresses with nothing left to gain along any contact: A^T d >= 0, = 0 where a stress acts.
    assert np.all(lam >= 0.0)
    scale = np.linalg.norm(a.T @ g)
    assert np.all(a.T @ d >= -1e-5 * scale)
    assert np.all(np.abs((a.T @ d)[lam > 1e-8]) <= 1e-5 * scale)


def test_kkt_residual_is_the_projected_over_the_length_gradient_norm_and_its_target_is_inclusive(native, trefoil):
    first = native.resolved_tube_tighten(trefoil, options(native, max_steps=1)).steps[0]
    d, _ = native.resolved_tube_projected_gradient(trefoil, analysis(native, trefoil, options(native)),
                                                   options(native))
    g = native.resolved_tube_length_gradient_flat(trefoil)
    assert first.projected_gradient_norm == pytest.approx(np.linalg.norm(d), rel=1e-14)
    assert first.kkt_residual_before == pytest.approx(np.linalg.norm(d) / np.linalg.norm(g), rel=1e-14)
    # A target equal to the residual itself is met before any step.
    met = native.resolved_tube_tighten(trefoil, options(native, target_kkt_residual=first.kkt_residual_before))
    assert (met.reason, met.converged, met.steps) == ("target_kkt_residual", True, [])


def test_without_correction_an_accepted_step_is_the_line_search_step(native, trefoil):
    # The first trial thins the tube below the initial thickness it must keep,
    # so it is handed to the correction, which "none" leaves alone: the
    # accepted points are the start moved by alpha along the normalised
    # projected gradient, to the bit.
    opts = options(native, max_steps=1, correction_strategy="none", max_step_size=0.05)
    result = native.resolved_tube_tighten(trefoil, opts)
    (record,) = result.steps
    assert record.accepted and record.thickness_corrected
    d, _ = native.resolved_tube_projected_gradient(trefoil, analysis(native, trefoil, opts), opts)
    blocks = np.array(d).reshape(-1, 3)
    direction = blocks / np.linalg.norm(blocks, axis=1).max()
    np.testing.assert_array_equal(result.points, np.array(trefoil) + direction * record.alpha)


def floor_fraction_for(floor: float, thickness: float) -> float:
    """A fraction f with f * thickness == floor in doubles, searched among the
    neighbours of floor / thickness."""
    f = floor / thickness
    for _ in range(64):
        if f * thickness == floor:
            return f
        f = math.nextafter(f, INF if f * thickness < floor else 0.0)
    raise AssertionError("no fraction meets the floor exactly")


@pytest.mark.parametrize("beyond, accepted", [(False, True), (True, False)], ids=["at-slack", "one-ulp-beyond"])
def test_acceptance_allows_1e_12_below_the_floor(native, trefoil, beyond, accepted):
    # One trial, no correction and no initial thickness to hold: the trial's
    # thickness h is accepted while h + 1e-12 >= floor = fraction * thickness.
    base = dict(max_steps=1, line_search_trials=1, correction_strategy="none", preserve_initial_thickness=False)
    first = native.resolved_tube_tighten(trefoil, options(native, thickness_floor_fraction=0.5, **base)).steps[0]
    assert first.accepted and first.length_after < first.length_before
    # Thinner than at the start but above the floor, with no initial
    # thickness to hold: nothing to correct.
    assert first.thickness_after < first.thickness_before and not first.thickness_corrected
    floor = first.thickness_after + 1e-12
    if beyond:
        floor = math.nextafter(floor, INF)
    fraction = floor_fraction_for(floor, first.thickness_before)
    record = native.resolved_tube_tighten(trefoil, options(native, thickness_floor_fraction=fraction, **base)).steps[0]
    assert record.accepted is accepted
    if accepted:
        assert record.alpha == first.alpha


def test_a_step_too_small_to_move_a_point_is_accepted_uncorrected(native, trefoil):
    # Far from the origin, 1e-300 along a direction of norm <= 1 rounds back
    # to every coordinate: the trial is the start to the bit, as long and as
    # thick. A ropelength no worse (tolerance 0) is accepted, and a thickness
    # equal to the one to hold needs no correction.
    start = (np.array(trefoil) + 100.0).tolist()
    opts = options(native, max_steps=1, line_search_trials=1, max_step_size=1e-300, min_step_size=1e-300,
                   ropelength_increase_tolerance=0.0)
    assert opts.preserve_initial_thickness
    result = native.resolved_tube_tighten(start, opts)
    (record,) = result.steps
    assert (record.accepted, record.thickness_corrected, record.alpha) == (True, False, 1e-300)
    assert (record.ropelength_after, record.thickness_after, record.length_after) == (
        record.ropelength_before, record.thickness_before, record.length_before)
    np.testing.assert_array_equal(result.points, start)



# The unit square's struts balance its length gradient. A NaN or infinite coordinate or strut position left a
# balance of the other contacts that the solve called converged (or, for an infinite coordinate, a NaN gradient
# no solve balances); the polygon is refused as the analysis refuses it.
NON_FINITE_CONTACT_INPUT = {
    **{f"coordinate={v}": ("point", v, "points must have finite coordinates.")
       for v in (math.nan, math.inf, -math.inf)},
    **{f"strut.{f}={v}": (f, v, "tube.struts must have finite s and t.") for f in "st" for v in (math.nan, math.inf)},
}


def with_non_finite_contact_input(native, where, value):
    square = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]
    tube = native.resolved_tube_analyze(square, skip_neighbors=1)
    if where == "point":
        square[2][0] = value
    else:
        struts = tube.struts
        setattr(struts[1], where, value)
        tube.struts = struts
    return square, tube


@pytest.mark.parametrize("sparse", [True, False], ids=["sparse", "dense"])
@pytest.mark.parametrize("case", NON_FINITE_CONTACT_INPUT.values(), ids=NON_FINITE_CONTACT_INPUT.keys())
def test_projected_gradient_refuses_non_finite_contact_input(native, sparse, case, raises_exactly):
    where, value, message = case
    square, tube = with_non_finite_contact_input(native, where, value)
    with raises_exactly(ValueError, message):
        native.ResolvedTubeTightener.projected_gradient_flat(square, tube, options(native, use_sparse_solver=sparse))


INF = math.inf


# --- strands inside the index skip ----------------------------------------------------


def segment_distance(p0, p1, q0, q1) -> float:
    """Closest approach of two segments: at an interior critical point, or at an end against the other segment."""

    def to_segment(p, a, b):
        t = np.clip(np.dot(p - a, b - a) / np.dot(b - a, b - a), 0.0, 1.0)
        return np.linalg.norm(a + t * (b - a) - p)

    ends = [to_segment(p0, q0, q1), to_segment(p1, q0, q1), to_segment(q0, p0, p1), to_segment(q1, p0, p1)]
    u, v, w = p1 - p0, q1 - q0, p0 - q0
    gram = np.array([[u @ u, -(u @ v)], [-(u @ v), v @ v]])
    if np.linalg.det(gram) > 1e-12 * gram[0, 0] * gram[1, 1]:
        s, t = np.linalg.solve(gram, [-(u @ w), v @ w])
        if 0.0 <= s <= 1.0 and 0.0 <= t <= 1.0:
            ends.append(np.linalg.norm(w + s * u - t * v))
    return float(min(ends))


def far_window_half_distances(points, skip, r):
    """Half the distance of each pair of non-adjacent edges at most `skip` apart by index whose start vertices lie
    farther apart along the shorter way round than pi r plus the longest edge: every point of one edge is then more
    than pi r along the curve from every point of the other, so a tube of radius r keeps them 2 r apart."""
    p = np.asarray(points, dtype=float)
    n = len(p)
    following = np.roll(p, -1, axis=0)
    lengths = np.linalg.norm(following - p, axis=1)
    cum = np.concatenate([[0.0], np.cumsum(lengths)])
    limit = math.pi * r + lengths.max()
    half = {}
    for i in range(n):
        for offset in range(2, min(skip, n // 2) + 1):
            a, b = sorted((i, (i + offset) % n))
            along = cum[b] - cum[a]
            if min(along, cum[-1] - along) > limit:
                half[(a, b)] = segment_distance(p[a], following[a], p[b], following[b]) / 2.0
    return half


def fold(lift):
    """Nine vertices for skip 2: edge 2 crosses `lift` above edge 0, two edges on by index but 14 units on along
    the curve. The notch at (-6, 0), a right angle after an edge of 0.6, sets the thickness 0.3 whatever the lift."""
    return [[0.0, 0.0, 0.0], [10.0, 0.0, 0.0], [10.0, 4.0, lift], [5.0, -4.0, lift], [5.0, -9.0, lift],
            [-6.0, -9.0, 0.0], [-6.0, 0.0, 0.0], [-6.0, 0.0, 0.6], [-5.0, 0.0, 0.6]]


@pytest.mark.parametrize(
    "lift, reason, records",
    [
        (0.599, "skip_window_contact", 0),  # already thinner than the run may go: no step
        (0.5994, "skip_window_contact", 1),  # at the floor 0.999 x 0.3, and every trial presses the edges closer
        (0.6, "max_steps", 3),
    ],
    ids=["below-the-floor", "at-the-floor", "clear"],
)
def test_edges_inside_the_skip_but_far_along_the_curve_hold_the_thickness(native, lift, reason, records):
    opts = options(native, skip_neighbors=2, max_steps=3)
    points = fold(lift)
    start = analysis(native, points, opts)
    assert start.thickness_rad == pytest.approx(0.3, rel=1e-15)
    floor = 0.999 * start.thickness_rad
    far = far_window_half_distances(points, 2, floor)
    assert far[(0, 2)] == pytest.approx(lift / 2.0, rel=1e-12) and min(far.values()) == far[(0, 2)]
    result = native.resolved_tube_tighten(points, opts)
    assert (result.reason, len(result.steps), result.converged) == (reason, records, False)
    assert [r.accepted for r in result.steps] == [reason == "max_steps"] * records
    if records == 0:
        assert result.points == points
        assert metrics_fields(result.metrics) == metrics_fields(start)
    # Whatever the run keeps, those edges stay at least the floor apart.
    assert (min(far_window_half_distances(result.points, 2, floor).values()) + 1e-12 >= floor) == (records > 0)


def test_the_figure_eight_stays_a_figure_eight_while_it_tightens(native):
    # The README recipe: 48 vertices, skip 6, D = 1, calls of 100 steps up to
    # 4000. The edges grow unequal, until the six edges of the skip span far
    # more than the half turn a tube of radius 0.5 needs; two strands inside
    # that span met and passed through each other, leaving an unknot at L/D
    # 17.6, below any figure-eight. Now the run stops where they touch.
    pytest.importorskip("snappy")
    pytest.importorskip("spherogram")
    from tests.invariants.pd_identification import dt_code, identifies_as

    dense = native.evaluate_fourier_block(native.load_embedded_knot_block("4_1"),
                                          np.linspace(0.0, 2.0 * np.pi, 4096, endpoint=False))
    points = np.asarray(native.resample_closed_curve(dense, 48))
    opts = options(native)
    points = points * (0.5 / analysis(native, points, opts).thickness_rad)
    steps = 0
    while steps < 4000:
        result = native.resolved_tube_tighten(points, opts)
        points = np.array(result.points)
        steps += len(result.steps)
        if result.reason != "max_steps":
            break
    pd = native.pd_from_curve(points)
    assert dt_code(pd), "the polygon is unknotted"
    assert identifies_as(pd, "4_1")
    # Not far below the best-known 21.04 of the figure-eight, nor stopped
    # early by strands that were never close.
    assert 20.9 <= result.metrics.ropelength_diam < 24.0
    assert result.reason == "skip_window_contact" and not result.steps[-1].accepted and steps > 2000
    far = far_window_half_distances(points, SKIP, 0.999 * 0.5)
    assert far and min(far.values()) + 1e-12 >= 0.999 * 0.5
    # Those strands are what stopped it: one pair is in contact.
    assert min(far.values()) < 0.5


# --- non-finite options -------------------------------------------------------------------

NAN = math.nan

# option -> (the refusal of a value no run can read, {an infinity the options' own rules give a meaning: the
# finite value they read it as}). Once a NaN or an infinite step became NaN or infinite trial coordinates, and
# the analysis refused points that were fine ("points must have finite coordinates.").
FLOAT_OPTIONS = {
    "target_kkt_residual": ("target_kkt_residual must be finite.", {}),
    "nnls_tolerance": ("nnls_tolerance must not be NaN or +inf.", {-INF: -1.0}),  # <= 0 means 1e-10
    "max_step_size": ("max_step_size must be finite.", {}),
    "min_step_size": ("min_step_size must be finite.", {}),
    "line_search_shrink": ("line_search_shrink must not be NaN.", {INF: 1.0, -INF: 0.0}),  # clamped
    "thickness_floor_fraction": ("thickness_floor_fraction must not be NaN or +inf.", {-INF: -1.0}),  # no floor
    "ropelength_increase_tolerance": ("ropelength_increase_tolerance must not be NaN or +inf.", {-INF: -1.0}),
    "newton_correction_damping": ("newton_correction_damping must not be NaN.", {INF: 1.0, -INF: 0.0}),  # clamped
    "newton_ridge": ("newton_ridge must not be NaN or +inf.", {-INF: -1.0}),  # negative means 0
}
OPTION_CASES = {f"{name}={value}": (name, value) for name in FLOAT_OPTIONS for value in (NAN, INF, -INF)}


def option_calls(native, trefoil, thin):
    """name -> call(options) of every operation that takes the options, with a result comparable by ==."""
    tube = analysis(native, trefoil, options(native))
    points, target = thin
    return {
        "tighten": lambda opts: run_digest(native.resolved_tube_tighten(trefoil, opts)),
        "correct_thickness": lambda opts: native.ResolvedTubeTightener.correct_thickness(points, target, opts),
        "projected_gradient": lambda opts: native.resolved_tube_projected_gradient(trefoil, tube, opts)[0],
    }


@pytest.mark.parametrize("name, value", OPTION_CASES.values(), ids=OPTION_CASES.keys())
def test_a_float_option_is_refused_by_name_unless_its_rules_read_it(native, trefoil, thin, name, value):
    refusal, meanings = FLOAT_OPTIONS[name]
    for call in option_calls(native, trefoil, thin).values():
        opts = options(native, max_steps=2, **{name: value})
        if value in meanings:
            assert call(opts) == call(options(native, max_steps=2, **{name: meanings[value]}))
        else:
            with pytest.raises(ValueError, match=f"^{re.escape(refusal)}$"):
                call(opts)


# --- trials beyond the finite range ---------------------------------------------------------


@pytest.mark.parametrize("step", [1e160, 1e200, 1.7e308])
def test_a_trial_whose_analysis_overflows_is_never_accepted(native, trefoil, step):
    # A first trial step of 1e160 or more put the trial's coordinates near 1e160: its analysis overflowed to
    # thickness inf and L/D 0, the step was accepted and the run ended "converged". Every such trial fails; the
    # shorter ones at the end of the line search are still far beyond the tube (the polygon of the step
    # direction alone has L/r 441 > 48).
    result = native.resolved_tube_tighten(trefoil, options(native, max_step_size=step, max_steps=2))
    assert (result.reason, result.converged, result.points) == ("line_search_failed", False, trefoil)
    (record,) = result.steps
    assert record.accepted is False
    assert record.alpha == step * 0.5**24  # all 24 trials made


@pytest.mark.parametrize("plane", [0, 1, 2], ids=["y", "z", "x"])
def test_a_trial_whose_coordinates_overflow_fails_without_an_error(native, plane):
    # A planar star, its twelve vertices alternately at radius 1 and 1.8: unnormalised, the step direction moves
    # two vertices by 1.763 along one axis (the others by at most 1.53), so a first trial step of 1.12e308 takes
    # that one coordinate past the largest double. That trial once reached the analysis, which refused it
    # ("points must have finite coordinates."). The star's axes are rolled so that each coordinate overflows.
    s = 2.0 * np.pi * np.arange(12) / 12
    radius = np.where(np.arange(12) % 2 == 0, 1.0, 1.8)
    star = np.roll(np.stack([radius * np.cos(s), radius * np.sin(s), 0.0 * s], axis=1), plane, axis=1).tolist()
    step = 1.12e308
    result = native.resolved_tube_tighten(
        star, options(native, skip_neighbors=2, max_step_size=step, normalize_direction=False, max_steps=2))
    assert (result.reason, result.converged, result.points) == ("line_search_failed", False, star)
    assert result.steps[0].alpha == step * 0.5**24


# --- contact counts the solves can hold -----------------------------------------------

TOO_MANY_CONTACTS = "options: more than 8192 struts and kinks lie within contact_tol of the thickness."
DENSE_TOO_LARGE = "options: the dense contact matrix would have more than 134217728 entries; use_sparse_solver avoids it."


def test_contacts_beyond_the_solver_bounds_are_refused_within_a_memory_limit(run_within_memory):
    # A wavy ring of 200 points fits in a ball of diameter 2: with contact_tol 10
    # all 19,500 admissible edge pairs are struts, whose contact solves would
    # hold a 19,700^2 Gram matrix (3.1 GB). A flat ring of radius 10 and 7,000
    # points has 7,000 struts at the default tolerance, within the solves'
    # bound, but its dense contact matrix would hold 1.5e8 doubles (1.2 GB).
    # Each is refused before a matrix is built: by a run, by the Newton
    # correction (asked for twice the thickness) and by the dense projection.
    lines = run_within_memory(
        """
tightener = _native.ResolvedTubeTightener
s = 2 * np.pi * np.arange(200) / 200
wavy = np.stack([np.cos(s), np.sin(s), 0.1 * np.sin(3 * s)], axis=1)
options = _native.TighteningOptions()
options.contact_tol = 10.0
tube = _native.resolved_tube_analyze(wavy, options.skip_neighbors, options.contact_tol)
s = 2 * np.pi * np.arange(7000) / 7000
flat = 10.0 * np.stack([np.cos(s), np.sin(s), 0 * s], axis=1)
dense = _native.TighteningOptions()
dense.use_sparse_solver = False
print(len(tube.struts), len(tube.kinks), len(_native.resolved_tube_analyze(flat).struts))
for call in (lambda: tightener.tighten(wavy, options),
             lambda: tightener.correct_thickness(wavy, 2.0 * tube.thickness_rad, options),
             lambda: tightener.tighten(flat, dense)):
    try:
        call()
        print("no error")
    except ValueError as error:
        print(error)
"""
    )
    assert lines == ["19500 200 7000", TOO_MANY_CONTACTS, TOO_MANY_CONTACTS, DENSE_TOO_LARGE]


# --- records --------------------------------------------------------------------------

OPTION_DEFAULTS = {
    "max_steps": 100, "line_search_trials": 24, "nnls_max_iterations": 2000, "skip_neighbors": 2,
    "contact_tol": 0.001, "equilateral_tol": 0.001, "target_kkt_residual": 0.0001, "nnls_tolerance": 1e-10,
    "max_step_size": 0.01, "min_step_size": 1e-8, "line_search_shrink": 0.5, "thickness_floor_fraction": 0.999,
    "ropelength_increase_tolerance": 1e-10, "newton_correction_damping": 1.0, "newton_ridge": 1e-10,
    "use_sparse_solver": True, "use_active_set_solver": True, "use_analytic_kink_gradient": True,
    "normalize_direction": True, "preserve_initial_thickness": True, "correction_strategy": "newton",
}


def test_record_defaults(native):
    opts = native.TighteningOptions()
    assert {k: getattr(opts, k) for k in OPTION_DEFAULTS} == OPTION_DEFAULTS
    assert all(v in (0, 0.0, False, "") for v in step_fields(native.TighteningStepRecord()))
    result = native.TighteningResult()
    assert (result.points, result.steps, result.converged, result.reason) == ([], [], False, "")
    assert result.metrics.lower_bound_ok is True


def test_result_metrics_are_bound_to_the_result(native, trefoil):
    result = native.resolved_tube_tighten(trefoil, options(native, max_steps=1))
    metrics = result.metrics
    metrics.length = -1.0
    assert result.metrics.length == -1.0
    del result
    assert metrics.length == -1.0  # still alive through the reference
    fresh = native.TighteningResult()
    fresh.metrics = metrics
    metrics.length = 7.0
    assert fresh.metrics.length == -1.0  # assignment copied it in


# --- whole runs, to the bit, at every instruction-set level ----------------------------


def run_digest(result) -> str:
    """SHA-256 of a run's final points (IEEE bytes) and every field of its step records, then its reason."""
    digest = hashlib.sha256(np.asarray(result.points, dtype=np.float64).tobytes())
    for record in result.steps:
        for key in ("step", "strut_count", "kink_count", "rigidity_columns"):
            digest.update(struct.pack("<Q", getattr(record, key)))
        for key in ("ropelength_before", "ropelength_after", "thickness_before", "thickness_after", "length_before",
                    "length_after", "kkt_residual_before", "projected_gradient_norm", "alpha"):
            digest.update(struct.pack("<d", getattr(record, key)))
        digest.update(bytes([record.accepted, record.thickness_corrected]))
        digest.update(f"{record.correction_strategy}\0{record.solver_algorithm}\0".encode())
    digest.update(result.reason.encode())
    return digest.hexdigest()


def fourier_polygon(native, knot: str, count: int, skip: int) -> np.ndarray:
    """The README's start: `count` vertices at equal arclength along the compiled-in curve, scaled to D = 1."""
    dense = native.evaluate_fourier_block(native.load_embedded_knot_block(knot),
                                          np.linspace(0.0, 2.0 * np.pi, 4096, endpoint=False))
    points = np.asarray(native.resample_closed_curve(dense, count))
    return points * (0.5 / native.resolved_tube_analyze(points, skip).thickness_rad)


def coordinate_polygon(native, name: str, skip: int) -> np.ndarray:
    """A twelve-crossing coordinate file as it was when the digests below were taken (a tight polygon: every
    step is in contact; kept here, as the table's files are taken further), scaled to D = 1."""
    points = np.loadtxt(DATA / name)
    return points * (0.5 / native.resolved_tube_analyze(points, skip).thickness_rad)


# id: (polygon, skip, steps, options). Passive sets of up to 172 columns (12a1040), both matrix forms, both
# solvers, kink gradients by differences, and a Newton correction in nearly every step.
WHOLE_RUNS = {
    "trefoil": (("fourier", "3_1", 48), 6, 300, {}),
    "figure-eight": (("fourier", "4_1p", 64), 8, 150, {}),
    "12a1-kink-differences": (("coordinate", "tight_12a1_48.txt", 48), 2, 20, {"use_analytic_kink_gradient": False}),
    "12a1040": (("coordinate", "tight_12a1040_128.txt", 128), 5, 10, {}),
    "12a1040-dense": (("coordinate", "tight_12a1040_128.txt", 128), 5, 5, {"use_sparse_solver": False}),
    "12a1040-coordinate-descent": (("coordinate", "tight_12a1040_128.txt", 128), 5, 4,
                                   {"use_active_set_solver": False}),
}


def whole_run_digests(native) -> dict[str, str]:
    """run id -> run_digest, and "12a1040-newton" -> the SHA-256 of a Newton correction of 12a1040 shrunk by 2 %
    (183 violated struts in one Gram system)."""
    digests = {}
    for name, ((source, curve, count), skip, steps, values) in WHOLE_RUNS.items():
        start = fourier_polygon(native, curve, count, skip) if source == "fourier" else coordinate_polygon(
            native, curve, skip)
        assert len(start) == count
        opts = options(native, skip_neighbors=skip, max_steps=steps, **values)
        digests[name] = run_digest(native.resolved_tube_tighten(start, opts))
    tight = coordinate_polygon(native, "tight_12a1040_128.txt", 5)
    centre = tight.mean(axis=0)
    corrected = native.ResolvedTubeTightener.correct_thickness(centre + 0.98 * (tight - centre), 0.5,
                                                                options(native, skip_neighbors=5))
    digests["12a1040-newton"] = hashlib.sha256(np.asarray(corrected, dtype=np.float64).tobytes()).hexdigest()
    return digests


# What these runs gave with the plain elimination, one row at a time, before the solve was vectorised: every
# instruction-set level must give them to the bit.
WHOLE_RUN_DIGESTS = {
    "trefoil": "3c34ab430e48243c692166d87bd2c7a1b053590f679f59fc56fd84bf35245f86",
    "figure-eight": "36ec4dd7ce019d34145dd4365203b2431aaa8b5724d6fd0a623769cf5f38293b",
    "12a1-kink-differences": "eee643d449e87ce6038b4d751a21dbc0a6f010f7a8be5f37b7a50dd043a23070",
    "12a1040": "a1c5af89541f9917a303ac2f23498c5cfc3da53f2df702732a3640f92e136732",
    "12a1040-dense": "7e00f172a23a058b03967e142e0b84ef9e392e238a3b2388f9a0e0a91ebd4144",
    "12a1040-coordinate-descent": "dfc58740c7087e2388578a25e06dbc86583653c0f7f3c8e76727c0002207235c",
    "12a1040-newton": "aa1404b206d9231cc51f0e492db19d1a14327a477dd1e5f15987cd1d4da8392f",
}


@pytest.mark.parametrize("level", ["sse2", "avx2", "avx512"])
def test_whole_runs_give_the_plain_eliminations_results_at_every_level(level):
    # The library picks its level once per process, so each level runs in a child; a level the processor lacks
    # is lowered to one it has and proves that one again.
    child = subprocess.run(
        [sys.executable, "-c", "import json; from tolvane import _native; "
         "from tests.tube.test_resolved_tube_tightener import whole_run_digests; "
         "print(json.dumps(whole_run_digests(_native)))"],
        env=dict(os.environ, TOLVANE_SIMD=level), cwd=REPO_ROOT, capture_output=True, text=True, timeout=600,
    )
    assert child.returncode == 0, child.stderr
    assert json.loads(child.stdout) == WHOLE_RUN_DIGESTS
