"""Rigidity matrices of a tube's contacts, dense and sparse, and their records
as Python sees them."""

from __future__ import annotations

import math
import operator

import numpy as np
import pytest

SQUARE = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def wobbly_trefoil(n: int = 40) -> np.ndarray:
    s = 2.0 * np.pi * np.arange(n) / n
    curve = np.stack([np.sin(s) + 2 * np.sin(2 * s), np.cos(s) - 2 * np.cos(2 * s), -np.sin(3 * s)], axis=1)
    return curve + np.random.default_rng(7).uniform(-0.05, 0.05, size=curve.shape)


@pytest.fixture(scope="module")
def crowded(native):
    """A trefoil analysed with a wide contact tolerance: many struts and kinks."""
    points = wobbly_trefoil()
    tube = native.resolved_tube_analyze(points, skip_neighbors=3, contact_tol=0.6)
    assert len(tube.struts) > 20 and len(tube.kinks) > 5
    return points, tube


def column_labels(column):
    return (column.kind, column.strut_index, column.kink_index, column.vertex)


@pytest.mark.parametrize("analytic", [True, False], ids=["analytic", "differences"])
def test_sparse_build_is_the_dense_build_without_its_tiny_entries(native, crowded, analytic):
    points, tube = crowded
    csm = native.ContactStressMap
    dense = csm.build_rigidity_matrix(points, tube, use_analytic_kink_gradient=analytic)
    sparse = csm.build_sparse_rigidity_matrix(points, tube, use_analytic_kink_gradient=analytic)
    assert dense.row_count == sparse.row_count == 3 * len(points)
    assert dense.column_count == sparse.column_count == len(dense.columns) == len(tube.struts) + len(tube.kinks)
    assert sparse.nonzero_count == sum(len(c.entries) for c in sparse.columns)
    back = csm.sparse_to_dense(sparse)
    for d, s, b in zip(dense.columns, sparse.columns, back.columns):
        assert column_labels(d) == column_labels(s) == column_labels(b)
        assert d.norm == s.norm == b.norm > 1e-14
        assert d.norm == pytest.approx(np.linalg.norm(d.values), rel=1e-15)
        rows = [e.row for e in s.entries]
        assert rows == sorted(rows) and all(abs(e.value) > 1e-15 for e in s.entries)
        trimmed = [v if abs(v) > 1e-15 else 0.0 for v in d.values]
        assert b.values == trimmed
    # Struts first in the metrics' order, then kinks with their vertices.
    kinds = [c.kind for c in dense.columns]
    assert kinds == ["strut"] * len(tube.struts) + ["kink"] * len(tube.kinks)
    assert [c.vertex for c in dense.columns if c.kind == "kink"] == [k.vertex for k in tube.kinks]


def test_columns_are_the_constraint_gradients(native, crowded):
    points, tube = crowded
    geometry = native.ResolvedTubeGeometry
    matrix = native.resolved_tube_build_rigidity_matrix(points, tube, kink_finite_difference_step=1e-5)
    for column in matrix.columns:
        if column.kind == "strut":
            expected = geometry.strut_gradient_flat(points, tube.struts[column.strut_index])
        else:
            expected = geometry.kink_minrad_gradient_flat(points, tube.kinks[column.kink_index], True, 1e-5)
        assert column.values == expected


@pytest.mark.parametrize(
    "include_struts, include_kinks", [(True, False), (False, True), (False, False)], ids=["struts", "kinks", "none"]
)
def test_include_switches_select_the_column_kinds(native, crowded, include_struts, include_kinks):
    points, tube = crowded
    for build in (native.resolved_tube_build_rigidity_matrix, native.resolved_tube_build_sparse_rigidity_matrix):
        matrix = build(points, tube, include_struts, include_kinks)
        expected = len(tube.struts) * include_struts + len(tube.kinks) * include_kinks
        assert matrix.column_count == expected == len(matrix.columns)
        assert matrix.row_count == 3 * len(points)


def test_row_count_without_contacts_and_for_an_empty_polygon(native):
    for build in (native.resolved_tube_build_rigidity_matrix, native.resolved_tube_build_sparse_rigidity_matrix):
        empty_tube = native.ResolvedTubeMetrics()
        matrix = build(SQUARE, empty_tube)
        assert (matrix.row_count, matrix.column_count, matrix.columns) == (12, 0, [])
        matrix = build([], native.resolved_tube_analyze(SQUARE))
        assert (matrix.row_count, matrix.column_count, matrix.columns) == (0, 0, [])


def test_a_strut_without_direction_leaves_a_gap_in_the_indices(native):
    tube = native.resolved_tube_analyze(SQUARE, skip_neighbors=1)
    assert len(tube.struts) == 2
    touching = native.SegmentPair()
    touching.i, touching.j, touching.s, touching.t = 0, 0, 0.5, 0.5  # closest points coincide
    tube.struts = [tube.struts[0], touching, tube.struts[1]]
    for build in (native.resolved_tube_build_rigidity_matrix, native.resolved_tube_build_sparse_rigidity_matrix):
        matrix = build(SQUARE, tube)
        # A column names its own contact; the other kind's index stays 0.
        struts = [(c.strut_index, c.kink_index, c.vertex) for c in matrix.columns if c.kind == "strut"]
        assert struts == [(0, 0, 0), (2, 0, 0)]
        kinks = [(c.strut_index, c.kink_index) for c in matrix.columns if c.kind == "kink"]
        assert kinks == [(0, 0), (0, 1), (0, 2), (0, 3)]
        assert matrix.column_count == 6


def test_square_columns_hold_the_contact_directions(native):
    # Strut (0, 2) joins (0,0) to (0,1) at s = 0, t = 1: half the distance
    # grows by 1/2 as vertex 0 moves down or vertex 3 moves up.
    tube = native.resolved_tube_analyze(SQUARE, skip_neighbors=1)
    sparse = native.resolved_tube_build_sparse_rigidity_matrix(SQUARE, tube)
    first = sparse.columns[0]
    assert [(e.row, e.value) for e in first.entries] == [(1, -0.5), (10, 0.5)]
    assert first.norm == pytest.approx(math.sqrt(0.5), rel=1e-15)


def test_sparse_columns_keep_entries_just_above_1e_15(native):
    # A strut of the unit square from (s, 0, 0) on edge 0 to (s, 1, 0) on edge
    # 2, with s = 1 - 20 * 2^-53: the contact direction is -y, and the ends of
    # the edges far from the contact carry weight 1 - s, giving the entries
    # -/+ (1 - s) / 2 = 1.11e-15, just above the threshold.
    s = 1.0 - 20.0 * 2.0**-53
    strut = native.SegmentPair()
    strut.i, strut.j, strut.s, strut.t = 0, 2, s, 1.0 - s
    tube = native.ResolvedTubeMetrics()
    tube.struts = [strut]
    dense = native.resolved_tube_build_rigidity_matrix(SQUARE, tube)
    sparse = native.resolved_tube_build_sparse_rigidity_matrix(SQUARE, tube)
    kept = [(e.row, e.value) for e in sparse.columns[0].entries]
    assert kept == [(r, v) for r, v in enumerate(dense.columns[0].values) if abs(v) > 1e-15]
    assert kept[0] == (1, -(1.0 - s) / 2.0) and kept[-1] == (10, (1.0 - s) / 2.0)
    assert len(kept) == 4


def test_sparse_columns_drop_entries_of_exactly_1e_15(native):
    # Edges 0 and 2 of this bow tie both run along +x, at y = 0 and y = 1. A
    # strut at s = t = 2e-15 on both points along -y exactly, so the near ends
    # carry -/+ s / 2 = 1e-15 to the bit (halving is exact): at the threshold,
    # not above it, so only the far ends' entries stay.
    bow_tie = [[0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [1.0, 1.0, 0.0]]
    strut = native.SegmentPair()
    strut.i, strut.j, strut.s, strut.t = 0, 2, 2e-15, 2e-15
    tube = native.ResolvedTubeMetrics()
    tube.struts = [strut]
    dense = native.resolved_tube_build_rigidity_matrix(bow_tie, tube)
    assert [(r, v) for r, v in enumerate(dense.columns[0].values) if v != 0.0] == [
        (1, -(1.0 - 2e-15) / 2.0), (4, -1e-15), (7, (1.0 - 2e-15) / 2.0), (10, 1e-15)]
    sparse = native.resolved_tube_build_sparse_rigidity_matrix(bow_tie, tube)
    assert [(e.row, e.value) for e in sparse.columns[0].entries] == [(1, -(1.0 - 2e-15) / 2.0),
                                                                     (7, (1.0 - 2e-15) / 2.0)]


def test_sparse_to_dense_drops_entries_at_or_past_the_row_count(native):
    sparse = native.SparseRigidityMatrix()
    sparse.row_count, sparse.column_count = 3, 1
    column = native.SparseRigidityColumn()
    entries = []
    for row, value in [(2, 1.5), (3, 7.0), (2**40, 9.0)]:
        entry = native.SparseEntry()
        entry.row, entry.value = row, value
        entries.append(entry)
    column.entries = entries
    sparse.columns = [column]
    assert native.ContactStressMap.sparse_to_dense(sparse).columns[0].values == [0.0, 0.0, 1.5]


# --- records from Python -----------------------------------------------------

RECORDS = {
    "SparseEntry": (["row", "value"], [0, 0.0]),
    "RigidityColumn": (["kind", "strut_index", "kink_index", "vertex", "norm", "values"], ["", 0, 0, 0, 0.0, []]),
    "RigidityMatrix": (["row_count", "column_count", "columns"], [0, 0, []]),
    "SparseRigidityColumn": (
        ["kind", "strut_index", "kink_index", "vertex", "norm", "entries"],
        ["", 0, 0, 0, 0.0, []],
    ),
    "SparseRigidityMatrix": (["row_count", "column_count", "nonzero_count", "columns"], [0, 0, 0, []]),
}


@pytest.mark.parametrize("name", RECORDS)
def test_record_defaults(native, name):
    attributes, defaults = RECORDS[name]
    record = getattr(native, name)()
    assert [getattr(record, a) for a in attributes] == defaults


def test_list_attributes_are_copies_and_assignment_replaces(native):
    column = native.RigidityColumn()
    column.values = [1.0, 2.0]
    column.values.append(3.0)
    assert column.values == [1.0, 2.0]
    entry = native.SparseEntry()
    entry.row, entry.value = 4, -1.5
    sparse = native.SparseRigidityColumn()
    sparse.entries = [entry]
    sparse.entries.clear()
    assert [(e.row, e.value) for e in sparse.entries] == [(4, -1.5)]
    with pytest.raises(TypeError):
        entry.row = -1


def test_numpy_points_are_accepted_and_results_are_lists(native, crowded):
    points, tube = crowded
    assert isinstance(points, np.ndarray)
    gradient = native.resolved_tube_length_gradient_flat(points)
    assert type(gradient) is list and len(gradient) == 3 * len(points)
    assert gradient == native.resolved_tube_length_gradient_flat(points.tolist())
    column = native.resolved_tube_build_rigidity_matrix(points, tube).columns[0]
    assert type(column.values) is list


def test_class_and_module_builders_agree(native, crowded):
    points, tube = crowded
    a = native.ContactStressMap.build_sparse_rigidity_matrix(points, tube)
    b = native.resolved_tube_build_sparse_rigidity_matrix(points, tube, True, True, 1e-6, True)
    assert [[(e.row, e.value) for e in c.entries] for c in a.columns] == [
        [(e.row, e.value) for e in c.entries] for c in b.columns
    ]


# --- sizes from Python records --------------------------------------------------


def many(factory, count):
    return [factory() for _ in range(count)]


def oversized_cases(native):
    tall = native.SparseRigidityMatrix()
    tall.row_count = 3 * 2**24 + 1
    wide = native.SparseRigidityMatrix()
    wide.row_count, wide.columns = 3, many(native.SparseRigidityColumn, 8193)
    dense_wide = native.RigidityMatrix()
    dense_wide.columns = many(native.RigidityColumn, 8193)
    huge_dense = native.SparseRigidityMatrix()
    huge_dense.row_count, huge_dense.columns = 2**20, many(native.SparseRigidityColumn, 129)
    crowded_tube = native.ResolvedTubeMetrics()
    crowded_tube.kinks = many(native.KinkRecord, 8193)
    kinked_tube = native.ResolvedTubeMetrics()
    kinked_tube.kinks = many(native.KinkRecord, 5000)
    long_polygon = [[float(k), 0.0, 0.0] for k in range(10000)]
    csm = native.ContactStressMap
    rows, cols = "matrix.row_count must be at most 50331648.", "matrix must have at most 8192 columns."
    contacts = "tube must have at most 8192 struts and kinks."
    return {
        "solver-rows": (lambda: native.resolved_tube_solve_active_set(tall, [1.0]), rows),
        "solver-columns": (lambda: csm.solve_nonnegative_least_squares_sparse(wide, [1.0, 2.0, 3.0]), cols),
        "dense-solver-columns": (lambda: csm.solve_nonnegative_least_squares_active_set(dense_wide, []), cols),
        "sparse-to-dense": (
            lambda: csm.sparse_to_dense(huge_dense),
            "sparse.row_count times the number of columns must be at most 134217728.",
        ),
        "diagnostics": (lambda: native.resolved_tube_kkt_diagnostics(SQUARE, crowded_tube), contacts),
        "sparse-build": (lambda: native.resolved_tube_build_sparse_rigidity_matrix(SQUARE, crowded_tube), contacts),
        "projected-gradient": (lambda: native.resolved_tube_projected_gradient(SQUARE, crowded_tube), contacts),
        "dense-build": (
            lambda: csm.build_rigidity_matrix(long_polygon, kinked_tube),
            "tube and points would make a dense matrix of more than 134217728 entries.",
        ),
    }


CASES = [
    "solver-rows", "solver-columns", "dense-solver-columns", "sparse-to-dense", "diagnostics", "sparse-build",
    "projected-gradient", "dense-build",
]


@pytest.mark.parametrize("case", CASES)
def test_sizes_that_would_allocate_without_bound_are_refused(native, case):
    call, message = oversized_cases(native)[case]
    with pytest.raises(ValueError) as error:
        call()
    assert str(error.value) == message


# The unit square with vertex 0 repeated: the kinks at vertices 0 and 1 have
# no finite radius, those at the three right angles have radius 1/2.
REPEATED_CORNER = [[0.0, 0.0, 0.0], [0.0, 0.0, 0.0], [1.0, 0.0, 0.0], [1.0, 1.0, 0.0], [0.0, 1.0, 0.0]]


def tube_with_kinks(native, points, vertices):
    """A metrics record holding the kinks of `points` at `vertices` and no struts."""
    tube = native.ResolvedTubeMetrics()
    tube.kinks = [native.ResolvedTubeGeometry.kink_at_vertex(points, v) for v in vertices]
    return tube


def fields_of(column):
    """A dense or sparse column's attributes, sparse entries as (row, value)."""
    names = [n for n in dir(column) if not n.startswith("_")]
    return {n: [(e.row, e.value) for e in column.entries] if n == "entries" else getattr(column, n) for n in names}


@pytest.mark.parametrize("analytic", [True, False], ids=["analytic", "differences"])
def test_kinks_without_a_finite_radius_give_no_column(native, analytic):
    every = tube_with_kinks(native, REPEATED_CORNER, range(5))
    assert [k.minrad for k in every.kinks] == [math.inf, math.inf] + [pytest.approx(0.5, rel=1e-15)] * 3
    finite = tube_with_kinks(native, REPEATED_CORNER, [2, 3, 4])
    for build in (native.resolved_tube_build_rigidity_matrix, native.resolved_tube_build_sparse_rigidity_matrix):
        got = build(REPEATED_CORNER, every, use_analytic_kink_gradient=analytic)
        assert [(c.kink_index, c.vertex) for c in got.columns] == [(2, 2), (3, 3), (4, 4)]
        assert got.column_count == 3 and all(math.isfinite(c.norm) for c in got.columns)
        # The columns of the finite kinks are those they have on their own.
        alone = build(REPEATED_CORNER, finite, use_analytic_kink_gradient=analytic)
        for column, same in zip(got.columns, alone.columns):
            same.kink_index += 2
            assert fields_of(column) == fields_of(same)


# A NaN coordinate or strut position made a NaN column, which failed the norm test and dropped out unseen; an
# infinite s or t was clamped to an end of its edge; a NaN difference step was read as the default.
# The last vertex too: an infinity there once dropped the column of the strut on the closing edge unseen.
CONTACT_REFUSALS = {
    **{f"point={v}": ("point", v, "points must have finite coordinates.") for v in (math.nan, math.inf, -math.inf)},
    **{f"last-point={v}": ("last point", v, "points must have finite coordinates.")
       for v in (math.nan, math.inf, -math.inf)},
    **{f"strut.{f}={v}": (f, v, "tube.struts must have finite s and t.")
       for f in "st" for v in (math.nan, math.inf, -math.inf)},
    **{f"step={v}": ("step", v, "kink_finite_difference_step must not be NaN or +inf.") for v in (math.nan, math.inf)},
    **{f"kink.{f}=nan": (f, math.nan, "tube.kinks must not hold a NaN radius.")
       for f in ("minrad", "minrad_minus", "minrad_plus")},
}
BUILDERS = ["build_rigidity_matrix", "build_sparse_rigidity_matrix"]


@pytest.mark.parametrize("builder", [f"ContactStressMap.{name}" for name in BUILDERS] + [
    "resolved_tube_build_rigidity_matrix", "resolved_tube_build_sparse_rigidity_matrix"])
@pytest.mark.parametrize("case", CONTACT_REFUSALS.values(), ids=CONTACT_REFUSALS.keys())
def test_builds_refuse_non_finite_contact_input(native, crowded, builder, case, raises_exactly):
    where, value, message = case
    points, tube = crowded
    points = points.tolist()
    assert any(len(points) - 1 in (pair.i, pair.j) for pair in tube.struts)  # a strut on the closing edge
    step = 1e-6
    if where == "point":
        points[5][0] = value
    elif where == "last point":
        points[-1][2] = value
    elif where == "step":
        step = value
    elif where.startswith("minrad"):
        kinks = tube.kinks
        setattr(kinks[2], where, value)
        tube = native.ResolvedTubeMetrics()
        tube.kinks = kinks
    else:
        struts = tube.struts
        setattr(struts[3], where, value)
        tube = native.ResolvedTubeMetrics()
        tube.struts = struts
    with raises_exactly(ValueError, message):
        operator.attrgetter(builder)(native)(points, tube, kink_finite_difference_step=step)


@pytest.mark.parametrize("builder", BUILDERS)
def test_side_radii_are_read_only_by_the_analytic_gradient(native, crowded, builder):
    points, tube = crowded
    build = getattr(native.ContactStressMap, builder)
    default = build(points, tube, use_analytic_kink_gradient=False)
    kinks = tube.kinks
    for kink in kinks:
        kink.minrad_minus = kink.minrad_plus = math.nan
    spoiled = native.ResolvedTubeMetrics()
    spoiled.struts, spoiled.kinks = tube.struts, kinks
    got = build(points, spoiled, use_analytic_kink_gradient=False)
    assert [fields_of(c) for c in got.columns] == [fields_of(c) for c in default.columns]


@pytest.mark.parametrize("builder", BUILDERS)
def test_a_step_of_minus_infinity_is_the_default_step(native, crowded, builder):
    points, tube = crowded
    build = getattr(native.ContactStressMap, builder)
    for analytic in (True, False):
        default = build(points, tube, use_analytic_kink_gradient=analytic)
        other = build(points, tube, kink_finite_difference_step=-math.inf, use_analytic_kink_gradient=analytic)
        assert [c.norm for c in other.columns] == [c.norm for c in default.columns]
