"""Python surface of the knot curve API registered by bind_knot: names, order, doc strings, defaults."""

from __future__ import annotations

import numpy as np
import pytest

from tolvane import _native

DOCS = {
    "parse_fseries_multi": "Parse a .fseries file into Fourier blocks.",
    "parse_ideal_txt_multi": "Parse an ideal.txt-style file into IdealABBlock entries.",
    "parse_ideal_txt_from_string": "Parse ideal.txt-style content string into IdealABBlock entries.",
    "parse_ideal_dovrel_from_string": "Parse Dovrel ideal*.txt content (AB, HT, TL) into IdealABBlock entries.",
    "index_of_ideal_id": "Return index of IdealABBlock with given id, or -1 if not found.",
    "index_of_largest_block": "Return index of block with most harmonics.",
    "evaluate_fourier_block": "Evaluate r(s) for the given Fourier block.",
    "evaluate_with_derivatives": "Evaluate Fourier block and its first three derivatives at parameter s.",
    "curvature_exact": "Compute exact curvature from Fourier coefficients at sample parameters.",
    "length_exact": "Compute exact length of Fourier curve by sampling.",
    "bending_energy_exact": "Compute bending energy integral of Fourier curve.",
    "mode_energies": "Compute per-mode energy from Fourier coefficients.",
    "min_self_distance_sampled": "Compute minimum self-distance of a closed polygonal curve.",
    "min_self_distance_exactish": "Estimate minimum self-distance of Fourier curve via sampling.",
    "describe_fourier_block": "Compute geometric descriptors (length, bending energy, self-distance, writhe, mode "
    "energies) for a Fourier block.",
    "fourier_knot_eval": "NumPy-friendly Fourier evaluation returning (x,y,z)",
    "compute_curvature": "Compute discrete curvature from points.",
    "parse_embedded_ideal_txt": "Parse embedded ideal*.txt resource into AB blocks.",
    "parse_embedded_ideal_ab_by_id": "Parse a single AB block by Id from an embedded ideal*.txt resource.",
    "parse_ideal_ab_by_id_from_string": "Parse a single AB block by Id from ideal.txt-style content string.",
    "format_ideal_ab_header": 'Format AB metadata as: AB Id="..." Conway="..." L="..." D="..." n="..."',
    "get_embedded_knot_files": "Return embedded .fseries resources as {knot_id: file_content}.",
    "parse_fseries_from_string": "Parse .fseries content string into Fourier blocks.",
    "load_embedded_knot_block": "Load embedded knot by id and return its largest Fourier block.",
    "evaluate_ideal_component": "Evaluate a single ideal AB component (includes I=0 offset).",
    "evaluate_ideal_ab_components": "Evaluate all components of an ideal AB block.",
    "load_all_knots": "Load all knots from a list of .fseries file paths.",
}

# Registration order of the names above and of the classes among them.
ORDER = [
    "FourierBlock", "IdealABComponent", "IdealABBlock", "fourier_knot",
    "parse_fseries_multi", "parse_ideal_txt_multi", "parse_ideal_txt_from_string", "parse_ideal_dovrel_from_string",
    "index_of_ideal_id", "index_of_largest_block", "evaluate_fourier_block", "evaluate_with_derivatives",
    "curvature_exact", "length_exact", "bending_energy_exact", "mode_energies", "min_self_distance_sampled",
    "min_self_distance_exactish", "GeometricDescriptors", "describe_fourier_block", "fourier_knot_eval",
    "compute_curvature", "parse_embedded_ideal_txt", "parse_embedded_ideal_ab_by_id",
    "parse_ideal_ab_by_id_from_string", "format_ideal_ab_header", "get_embedded_knot_files",
    "parse_fseries_from_string", "load_embedded_knot_block", "evaluate_ideal_component",
    "evaluate_ideal_ab_components", "LoadedKnot", "load_all_knots",
]


@pytest.mark.parametrize("name", sorted(DOCS))
def test_doc_string(name):
    # pybind11 renders "signature\n\ndoc\n".
    assert getattr(_native, name).__doc__.split("\n")[2] == DOCS[name]


def test_registration_order():
    names = [n for n in vars(_native) if n in ORDER]
    assert names == ORDER


def _key(value):
    """A comparable form of a result: records by their fields, arrays and lists by their elements."""
    if isinstance(value, np.ndarray):
        return value.tolist()
    if isinstance(value, (list, tuple)):
        return [_key(v) for v in value]
    for fields in (
        ("header", "a_x", "b_x", "a_y", "b_y", "a_z", "b_z"),
        ("id", "conway", "L", "D", "n", "source_tag"),
        ("L", "bending_energy", "min_self_distance", "writhe", "mode_energy"),
        ("name", "points", "curvature"),
    ):
        if all(hasattr(value, f) for f in fields):
            return [getattr(value, f) for f in fields]
    return value


def _same(a, b):
    return _key(a) == _key(b)


@pytest.fixture
def circle(native):
    return native.load_embedded_knot_block("1_1")


def test_keyword_names_and_defaults(native, circle, tmp_path, square):
    path = tmp_path / "knot.c.fseries"
    path.write_text("1 0 0 1 0 0\n")
    ideal = '<AB Id="k" L="2">' + '<Coeff I="1" A="1,0,0" B="0,1,0"/>' + "</AB>"
    (ab,) = native.parse_ideal_txt_from_string(ideal)
    ideal_id = native.parse_embedded_ideal_txt()[0].id
    s = [0.0, 1.0]
    cases = [
        ("curvature_exact", dict(block=circle, s=s), (circle, s, 1e-12)),
        ("length_exact", dict(block=circle), (circle, 4096)),
        ("bending_energy_exact", dict(block=circle), (circle, 4096, 1e-12)),
        ("min_self_distance_sampled", dict(points=square), (square, 4)),
        ("min_self_distance_exactish", dict(block=circle), (circle, 2048, 4)),
        ("describe_fourier_block", dict(block=circle), (circle, 2048, 4)),
        ("evaluate_fourier_block", dict(block=circle, s=s), (circle, s)),
        ("evaluate_with_derivatives", dict(block=circle, s=0.5), (circle, 0.5)),
        ("mode_energies", dict(block=circle), (circle,)),
        ("compute_curvature", dict(points=np.array(square)), (np.array(square), 1e-8)),
        ("load_all_knots", dict(paths=[str(path)]), ([str(path)], 1000)),
        ("parse_fseries_multi", dict(path=str(path)), (str(path),)),
        ("parse_fseries_from_string", dict(content="1 0 0 1 0 0"), ("1 0 0 1 0 0",)),
        ("index_of_largest_block", dict(blocks=[circle]), ([circle],)),
        ("load_embedded_knot_block", dict(knot_id="1_1"), ("1_1",)),
        ("parse_ideal_txt_from_string", dict(content=ideal), (ideal,)),
        ("parse_ideal_dovrel_from_string", dict(content=ideal), (ideal,)),
        ("index_of_ideal_id", dict(blocks=[ab], id="k"), ([ab], "k")),
        ("parse_ideal_ab_by_id_from_string", dict(content=ideal, ab_id="k"), (ideal, "k")),
        ("format_ideal_ab_header", dict(ab=ab), (ab,)),
        ("evaluate_ideal_component", dict(component=ab.components[0], s=s), (ab.components[0], s)),
        ("parse_embedded_ideal_txt", dict(), ("ideal.txt",)),
        ("parse_embedded_ideal_ab_by_id", dict(ab_id=ideal_id), (ideal_id, "ideal.txt")),
    ]
    for name, kwargs, args in cases:
        fn = getattr(native, name)
        assert _same(fn(**kwargs), fn(*args)), name
    (by_keyword,) = native.evaluate_ideal_ab_components(ab=ab, s=s)
    np.testing.assert_array_equal(by_keyword, native.evaluate_ideal_component(ab.components[0], s))
    coefficients = {k: [1.0] for k in ("a_x", "b_x", "a_y", "b_y", "a_z", "b_z")}
    x, _, _ = native.fourier_knot_eval(**coefficients, s=np.array(s))
    assert list(x) == [p[0] for p in native.evaluate_fourier_block(native.parse_fseries_from_string("1 1 1 1 1 1")[0], s)]
    with pytest.raises(RuntimeError):
        native.parse_ideal_txt_multi(path=str(tmp_path / "missing"))


def test_classes_have_no_doc_strings():
    for name in ("FourierBlock", "IdealABComponent", "IdealABBlock", "fourier_knot", "GeometricDescriptors", "LoadedKnot"):
        assert getattr(_native, name).__doc__ is None


# Everything bind_knot registers, in its nine groups; the members of SectorGate follow the enumeration as module
# attributes.
BIND_KNOT = [
    # 1
    "FourierBlock", "SectorGate", "Shielded", "Exposed", "Unknown", "KnotInvariants",
    # 2
    "CanonicalConstants", "KnotDerived", "SimpleInvariantXiModelParams", "SimpleInvariantXiModel",
    "ZUVCanonicalXiModelParams", "ZUVCanonicalXiModel", "MassFunctional", "KnotState", "KnotReportRow",
    "KnotPrediction", "KnotParticleModelParams", "KnotParticleModel",
    # 3
    "IdealABComponent", "IdealABBlock", "fourier_knot",
    # 4
    "parse_fseries_multi", "parse_ideal_txt_multi", "parse_ideal_txt_from_string", "parse_ideal_dovrel_from_string",
    "index_of_ideal_id", "index_of_largest_block", "evaluate_fourier_block", "evaluate_with_derivatives",
    "curvature_exact", "length_exact", "bending_energy_exact", "mode_energies", "min_self_distance_sampled",
    "min_self_distance_exactish", "GeometricDescriptors", "describe_fourier_block",
    "build_invariants_from_fourier_block", "build_invariants_from_fseries",
    # 5
    "predict_particle_from_fourier_block", "predict_particle_from_fseries", "make_knot_report_row",
    "evaluate_single_knot", "evaluate_single_knot_zuv_canonical", "evaluate_knot_dataset",
    "evaluate_knot_dataset_zuv_canonical",
    # 6
    "fourier_knot_eval",
    # 7
    "FourierResult", "compute_writhe", "compute_linking_number", "compute_twist", "compute_centerline_helicity",
    "detect_reconnection_candidates", "evaluate_fourier_series", "writhe_gauss_curve", "estimate_crossing_number",
    "pd_from_curve", "compute_biot_savart_velocity_grid", "compute_vorticity_grid", "extract_interior_field",
    "compute_helicity_invariants", "compute_helicity_from_fourier_block",
    # 8
    "compute_curvature", "find_ideal_ab_block_by_id", "find_ideal_block_by_id", "get_embedded_ideal_files",
    "load_embedded_ideal_text", "parse_embedded_ideal_txt", "parse_embedded_ideal_ab_by_id",
    "parse_ideal_ab_by_id_from_string", "format_ideal_ab_header", "get_embedded_knot_files",
    "parse_fseries_from_string", "load_embedded_knot_block", "evaluate_ideal_component", "evaluate_ideal_ab_components",
    "LoadedKnot", "load_all_knots",
    # 9
    "VortexKnotSystem",
]


def test_bind_knot_registers_its_groups_in_order_and_nothing_between():
    names = list(vars(_native))
    start = names.index("FourierBlock")
    assert names[start : start + len(BIND_KNOT)] == BIND_KNOT
    # Sharing no name with another registration, no function is an overload set.
    functions = [n for n in BIND_KNOT if not isinstance(getattr(_native, n), (type, _native.SectorGate))]
    assert len(functions) == 54
    assert [n for n in functions if "\nOverloaded function.\n" in getattr(_native, n).__doc__] == []


@pytest.mark.parametrize(
    ("method", "doc"),
    [("get_points_array", "Get points as NumPy array (N,3)"), ("get_curvature_array", "Get curvature as NumPy array (N,)")],
)
def test_loaded_knot_method_doc_strings(overloads, method, doc):
    ((_, text),) = overloads(getattr(_native.LoadedKnot, method))
    assert text == doc
