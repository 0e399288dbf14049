"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under core/tube:
polygon tube analysis, constraint gradients, rigidity matrices, non-negative least squares, the tightener and the
Matrix Market and CSV writers."""

from __future__ import annotations

import os

import mpmath
import numpy as np

from entry_arguments import OUTPUT, ring
from numeric_relations import SMALLER, ClosedForm, Default, NonFinite, Row, Scale, Translation, at, each, found, rows
from tolvane import _native

TREFOIL = ring(48)  # thickness set by three struts at skip 6
SKIP = 6
HEXAGON = [[np.cos(a), np.sin(a), 0.1 * np.sin(3 * a)] for a in np.linspace(0.0, 2.0 * np.pi, 7)[:-1]]  # six kinks
WRITTEN = os.path.join(OUTPUT.name, "sweep-vector")


def turning_angle(a, b, c):
    """The angle between the edges b - a and c - b, from atan2(|u x v|, u . v), which no cancellation spoils."""
    u = [mpmath.mpf(q) - mpmath.mpf(p) for p, q in zip(a, b)]
    v = [mpmath.mpf(q) - mpmath.mpf(p) for p, q in zip(b, c)]
    cross = [u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]]
    return mpmath.atan2(mpmath.sqrt(sum(x * x for x in cross)), sum(x * y for x, y in zip(u, v)))


def slight_turn(rng):
    """Three points turning by an angle from 0.03 to pi, at sizes from 2^-20 to 2^20."""
    size, angle = 2.0 ** rng.uniform(-20, 20), 10.0 ** rng.uniform(-1.5, 0.49)
    return {"a": [-size, 0.0, 0.0], "b": [0.0, 0.0, 0.0], "c": [size * np.cos(angle), size * np.sin(angle), 0.0]}


def tube():
    return _native.resolved_tube_analyze(TREFOIL, SKIP)


def options(**changes):
    chosen = _native.TighteningOptions()
    chosen.skip_neighbors, chosen.max_steps = SKIP, 3
    for name, value in changes.items():
        setattr(chosen, name, value)
    return chosen


def with_tube(**more):
    return lambda: {"points": TREFOIL, "tube": tube(), **more}


def rigidity(sparse: bool):
    if sparse:
        return _native.resolved_tube_build_sparse_rigidity_matrix(TREFOIL, tube())
    return _native.resolved_tube_build_rigidity_matrix(TREFOIL, tube())


def target():
    return list(_native.resolved_tube_length_gradient_flat(TREFOIL))


def hexagon_kink():
    return _native.resolved_tube_analyze(HEXAGON, 2).kinks[2]


# A radius over coordinates: the kink gradients are of degree 0. The kink record's radii are lengths and go along
# with the points; its turning angle does not.
KINK_LENGTHS = ("points", "kink.minrad", "kink.minrad_minus", "kink.minrad_plus")
KINK_NON_FINITE = NonFinite(exempt={"kink.turning_angle=*": (
    "an angle outside [0, pi], which no analysis records, is a degenerate corner as a straight one is: the analytic "
    "sides give the zero vector, and kink_minrad_gradient_flat then takes differences of the corner's points, which "
    "do not read the angle")})


def read_back(path):
    return lambda result, obj: open(path).read()


# Infinities of the tightener's options that its rules read as finite values (every other non-finite float option
# is refused by name).
OPTION_INFINITIES_READ = {
    **{f"options.{name}=*inf": "clamped: an infinity reads as the clamp's bound"
       for name in ("line_search_shrink", "newton_correction_damping")},
    **{f"options.{name}=-inf": "-inf reads as every negative value does (0, or the solve's default tolerance)"
       for name in ("nnls_tolerance", "thickness_floor_fraction", "ropelength_increase_tolerance", "newton_ridge")},
}
# The solvers' rules for a negative tolerance (1e-10) and ridge (0), which -inf follows.
NEGATIVE_TOLERANCE = {"tolerance=-inf": "a tolerance <= 0 means 1e-10"}
NEGATIVE_RIDGE = {"ridge=-inf": "a negative ridge counts as 0"}

# Degrees of the analysis record: lengths 1; ropelengths, relative edge statistics and angles 0; indices unchanged.
METRIC_DEGREES = {"*ropelength*": 0, "*rel*": 0, "*turning_angle": 0, "*.s": 0, "*.t": 0, "*": 1}
# The tightener's run at 2^k the size, bit for bit: the verdict, reason and step records as at size 1; lengths of
# degree 1; ropelengths, relative edge statistics, strut parameters, KKT residuals and projected-gradient norms of
# degree 0. The options that are lengths go along with the polygon: the step sizes, and contact_tol where its length
# decides. contact_tol enters the contact limit thickness (1 + contact_tol) + contact_tol twice, as a fraction of the
# thickness and as a length: below size 1 the length decides (kept at 0.001 it takes 195 struts and 18 kinks into
# the first step at size 2^-10, 3 struts at size 1), so there it is scaled with the polygon; above size 1 the fraction
# decides (scaled, it takes 216 struts at size 2^10), so there it is kept. Either way the limit is within 0.2 % of
# size 1's, and no pair of this trefoil lies in between. The line search's thickness slack of 1e-12,
# an absolute length the tightener fixes, decides nothing in this run at any size.
TIGHTENING_DEGREES = {"*kkt_residual_before": 0, "*projected_gradient_norm": 0, **METRIC_DEGREES}
TIGHTENING_SCALE = (
    Scale(("initial_points", "options.max_step_size", "options.min_step_size", "options.contact_tol"),
          degree=TIGHTENING_DEGREES, ks=(-1, -10, -80, -300, -600, -900), name="smaller, contact_tol along", why=(
              "the absolute thresholds the caller sets (the step sizes, and contact_tol, whose length part decides "
              "below size 1) are scaled with the polygon")),
    Scale(("initial_points", "options.max_step_size", "options.min_step_size"),
          degree=TIGHTENING_DEGREES, ks=(1, 10, 80, 300, 600, 900), name="larger, contact_tol kept", why=(
              "the step sizes are scaled with the polygon; contact_tol is kept, as its part relative to the "
              "thickness decides above size 1 (scaled, every pair would be a contact)")),
)
# ---- the default relations: reasons (each stated in the overload's stub entry) and faults ----

CONTACT_TOL = "The contact limit's added contact_tol is a length"
OPTION_LENGTHS = "contact_tol too where the polygon is smaller than 1"
DESCENT_STOPS = "a matrix or a target scaled alone far from unit size stops elsewhere"
# A target scaled alone keeps its multipliers, residual and relative residual up to 2^900 (the norms are taken past
# the double range where their squares leave it); below, |t| under 1e-14 counts as 1e-14 and the stops are absolute.
TARGET_STOPS = at("target", steps=("k=-100", "k=-300", "k=-600", "k=-900", "x1e-100"), reason=DESCENT_STOPS)
NOT_ALL_NNLS = ("the tolerance and ridge meet gradients of the normal equations (degree 2) and multipliers (degree 0): "
                "no common factor relates them to the matrix and target")
NOT_ALL_OPTIONS = ("the options mix lengths, ratios and the solver's tolerance, and the tube record's fields are not "
                   "read: no common factor relates them")


def descent(matrix: str) -> Default:
    """The coordinate descent: its stops and its count of active multipliers are absolute."""
    return Default(all=False, why=NOT_ALL_NNLS, opt_out={
        **at(matrix, steps=(*SMALLER, "k=+600", "k=+900"), reason=DESCENT_STOPS), **TARGET_STOPS})


def active_set(matrix: str) -> Default:
    """The active-set solve: a multiplier enters and leaves against the tolerance as an absolute number, and the
    solve refines to about that tolerance."""
    return Default(all=False, why=NOT_ALL_NNLS + "; the multipliers are refined to about the tolerance 1e-10", odd_rel=1e-9,
                   opt_out={**at(matrix, steps=("k=-30", "k=-100", "k=-300", "k=+100", "k=+300", "k=+600", "k=-600",
                                                 "k=+900", "k=-900", "x0.1", "x1e+100", "x1e-100"),
                                 reason=DESCENT_STOPS),
                            **TARGET_STOPS})


ROWS = [
    *rows("ResolvedTubeGeometry.length", "ResolvedTubeGeometry.edge_length_mean",
          "ResolvedTubeGeometry.edge_length_relative_std", "ResolvedTubeGeometry.edge_length_max_relative_deviation",
          "ResolvedTubeGeometry.global_minrad", "resolved_tube_length", "resolved_tube_minrad",
          args={"points": TREFOIL}),
    # The gradient of the length is the sum of the unit edge vectors at each vertex, of degree 0.
    *rows("ResolvedTubeGeometry.length_gradient_flat", "resolved_tube_length_gradient_flat", args={"points": TREFOIL},
          scale=Scale(("points",), degree=0)),
    Row("ResolvedTubeGeometry.turning_angle", args={"a": [0.0, 0.0, 0.0], "b": [1.0, 0.0, 0.0], "c": [1.5, 1.0, 0.5]},
        closed_form=ClosedForm(turning_angle, sample=slight_turn, why=(
            "the angle is acos of the clamped cosine, an arithmetic the recorded tightening results rest on: it "
            "loses about 1e-16 / angle^2 of the angle, so the reference holds from angles of 0.03 up"))),
    *rows("ResolvedTubeGeometry.minrad_at_vertex", "ResolvedTubeGeometry.kink_at_vertex",
          args={"points": TREFOIL, "i": 16}),  # the vertex that the substitutions hit
    # (0, 0, 0)-(1, 0, 0) and a unit segment across it 1.0 away, its foot at s = 1/2. Made 2^k as long, the first
    # segment keeps the second 1.0 away at s = 2^-(k+1) and t = 1/2: a segment far shorter than the other is read as a
    # point, or a closest point as the end of a segment, only where that moves it by at most 1e-14 of the distance.
    Row("ResolvedTubeGeometry.segment_segment_distance",
        args={"p0": [0.0, 0.0, 0.0], "p1": [1.0, 0.0, 0.0], "q0": [0.5, 1.0, -0.5], "q1": [0.5, 1.0, 0.5]},
        scale=Scale(("p0", "p1", "q0", "q1"), degree=(1, 0, 0)),
        translation=Translation(("p0", "p1", "q0", "q1")),
        default=Default(opt_out=at("p1", steps=(*SMALLER, "x0.1"), reason=(
            "a segment made shorter may end before the foot of the other")))),
    # distance_tol is a fraction of the least distance and a length at once: no factor scales it with the polygon.
    Row("ResolvedTubeGeometry.dcsd_candidates", args={"points": TREFOIL, "skip_neighbors": SKIP, "distance_tol": 0.01},
        default=Default(lengths=("points",), opt_out=at("lengths", steps=("degree", *SMALLER, "x0.1"), reason=(
            "The added distance_tol, and the 1e-12 that a distance_tol of 0 keeps, are lengths")))),
    Row("ResolvedTubeGeometry.analyze", args={"points": TREFOIL, "skip_neighbors": SKIP},
        default=Default(opt_out=at("lengths", steps=SMALLER, reason=CONTACT_TOL))),
    Row("resolved_tube_analyze", args={"points": TREFOIL, "skip_neighbors": SKIP},
        scale=Scale(("points",), degree=METRIC_DEGREES, ks=(1, -1, 10, 80, 300, 600, 900), why=(
            "contact_tol (0.001) is a length of the contact limit thickness (1 + contact_tol) + contact_tol: the "
            "struts and kinks of this polygon (thickness 0.6) keep their list from size 2^-1 up; the measures "
            "themselves scale exactly at every size (tests/tube/test_resolved_tube_geometry.py, contact_tol 0)")),
        translation=Translation(("points",), rounding=16.0),
        default=Default(opt_out=at("lengths", steps=SMALLER, reason=CONTACT_TOL))),
    Row("ResolvedTubeGeometry.strut_gradient_flat", args=lambda: {"points": TREFOIL, "pair": tube().struts[0]},
        non_finite=NonFinite(exempt={"points*": "not read: the strut's gradient reads the ends of its two segments"})),
    *rows("ResolvedTubeGeometry.kink_minrad_plus_gradient_flat", "ResolvedTubeGeometry.kink_minrad_minus_gradient_flat",
          args=lambda: {"points": HEXAGON, "kink": hexagon_kink()}, non_finite=KINK_NON_FINITE,
          scale=Scale(KINK_LENGTHS, degree=0)),
    # The step of the differences is a length the caller passes, so it goes along with the corner: the analytic
    # gradient needs none, but the row holds the fallback's step too.
    Row("ResolvedTubeGeometry.kink_minrad_gradient_flat",
        args=lambda: {"points": HEXAGON, "kink": hexagon_kink(), "finite_difference_step": 1e-6},
        non_finite=KINK_NON_FINITE, scale=Scale((*KINK_LENGTHS, "finite_difference_step"), degree=0)),
    *rows("ResolvedTubeGeometry.radius_to_diameter_ropelength", "ResolvedTubeGeometry.diameter_to_radius_ropelength"),
    Row("ResolvedTubeTightener.rescale_to_thickness",
        args={"points": TREFOIL, "target_thickness": 0.5, "skip_neighbors": SKIP}),
    Row("ResolvedTubeTightener.correct_thickness",
        args=lambda: {"points": TREFOIL, "target_thickness": 0.6, "options": options()},
        default=Default(opt_out=at("lengths", steps=SMALLER, reason=OPTION_LENGTHS), odd_rel=1e-11, why=(
            "the correction moves the points by about 1e-12 of their size to reach the target: a rounding of the "
            "input may reach it untouched"))),
    *rows("ResolvedTubeTightener.projected_gradient_flat", "resolved_tube_projected_gradient",
          args=lambda: {"points": TREFOIL, "tube": tube(), "options": options()},
          non_finite=NonFinite(exempt={key: OPTION_INFINITIES_READ[key] for key in ("options.nnls_tolerance=-inf",)}),
          default=Default(all=False, why=NOT_ALL_OPTIONS)),
    *rows("ResolvedTubeTightener.tighten", "resolved_tube_tighten",
          args=lambda: {"initial_points": TREFOIL, "options": options()}, names={"initial_points": ("points",)},
          non_finite=NonFinite(exempt=OPTION_INFINITIES_READ), scale=TIGHTENING_SCALE,
          default=Default(opt_out={**at("lengths", "initial_points", steps=SMALLER, reason=OPTION_LENGTHS),
                                   "move 1e+12": "each step's moves round at their size"},
                          odd_rel=1e-9, rounding=128.0, why=(
                              "three steps, each a line search accepted or not and a correction, amplify a rounding "
                              "of the input (a factor) or of a step's moves at the moved coordinates' size"))),
    *rows("ContactStressMap.build_rigidity_matrix", "ContactStressMap.build_sparse_rigidity_matrix",
          "resolved_tube_build_rigidity_matrix", "resolved_tube_build_sparse_rigidity_matrix", args=with_tube()),
    *rows("ContactStressMap.diagnose_length_criticality", "resolved_tube_kkt_diagnostics", args=with_tube(),
          non_finite=NonFinite(exempt=NEGATIVE_TOLERANCE), default=Default(all=False, why=NOT_ALL_OPTIONS)),
    Row("ContactStressMap.sparse_to_dense", args=lambda: {"sparse": rigidity(True)}),
    *rows("ContactStressMap.write_sparse_matrix_market", "resolved_tube_write_matrix_market",
          args=lambda: {"sparse": rigidity(True), "path": WRITTEN}, read=read_back(WRITTEN)),
    *rows("ContactStressMap.write_vector_market", "ContactStressMap.write_vector_csv",
          "resolved_tube_write_vector_market", args={"vector": [0.5, 1.5, 2.5, 3.5], "path": WRITTEN},
          read=read_back(WRITTEN)),
    Row("ContactStressMap.solve_nonnegative_least_squares",
        args=lambda: {"matrix": rigidity(False), "target": target()}, non_finite=NonFinite(exempt=NEGATIVE_TOLERANCE),
        default=descent("matrix.columns.values")),
    Row("ContactStressMap.solve_nonnegative_least_squares_active_set",
        args=lambda: {"matrix": rigidity(False), "target": target()},
        non_finite=NonFinite(exempt={**NEGATIVE_TOLERANCE, **NEGATIVE_RIDGE}), default=active_set("matrix.columns.values")),
    Row("ContactStressMap.solve_nonnegative_least_squares_sparse",
        args=lambda: {"matrix": rigidity(True), "target": target()}, non_finite=NonFinite(exempt=NEGATIVE_TOLERANCE),
        default=descent("matrix.columns.entries.value")),
    *rows("ContactStressMap.solve_nonnegative_least_squares_sparse_active_set", "resolved_tube_solve_active_set",
          args=lambda: {"matrix": rigidity(True), "target": target()},
          non_finite=NonFinite(exempt={**NEGATIVE_TOLERANCE, **NEGATIVE_RIDGE}),
          default=active_set("matrix.columns.entries.value")),
]

# ---- found by the sweep ----
# Each fault is a strict expected failure: mend it, then remove its entry. A table equal to an earlier row's
# (the same function registered twice, or alike) is written as that row's.

FAULTS = {}

NOT_READ = {
    'ResolvedTubeGeometry.strut_gradient_flat': ('pair.distance=nan', 'pair.arclength_i=nan', 'pair.arclength_j=nan'),
    'ResolvedTubeGeometry.kink_minrad_plus_gradient_flat': ('kink.minrad_minus=nan', 'kink.minrad_plus=nan',
        'kink.minrad=nan'),
    'ResolvedTubeTightener.projected_gradient_flat': ('tube.length=*', 'tube.minrad=*', 'tube.min_dcsd=*',
        'tube.half_min_dcsd=*', 'tube.thickness_rad=*', 'tube.reach_rad=*', 'tube.ropelength_rad=*',
        'tube.ropelength_diam=*', 'tube.edge_length_mean=*', 'tube.edge_length_rel_std=*',
        'tube.edge_length_max_rel_dev=*', 'tube.struts[0].distance=*', 'tube.struts[0].arclength_i=*',
        'tube.struts[0].arclength_j=*', 'options.contact_tol=*', 'options.equilateral_tol=*',
        'options.line_search_shrink=*inf', 'options.thickness_floor_fraction=-inf',
        'options.ropelength_increase_tolerance=-inf', 'options.newton_correction_damping=*inf',
        'options.newton_ridge=-inf'),
    'ContactStressMap.build_rigidity_matrix': ('tube.length=nan', 'tube.minrad=nan', 'tube.min_dcsd=nan',
        'tube.half_min_dcsd=nan', 'tube.thickness_rad=nan', 'tube.reach_rad=nan', 'tube.ropelength_rad=nan',
        'tube.ropelength_diam=nan', 'tube.edge_length_mean=nan', 'tube.edge_length_rel_std=nan',
        'tube.edge_length_max_rel_dev=nan', 'tube.struts[0].distance=nan', 'tube.struts[0].arclength_i=nan',
        'tube.struts[0].arclength_j=nan'),
    'ContactStressMap.diagnose_length_criticality': ('tube.length=*', 'tube.minrad=*', 'tube.min_dcsd=*',
        'tube.half_min_dcsd=*', 'tube.thickness_rad=*', 'tube.reach_rad=*', 'tube.ropelength_rad=*',
        'tube.ropelength_diam=*', 'tube.edge_length_mean=*', 'tube.edge_length_rel_std=*',
        'tube.edge_length_max_rel_dev=*', 'tube.struts[0].distance=*', 'tube.struts[0].arclength_i=*',
        'tube.struts[0].arclength_j=*'),
    'ContactStressMap.write_sparse_matrix_market': ('sparse.columns[0].norm=nan',),
    'ContactStressMap.solve_nonnegative_least_squares': ('matrix.columns[0].norm=*',),
}
NOT_READ['ResolvedTubeGeometry.kink_minrad_minus_gradient_flat'] = (
    NOT_READ['ResolvedTubeGeometry.kink_minrad_plus_gradient_flat'])
NOT_READ['resolved_tube_projected_gradient'] = NOT_READ['ResolvedTubeTightener.projected_gradient_flat']
NOT_READ['ContactStressMap.build_sparse_rigidity_matrix'] = NOT_READ['ContactStressMap.build_rigidity_matrix']
NOT_READ['resolved_tube_build_rigidity_matrix'] = NOT_READ['ContactStressMap.build_rigidity_matrix']
NOT_READ['resolved_tube_build_sparse_rigidity_matrix'] = NOT_READ['ContactStressMap.build_rigidity_matrix']
NOT_READ['resolved_tube_kkt_diagnostics'] = NOT_READ['ContactStressMap.diagnose_length_criticality']
NOT_READ['resolved_tube_write_matrix_market'] = NOT_READ['ContactStressMap.write_sparse_matrix_market']
NOT_READ['ContactStressMap.solve_nonnegative_least_squares_active_set'] = (
    NOT_READ['ContactStressMap.solve_nonnegative_least_squares'])
NOT_READ['ContactStressMap.solve_nonnegative_least_squares_sparse'] = (
    NOT_READ['ContactStressMap.solve_nonnegative_least_squares'])
NOT_READ['ContactStressMap.solve_nonnegative_least_squares_sparse_active_set'] = (
    NOT_READ['ContactStressMap.solve_nonnegative_least_squares'])
NOT_READ['resolved_tube_solve_active_set'] = NOT_READ['ContactStressMap.solve_nonnegative_least_squares']

ROWS = found(ROWS, FAULTS, NOT_READ)
