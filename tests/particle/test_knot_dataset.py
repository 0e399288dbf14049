"""Knot states, report rows and the single and dataset evaluations of the mass functional."""

from __future__ import annotations

import pytest

from tolvane import _native

from mass_records import canonical, filled, knot, simple

MSG_CONSTANTS = "Canonical constants must be positive."
ROW_FIELDS = ["name", "k", "b", "g", "vol_h", "L_tot", "gate", "xi", "mass_ratio", "mass_kg"]
DERIVED_FIELDS = ["gate", "gate_factor", "xi", "mass_ratio", "mass_kg", "valid", "note"]


def fields(record, names):
    return {name: getattr(record, name) for name in names}


def state(**invariants):
    return filled(_native.KnotState, inv=knot(**invariants))


# Three knots that differ in every field a row carries.
THREE = [
    dict(name="3_1", crossing_number=3, braid_index=2, seifert_genus=1, ropelength_like=16.4, hyperbolic_volume=0.0),
    dict(name="5_2", crossing_number=5, braid_index=3, seifert_genus=1, ropelength_like=24.7, hyperbolic=True,
         hyperbolic_volume=2.83),
    dict(name="8_1", crossing_number=8, braid_index=5, seifert_genus=1, ropelength_like=37.0, hyperbolic=True,
         hyperbolic_volume=3.43, ropelength=36.0),
]


# --- records ---------------------------------------------------------------------------


def test_default_records():
    assert [n for n in vars(_native.KnotReportRow) if not n.startswith("_")] == ROW_FIELDS
    row = _native.KnotReportRow()
    assert fields(row, ROW_FIELDS) == dict(name="", k=0, b=0, g=0, vol_h=0.0, L_tot=0.0, gate=-1, xi=1.0,
                                           mass_ratio=1.0, mass_kg=0.0)
    assert type(row.gate) is int
    s = _native.KnotState()
    assert [n for n in vars(_native.KnotState) if not n.startswith("_")] == [
        "inv", "contact_score", "hopf_like_score", "energy_score", "derived"]
    assert (s.contact_score, s.hopf_like_score, s.energy_score, s.derived) == (None, None, None, None)
    assert s.inv.ropelength_lower_bound_ok is True


def test_state_inv_refers_into_the_state():
    s = _native.KnotState()
    s.inv.crossing_number = 5
    assert s.inv.crossing_number == 5
    inv = _native.KnotState().inv  # keeps its state alive
    inv.name = "kept"
    assert inv.name == "kept"


def test_state_derived_reads_as_a_copy_that_outlives_the_member():
    s = _native.KnotState()
    s.derived = filled(_native.KnotDerived, note="first", xi=2.0)
    copy = s.derived
    s.derived = None
    assert (copy.note, copy.xi) == ("first", 2.0)
    s.derived = filled(_native.KnotDerived, note="second")
    assert copy.note == "first"
    # Changing the copy changes nothing in the state; assigning the whole record does.
    copy.xi = 7.0
    assert s.derived.xi == 1.0
    s.derived = copy
    assert s.derived.xi == 7.0


@pytest.mark.parametrize("field", ["contact_score", "hopf_like_score", "energy_score"])
def test_state_scores_are_optional(field):
    s = _native.KnotState()
    setattr(s, field, 0.25)
    assert getattr(s, field) == 0.25
    setattr(s, field, None)
    assert getattr(s, field) is None


@pytest.mark.parametrize(
    "optional, expected", [(None, 2.0), (2.03, 2.03)], ids=["plain-volume", "optional-volume"])
def test_row_takes_the_optional_volume_first(optional, expected):
    row = _native.make_knot_report_row(knot(hyperbolic_volume=2.0, hyperbolic_volume_opt=optional),
                                       _native.KnotDerived())
    assert row.vol_h == expected


@pytest.mark.parametrize("optional, expected", [(None, 20.0), (10.0, 10.0)], ids=["plain", "optional"])
def test_row_takes_the_optional_ropelength_first(optional, expected):
    row = _native.make_knot_report_row(K=knot(ropelength_like=20.0, ropelength=optional), D=_native.KnotDerived())
    assert row.L_tot == expected


@pytest.mark.parametrize("gate, value", [("Shielded", 0), ("Exposed", 1), ("Unknown", -1)])
def test_row_copies_the_rest_and_the_gate_as_an_int(gate, value):
    D = filled(_native.KnotDerived, gate=getattr(_native, gate), gate_factor=9.0, xi=3.0, mass_ratio=4.0,
               mass_kg=5.0, valid=True, note="n")
    row = _native.make_knot_report_row(knot(name="x", crossing_number=7, braid_index=3, seifert_genus=2), D)
    assert fields(row, ROW_FIELDS) == dict(name="x", k=7, b=3, g=2, vol_h=0.0, L_tot=0.0, gate=value, xi=3.0,
                                           mass_ratio=4.0, mass_kg=5.0)
    assert type(row.gate) is int


# --- single knots --------------------------------------------------------------------------


@pytest.mark.parametrize("invariants", THREE, ids=[k["name"] for k in THREE])
def test_single_knot_equals_the_functional(invariants):
    K = knot(**invariants)
    expected = _native.MassFunctional().evaluate(K, simple())
    assert fields(_native.evaluate_single_knot(K), DERIVED_FIELDS) == fields(expected, DERIVED_FIELDS)
    # Chosen weights and constants travel through too.
    weights = dict(a_k=0.1, a_L=-0.02, a_vol=0.3)
    cc = filled(_native.CanonicalConstants, r_c=2e-15)
    by_name = _native.evaluate_single_knot(K=K, params=simple_params(**weights), constants=cc)
    assert fields(by_name, DERIVED_FIELDS) == fields(_native.MassFunctional(cc).evaluate(K, simple(**weights)),
                                                     DERIVED_FIELDS)


def simple_params(**weights):
    return filled(_native.SimpleInvariantXiModelParams, **weights)


def canonical_params(**weights):
    return filled(_native.ZUVCanonicalXiModelParams, **weights)


@pytest.mark.parametrize("invariants", THREE, ids=[k["name"] for k in THREE])
def test_single_knot_with_the_canonical_model(invariants):
    # The functional's methods refuse the canonical model; this function takes
    # it. Its mass is the canonical one of that model's gate and Xi.
    K = knot(**invariants)
    weights = dict(alpha_C=0.5, beta_L=0.1, delta_V=1.0, golden_layer=1)
    result = _native.evaluate_single_knot_zuv_canonical(K, canonical_params(**weights))
    model = canonical(**weights)
    mf = _native.MassFunctional()
    clock = _native.ZUVCanonicalConstants.swirl_clock(1093845.63)
    assert result.gate == model.assign_gate(K)
    assert result.xi == model.compute_xi(K)
    assert result.gate_factor == mf.gate_factor(result.gate)
    # 1e-14: a few roundings between this order and the library's.
    assert result.mass_kg == pytest.approx(result.xi * mf.bare_master_mass_scale() * result.gate_factor / clock**2,
                                           rel=1e-14)
    assert _native.evaluate_single_knot_zuv_canonical(K).xi == 0.0  # default weights


@pytest.mark.parametrize("function", ["evaluate_single_knot", "evaluate_single_knot_zuv_canonical"])
def test_single_knot_checks_the_constants(raises_exactly, function):
    with raises_exactly(ValueError, MSG_CONSTANTS):
        getattr(_native, function)(knot(), constants=filled(_native.CanonicalConstants, m_e=0.0))


# --- datasets ---------------------------------------------------------------------------------


@pytest.mark.parametrize("function", ["evaluate_knot_dataset", "evaluate_knot_dataset_zuv_canonical"])
def test_empty_dataset(raises_exactly, function):
    assert getattr(_native, function)([]) == []
    # The constants are checked even when there is nothing to evaluate.
    with raises_exactly(ValueError, MSG_CONSTANTS):
        getattr(_native, function)([], constants=filled(_native.CanonicalConstants, c=0.0))


@pytest.mark.parametrize(
    "function, single, params",
    [("evaluate_knot_dataset", "evaluate_single_knot", simple_params(a_k=0.2, a_L=0.01)),
     ("evaluate_knot_dataset_zuv_canonical", "evaluate_single_knot_zuv_canonical",
      canonical_params(alpha_C=1.0, beta_L=0.5))],
    ids=["simple", "canonical"],
)
def test_dataset_gives_one_row_per_state_in_order(function, single, params):
    states = [state(**k) for k in THREE]
    cc = filled(_native.CanonicalConstants, rho_m=1e-12)
    rows = getattr(_native, function)(dataset=states, params=params, constants=cc)
    assert [r.name for r in rows] == ["3_1", "5_2", "8_1"]
    for row, s in zip(rows, states):
        expected = _native.make_knot_report_row(s.inv, getattr(_native, single)(s.inv, params, cc))
        assert fields(row, ROW_FIELDS) == fields(expected, ROW_FIELDS)
    assert rows[2].L_tot == 36.0  # the optional ropelength of the third knot


def test_dataset_evaluates_afresh_and_leaves_the_states_alone():
    stale = filled(_native.KnotDerived, xi=99.0, mass_kg=1.0, note="stale", valid=True)
    states = [state(**THREE[0]), state(**THREE[1]), state(**THREE[2])]
    states[1].derived = stale
    rows = _native.evaluate_knot_dataset(states)
    assert rows[1].xi == 1.0 and rows[1].mass_kg != 1.0
    assert states[0].derived is None and states[2].derived is None
    assert fields(states[1].derived, DERIVED_FIELDS) == fields(stale, DERIVED_FIELDS)


def test_dataset_of_other_objects_is_refused():
    with pytest.raises(TypeError):
        _native.evaluate_knot_dataset([knot()])
    with pytest.raises(TypeError):
        _native.evaluate_knot_dataset_zuv_canonical([1, 2])


# --- registration ------------------------------------------------------------------------------

GROUP_5_DOCS = {
    "predict_particle_from_fourier_block":
        "Predict particle quantities directly from a Fourier block and optional metadata.",
    "predict_particle_from_fseries": "Predict particle quantities from a .fseries file using its largest Fourier block.",
    "make_knot_report_row": "Create a compact report row from invariants and derived quantities.",
    "evaluate_single_knot": "Evaluate one knot using SimpleInvariantXiModel and canonical constants.",
    "evaluate_single_knot_zuv_canonical": "Evaluate one knot using ZUVCanonicalXiModel and canonical constants.",
    "evaluate_knot_dataset": "Evaluate a dataset of KnotState entries into report rows.",
    "evaluate_knot_dataset_zuv_canonical": "Evaluate a dataset of KnotState entries using ZUVCanonicalXiModel.",
}


def test_group_5_order_doc_strings_and_arguments(overloads, parameters):
    names = list(vars(_native))
    start = names.index("build_invariants_from_fseries") + 1
    assert names[start : start + 8] == [*GROUP_5_DOCS, "fourier_knot_eval"]
    for name, doc in GROUP_5_DOCS.items():
        (_, text), = overloads(getattr(_native, name))
        assert text == doc, name
    catalogue = ["knot_name=''", "crossing_number=0", "braid_index=0", "seifert_genus=0", "chirality=0",
                 "hyperbolic=False", "hyperbolic_volume=0.0", "nsamples=2048", "exclude_window=None"]
    assert [p.split("=")[0] for p in parameters(_native.predict_particle_from_fourier_block)] == [
        "block", "params", *[c.split("=")[0] for c in catalogue]]
    assert parameters(_native.predict_particle_from_fseries)[2:] == catalogue
    assert parameters(_native.make_knot_report_row) == ["K", "D"]
    assert [p.split("=")[0] for p in parameters(_native.evaluate_knot_dataset)] == ["dataset", "params", "constants"]


def test_group_2_order():
    names = list(vars(_native))
    start = names.index("MassFunctional") + 1
    assert names[start : start + 6] == ["KnotState", "KnotReportRow", "KnotPrediction", "KnotParticleModelParams",
                                        "KnotParticleModel", "IdealABComponent"]
    for name in names[start : start + 5]:
        assert getattr(_native, name).__doc__ is None, name
