"""The knot invariant record and its two builders, from Python."""

from __future__ import annotations

import math

import numpy as np
import pytest

FIELDS = [
    "name", "crossing_number", "braid_index", "seifert_genus", "chirality", "hyperbolic", "hyperbolic_volume",
    "ropelength_like", "hyperbolic_volume_opt", "ropelength", "writhe", "min_self_distance", "bending_energy",
    "thickness_rad", "ropelength_rad", "ropelength_diam", "minrad_min", "dcsd_min", "strut_count", "kink_count",
    "contact_residual", "contact_entropy", "ropelength_lower_bound_ok",
]
TWO_PI = 6.283185307179586
LIMIT = 16777216


def fields(record):
    return {name: getattr(record, name) for name in FIELDS}


def polygon(native, block, n):
    """The builder's samples, rebuilt from the same expression s_i = (i * 2pi) / N."""
    return native.evaluate_fourier_block(block, [(i * TWO_PI) / n for i in range(n)])


@pytest.fixture
def build(native):
    return native.build_invariants_from_fourier_block


# --- the record ----------------------------------------------------------------


def test_default_record_is_empty_but_for_the_lower_bound_flag(native):
    record = native.KnotInvariants()
    assert [n for n in vars(native.KnotInvariants) if not n.startswith("_")] == FIELDS
    values = fields(record)
    assert values.pop("ropelength_lower_bound_ok") is True
    assert values.pop("name") == ""
    assert values.pop("hyperbolic_volume_opt") is None
    assert values.pop("ropelength") is None
    assert all(v == 0 and v is not True for v in values.values()), values
    assert not hasattr(record, "tube_metrics")


@pytest.mark.parametrize("field", ["ropelength", "hyperbolic_volume_opt"])
def test_optional_fields_store_a_value_and_clear_with_none(native, field):
    record = native.KnotInvariants()
    setattr(record, field, 12.5)
    assert getattr(record, field) == 12.5
    setattr(record, field, None)
    assert getattr(record, field) is None


# --- independent truths on the round unknot --------------------------------------


@pytest.fixture
def circle(native):
    return native.load_embedded_knot_block("1_1")


def test_round_unknot_at_an_index_window_of_4(build, circle):
    # The 2048-gon inscribed in the unit circle. Its edges further apart than
    # 4 in index come closest across 4 edges: a chord of angle 8pi/N, so the
    # thickness is half of it, sin(4pi/N); the vertex radius cos(pi/N) is far
    # larger. Samples further apart than 4 meet at the chord of 5 steps.
    n = 2048
    record = build(circle, exclude_window=4)
    assert record.writhe == 0.0  # planar: every triple product vanishes exactly
    assert record.bending_energy == pytest.approx(2 * math.pi, abs=1e-6)  # curvature 1 over length 2pi
    assert record.min_self_distance == pytest.approx(2 * math.sin(5 * math.pi / n), rel=1e-12)
    assert record.thickness_rad == pytest.approx(math.sin(4 * math.pi / n), rel=1e-12)
    # The vertex radius comes from the turning angle 2pi/N ~ 3e-3 between
    # nearly parallel edges, known to ~1e-16/3e-3: about 1e-11 relative.
    assert record.minrad_min == pytest.approx(math.cos(math.pi / n), rel=1e-9)
    diameters = n * math.sin(math.pi / n) / math.sin(4 * math.pi / n)  # polygon length / (2 * thickness)
    assert record.ropelength == record.ropelength_like == record.ropelength_diam
    assert record.ropelength == pytest.approx(diameters, rel=1e-12)
    assert record.ropelength_lower_bound_ok is True  # about 512 diameters, far above the bound
    # Unsolved diagnosis: the whole length gradient is left unbalanced.
    assert (record.contact_residual, record.contact_entropy) == (1.0, 0.0)


@pytest.mark.parametrize("n", [64, 2048])
def test_round_unknot_by_default_is_pi(build, circle, n):
    # Without a window, pairs closer along the polygon than pi/2 times their
    # distance are left out. Opposite vertices, 2 apart, lie exactly half a
    # turn of their tube apart on the circle, and N sin(pi/N) < pi apart on
    # the inscribed N-gon: the sample self-distance keeps them (its slack
    # covers the polygon's shortfall), so it is the diameter, while the edge
    # pairs of the tube analysis all fall inside the bend (+infinity). The
    # thickness is the vertex radius cos(pi/N): N tan(pi/N) diameters,
    # within pi^3/(3 N^2) of pi.
    record = build(circle, nsamples=n)
    assert record.ropelength == pytest.approx(n * math.tan(math.pi / n), rel=1e-9)  # turning-angle rounding
    assert record.ropelength == pytest.approx(math.pi, rel=math.pi ** 2 / (3 * n * n) * 1.01)
    # the slack also admits pairs up to about pi/2 * 1e-3 short of opposite: chords within 1.3e-6 of 2
    assert record.min_self_distance == pytest.approx(2.0, rel=2e-6)
    assert (record.dcsd_min, record.strut_count) == (math.inf, 0)
    assert record.ropelength_lower_bound_ok is False


def numpy_self_distance(points):
    """Smallest distance of the sample pairs not closer along the closed polygon (either way round) than pi/2
    times their distance (less a slack of 1e-3 for the polygon's shortfall), by all pairs: +infinity when none
    qualifies."""
    points = np.asarray(points)
    cum = np.concatenate([[0.0], np.cumsum(np.linalg.norm(np.roll(points, -1, axis=0) - points, axis=1))])
    apart = np.abs(cum[:-1, None] - cum[None, :-1])
    along = np.minimum(apart, cum[-1] - apart)
    distance = np.linalg.norm(points[:, None, :] - points[None, :, :], axis=-1)
    admitted = ~(along < np.pi / 2 * (1 - 1e-3) * distance) & ~np.eye(len(points), dtype=bool)
    return distance[admitted].min() if admitted.any() else math.inf


@pytest.mark.parametrize("knot_id", ["3_1", "4_1", "8_1"])
def test_default_self_distances_are_those_of_the_arclength_rule(native, build, knot_id):
    # The sample pairs by NumPy, all of them; the edge pairs lie within the
    # sampling's second order of the sample pairs (the closest points need not
    # be samples), and the ropelength is the length over the smaller of that
    # distance and twice the vertex radius.
    n = 768
    block = native.load_embedded_knot_block(knot_id)
    record = build(block, nsamples=n)
    points = polygon(native, block, n)
    assert record.min_self_distance == pytest.approx(numpy_self_distance(points), rel=1e-15)
    assert record.dcsd_min == pytest.approx(record.min_self_distance, rel=1e-3)
    assert record.dcsd_min <= record.min_self_distance
    length = np.linalg.norm(np.roll(points, -1, axis=0) - np.asarray(points), axis=1).sum()
    assert record.ropelength == pytest.approx(length / min(record.dcsd_min, 2 * record.minrad_min), rel=1e-12)


def test_default_ropelength_converges_with_the_sampling(native, build):
    # With an index window the ropelength grew as the sample count (291.6 and
    # 4664 diameters at 1024 and 16384 samples); pairs left out by arclength
    # measure the curve's own thickness, here its self-distance (about 31.6
    # diameters).
    trefoil = native.load_embedded_knot_block("3_1")
    coarse, fine = (build(trefoil, nsamples=n) for n in (1024, 16384))
    assert coarse.ropelength == pytest.approx(fine.ropelength, rel=0.01)
    assert fine.ropelength == pytest.approx(31.6, abs=0.1)
    assert coarse.min_self_distance == pytest.approx(fine.min_self_distance, rel=0.01)
    assert coarse.strut_count > 0 and fine.strut_count > 0  # the tube is held by self-contacts


def test_default_self_distance_of_a_huge_trefoil_scales_exactly(native, build):
    # 2^300 times the trefoil lies beyond the coordinates the pruned search
    # handles; a power of two scales every sum, product and square root
    # exactly, so the self-distance must be exactly 2^300 times the small one.
    factor = 2.0 ** 300
    small = native.load_embedded_knot_block("3_1")
    huge = native.FourierBlock()
    for axis in ("a_x", "b_x", "a_y", "b_y", "a_z", "b_z"):
        setattr(huge, axis, [factor * c for c in getattr(small, axis)])
    expected = factor * build(small, nsamples=256).min_self_distance
    assert expected > 0
    assert build(huge, nsamples=256).min_self_distance == expected


def test_default_self_distance_of_a_curve_wider_than_the_largest_double_ends(run_within_memory):
    # The curve spans 2e308: its extent, and every distance between distinct
    # samples, overflows, so no finite distance is admitted, as with a window.
    # The pruned search once built its cell grid from the infinite extent and
    # never returned.
    lines = run_within_memory(
        """
block = _native.FourierBlock()
block.a_x, block.b_y, block.b_z = [0.0, 1e308], [0.0, 1e308], [0.0, 0.0, 5e307]
block.b_x = block.a_y = [0.0, 0.0]
block.a_z = [0.0, 0.0, 0.0]
record = _native.build_invariants_from_fourier_block(block, nsamples=256)
print(record.min_self_distance, _native.describe_fourier_block(block, 256, 1).min_self_distance)
"""
    )
    assert lines == ["0.0 0.0"]


def test_round_unknot_with_a_window_past_half_the_polygon_is_pi(build, circle):
    # No pair is further apart than N/2 in index, so the thickness is the
    # vertex radius cos(pi/N) and the ropelength N tan(pi/N) diameters, within
    # pi^3/(3 N^2) ~ 2.5e-6 of pi, the round unknot's ropelength. That is
    # below the bound for non-trivial knots.
    n = 2048
    record = build(circle, exclude_window=n // 2)
    # rel 1e-9: the vertex radius's turning-angle error, as at the default window.
    assert record.ropelength == pytest.approx(n * math.tan(math.pi / n), rel=1e-9)
    assert record.ropelength == pytest.approx(math.pi, abs=1e-4)
    assert record.ropelength_lower_bound_ok is False
    assert record.min_self_distance == 0.0  # no sample pair qualifies either


# --- agreement with the services the builder composes ------------------------------


@pytest.mark.parametrize("knot_id", ["3_1", "4_1", "5_1", "8_1"])
@pytest.mark.parametrize(
    "nsamples, exclude_window, n, w",
    [(2048, 4, 2048, 4), (10, 0, 64, 1), (-5, -2, 64, 1), (300, 7, 300, 7)],
    ids=["default-count-window-4", "small-count-zero-window", "negative-both", "plain"],
)
def test_fields_equal_descriptors_and_tube_analysis(native, build, knot_id, nsamples, exclude_window, n, w):
    block = native.load_embedded_knot_block(knot_id)
    record = build(block, nsamples=nsamples, exclude_window=exclude_window)

    descriptors = native.describe_fourier_block(block, n, w)
    assert (record.writhe, record.min_self_distance, record.bending_energy) == (
        descriptors.writhe, descriptors.min_self_distance, descriptors.bending_energy)

    points = polygon(native, block, n)
    tube = native.resolved_tube_analyze(points, w, 1e-3, 1e-2)
    assert (record.thickness_rad, record.ropelength_rad, record.ropelength_diam, record.minrad_min,
            record.dcsd_min, record.strut_count, record.kink_count, record.ropelength_lower_bound_ok) == (
        tube.thickness_rad, tube.ropelength_rad, tube.ropelength_diam, tube.minrad,
        tube.min_dcsd, len(tube.struts), len(tube.kinks), tube.lower_bound_ok)
    diagnosis = native.resolved_tube_kkt_diagnostics(points, tube, solve_nnls=False)
    assert (record.contact_residual, record.contact_entropy) == (
        diagnosis.contact_residual, diagnosis.contact_entropy)

    assert record.ropelength_diam > 0  # a smooth knot has a tube, so no fallback
    assert record.ropelength == record.ropelength_like == record.ropelength_diam


def test_all_zero_block_falls_back_to_its_length(build, block_from_rows):
    # Every sample is the origin: no tube (ropelength_diam 0) and no
    # self-distance, so the ropelength is the length L, which is 0.
    record = build(block_from_rows([(0.0,) * 6, (0.0,) * 6]), nsamples=64)
    assert (record.ropelength_diam, record.min_self_distance) == (0.0, 0.0)
    assert record.ropelength == record.ropelength_like == 0.0


def test_all_zero_block_is_measured_within_a_memory_limit(run_within_memory):
    # One point sampled 8,192 times puts all 3.4e7 admissible edge pairs at the
    # minimal distance 0; the tube analysis once held them all (about 1.8 GB).
    # A repeated vertex gives the tube thickness 0, so there is no strut to hold.
    lines = run_within_memory(
        """
record = _native.build_invariants_from_fourier_block(_native.FourierBlock(), nsamples=8192)
print(record.thickness_rad, record.dcsd_min, record.strut_count, record.kink_count, record.ropelength)
"""
    )
    assert lines == ["0.0 0.0 0 0 0.0"]


def test_a_curve_far_smaller_than_the_contact_tolerance_is_measured_within_a_memory_limit(run_within_memory):
    # A circle of radius 1e-5 sampled 3,000 times lies within the tube analysis's
    # contact tolerance 1e-3 of itself: every admissible edge pair (window 4) is a
    # strut and every vertex a kink, about 250 MB of records. The unsolved contact
    # diagnosis once built their rigidity matrix too (about 1.5 GB) only to count
    # its columns.
    lines = run_within_memory(
        """
block = _native.FourierBlock()
block.a_x, block.b_y = [1e-5], [1e-5]
block.b_x = block.a_y = block.a_z = block.b_z = [0.0]
record = _native.build_invariants_from_fourier_block(block, nsamples=3000, exclude_window=4)
print(record.strut_count, record.kink_count, record.contact_residual, record.contact_entropy)
"""
    )
    assert lines == [f"{3000 * (3000 - 9) // 2} 3000 1.0 0.0"]


# --- catalogue metadata --------------------------------------------------------------


@pytest.mark.parametrize("given, stored", [(7, 1), (1, 1), (0, 0), (-1, -1), (-3, -1), (-(2**31), -1)])
def test_chirality_is_stored_as_its_sign(build, trefoil, given, stored):
    assert build(trefoil, chirality=given, nsamples=64).chirality == stored


@pytest.mark.parametrize(
    "hyperbolic, volume, plain, optional",
    [(True, 2.03, 2.03, 2.03), (False, 2.03, 0.0, None), (True, -1.0, 0.0, 0.0), (True, math.nan, 0.0, 0.0),
     (True, 0.0, 0.0, 0.0), (False, 0.0, 0.0, None)],
    ids=["hyperbolic", "not-hyperbolic", "negative", "nan", "zero", "neither"],
)
def test_volume_is_kept_only_for_hyperbolic_knots(build, trefoil, hyperbolic, volume, plain, optional):
    record = build(trefoil, hyperbolic=hyperbolic, hyperbolic_volume=volume, nsamples=64)
    assert record.hyperbolic is hyperbolic
    assert record.hyperbolic_volume == plain
    assert record.hyperbolic_volume_opt == optional


def test_catalogue_integers_and_name_are_copied(build, trefoil):
    record = build(trefoil, knot_name="3_1", crossing_number=3, braid_index=2, seifert_genus=1, nsamples=64)
    assert (record.name, record.crossing_number, record.braid_index, record.seifert_genus) == ("3_1", 3, 2, 1)


def test_defaults_and_keyword_names(build, trefoil, overloads, signature_arguments):
    (signature, _), = overloads(build)
    assert signature_arguments(signature) == [
        "block", "knot_name", "crossing_number", "braid_index", "seifert_genus", "chirality", "hyperbolic",
        "hyperbolic_volume", "nsamples", "exclude_window"]
    by_default = fields(build(trefoil))
    assert by_default == fields(build(trefoil, "", 0, 0, 0, 0, False, 0.0, 2048, None))
    # The defaults are the ones named: a neighbouring count or any index window changes the record.
    assert by_default != fields(build(trefoil, nsamples=2047))
    assert by_default != fields(build(trefoil, exclude_window=4))


def test_record_is_independent_of_the_block(build, trefoil):
    record = build(trefoil, nsamples=64)
    before = fields(record)
    trefoil.a_x = [5.0, 0.0, 0.0]
    assert fields(record) == before


# --- sample limit ---------------------------------------------------------------------


@pytest.mark.parametrize("builder", ["build_invariants_from_fourier_block", "build_invariants_from_fseries"])
def test_sample_counts_beyond_the_limit_are_refused_before_any_work(native, trefoil, raises_exactly, builder):
    # The fseries builder is given a path that does not exist: the count is
    # checked before the file is read.
    first = trefoil if builder.endswith("block") else "/nonexistent/knot.x.fseries"
    message = f"{builder}: nsamples exceeds the limit of {LIMIT} samples"
    with raises_exactly(ValueError, message):
        getattr(native, builder)(first, nsamples=LIMIT + 1)
    with raises_exactly(ValueError, message):
        getattr(native, builder)(first, nsamples=2**31 - 1)


# --- non-finite coefficients ----------------------------------------------------------
# A NaN coefficient used to reach the tube analysis as NaN points, refused there as "points must have finite
# coordinates." (no argument named), while the descriptors passed its NaN distances over.


@pytest.mark.parametrize("value", [math.nan, math.inf, -math.inf], ids=["nan", "inf", "-inf"])
@pytest.mark.parametrize("field", ["a_x", "b_y", "b_z"])
@pytest.mark.parametrize("call", ["build_invariants_from_fourier_block", "predict_particle_from_fourier_block",
                                  "min_self_distance_exactish"])
def test_non_finite_coefficients_are_refused_naming_the_field(native, trefoil, raises_exactly, call, field, value):
    coefficients = getattr(trefoil, field)
    coefficients[1] = value
    setattr(trefoil, field, coefficients)
    operation = "min_self_distance_exactish" if call == "min_self_distance_exactish" else \
        "build_invariants_from_fourier_block"
    with raises_exactly(ValueError, f"{operation}: block.{field} must have finite coefficients."):
        getattr(native, call)(trefoil, nsamples=64)



def test_ctrl_c_stops_the_descriptors_of_a_dense_block(native, trefoil, interrupted_after):
    # 2e5 samples: the writhe and closest-approach double sums alone take about a minute.
    build = native.build_invariants_from_fourier_block
    assert interrupted_after(lambda: build(trefoil, nsamples=200_000)) < 2.0

# --- the .fseries builder -------------------------------------------------------------


@pytest.fixture
def fseries_text(native):
    return native.get_embedded_knot_files()["4_1"]


@pytest.mark.parametrize(
    "file_name, knot_name, expected",
    [("knot.4_1.fseries", "", "knot.4_1.fseries"), ("knot.4_1.fseries", "4_1", "4_1"),
     ("sub\\knot.4_1.fseries", "", "knot.4_1.fseries")],
    ids=["file-name", "given-name", "backslash-separator"],
)
def test_fseries_names_the_record_after_its_file(native, tmp_path, fseries_text, file_name, knot_name, expected):
    path = tmp_path / file_name
    path.write_text(fseries_text)
    record = native.build_invariants_from_fseries(str(path), knot_name, nsamples=64)
    assert record.name == expected


def test_fseries_equals_the_block_builder_on_its_largest_block(native, tmp_path, fseries_text):
    path = tmp_path / "knot.4_1.fseries"
    path.write_text(fseries_text)
    from_file = native.build_invariants_from_fseries(str(path), "n", 3, 1, 2, -1, True, 2.0, 256, 5)
    block = native.load_embedded_knot_block("4_1")
    assert fields(from_file) == fields(
        native.build_invariants_from_fourier_block(block, "n", 3, 1, 2, -1, True, 2.0, 256, 5))


def test_fseries_with_tied_blocks_uses_the_first(native, tmp_path):
    # Two blocks of two harmonics each: a circle and a larger ellipse.
    path = tmp_path / "tie.fseries"
    path.write_text("% first\n1 0 0 1 0 0\n0 0 0 0 0 0.5\n\n% second\n3 0 0 1 0 0\n0 0 0 0 0 0.5\n")
    first, second = native.parse_fseries_multi(str(path))
    record = fields(native.build_invariants_from_fseries(str(path), nsamples=64))
    build = native.build_invariants_from_fourier_block
    assert record == fields(build(first, "tie.fseries", nsamples=64))
    assert record != fields(build(second, "tie.fseries", nsamples=64))


@pytest.mark.parametrize("content", [None, "", "% only a comment\n"], ids=["missing", "empty", "no-rows"])
def test_fseries_without_a_block_is_an_error(native, tmp_path, raises_exactly, content):
    path = tmp_path / "knot.none.fseries"
    if content is not None:
        path.write_text(content)
    with raises_exactly(RuntimeError, f"build_invariants_from_fseries: no Fourier block in file: {path}"):
        native.build_invariants_from_fseries(str(path))


# --- registration ----------------------------------------------------------------------


def test_registration_places(native):
    names = list(vars(native))
    assert names.index("FourierBlock") < names.index("KnotInvariants") < names.index("IdealABComponent")
    position = names.index("describe_fourier_block")
    assert names[position + 1 : position + 3] == ["build_invariants_from_fourier_block", "build_invariants_from_fseries"]
    assert names.index("build_invariants_from_fseries") < names.index("fourier_knot_eval")


@pytest.mark.parametrize(
    "name, doc",
    [("build_invariants_from_fourier_block",
      "Build KnotInvariants from Fourier coefficients plus optional catalog metadata."),
     ("build_invariants_from_fseries",
      "Load a .fseries file, build KnotInvariants from its largest block, and return the payload.")],
)
def test_doc_strings(native, overloads, name, doc):
    (_, text), = overloads(getattr(native, name))
    assert text == doc


def test_record_has_no_doc_string(native):
    assert native.KnotInvariants.__doc__ is None
