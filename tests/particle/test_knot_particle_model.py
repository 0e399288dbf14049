"""The knot particle model and the knot-to-particle road from compiled-in knots."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

from mass_records import filled, knot

M_E = 9.1093837015e-31
R_C = 1.40897017e-15
PI = 3.141592653589793
LAMBDA_C = _native.ZUVCanonicalConstants.full_compton_wavelength(1.054571817e-34, M_E, 299792458.0)
NOTES = {
    "Exposed": "exposed-sector estimate",
    "Shielded": "shielded-sector estimate",
    "Unknown": "unknown-sector estimate (insufficient geometric separation)",
}
PREDICTION_FIELDS = ["gate", "gate_factor", "xi", "mass_ratio", "mass_kg", "note"]
WEIGHTS = ["a_k", "a_b", "a_g", "a_vol", "a_L", "a_wr", "a_sep"]


def params(**weights):
    return filled(_native.KnotParticleModelParams, **weights)


def model(**weights):
    return _native.KnotParticleModel(params(**weights))


def fields(record):
    return {name: getattr(record, name) for name in PREDICTION_FIELDS}


# --- an independent transcription of the model ------------------------------------------


def expected_gate(K):
    d = K.min_self_distance
    if d <= 0:
        return "Unknown"
    if K.crossing_number > 7 or K.bending_energy > 20 or d < 0.2:
        return "Exposed"
    return "Unknown" if math.isnan(K.bending_energy) else "Shielded"


def expected_xi(K, p):
    d = K.min_self_distance
    separation = d if math.isnan(d) else 1 / max(1e-9, d)
    s = (p.a_k * K.crossing_number + p.a_b * K.braid_index + p.a_g * K.seifert_genus + p.a_vol * K.hyperbolic_volume
         + p.a_L * K.ropelength_like + p.a_wr * K.writhe + p.a_sep * separation)
    if math.isnan(s):
        return math.nan
    try:
        xi = math.exp(s)
    except OverflowError:
        xi = math.inf
    return min(max(xi, 1e-12), 1e12)


def check_prediction(prediction, K, p):
    gate = expected_gate(K)
    gate_factor = (LAMBDA_C / (PI * R_C)) ** (1 if gate == "Exposed" else 0)
    xi = expected_xi(K, p)
    assert prediction.gate == getattr(_native.SectorGate, gate)
    assert prediction.gate_factor == gate_factor
    assert prediction.xi == pytest.approx(xi, rel=1e-15)
    assert prediction.mass_ratio == prediction.xi * gate_factor
    assert prediction.mass_kg == prediction.mass_ratio * M_E
    assert prediction.note == NOTES[gate]


# --- the gate rules and their limits at the default weights -----------------------------


SHIELDED = dict(crossing_number=3, bending_energy=15.0, min_self_distance=0.5)


@pytest.mark.parametrize(
    "changes, gate",
    [({}, "Shielded"), (dict(crossing_number=8), "Exposed"), (dict(crossing_number=7), "Shielded"),
     (dict(bending_energy=20.5), "Exposed"), (dict(bending_energy=20.0), "Shielded"),
     (dict(min_self_distance=0.1), "Exposed"), (dict(min_self_distance=0.2), "Shielded"),
     (dict(min_self_distance=0.0), "Unknown"), (dict(min_self_distance=-1.0), "Unknown"),
     (dict(min_self_distance=0.0, crossing_number=9), "Unknown"),
     (dict(min_self_distance=math.nan), "Shielded"), (dict(min_self_distance=math.nan, crossing_number=8), "Exposed"),
     # A NaN bending energy decides nothing: the gate is undecided unless another test exposes the knot.
     (dict(bending_energy=math.nan), "Unknown"), (dict(bending_energy=math.nan, crossing_number=8), "Exposed"),
     (dict(bending_energy=math.nan, min_self_distance=0.1), "Exposed")],
    ids=["shielded", "eight-crossings", "seven-crossings", "bent", "bending-at-20", "close", "separation-at-0.2",
         "no-separation", "negative-separation", "unknown-beats-crossings", "nan-separation", "nan-separation-8",
         "nan-bending", "nan-bending-8", "nan-bending-close"],
)
def test_gate_rules_with_default_weights(changes, gate):
    K = knot(**{**SHIELDED, **changes})
    prediction = _native.KnotParticleModel().predict(K)
    assert prediction.gate == getattr(_native.SectorGate, gate)
    assert prediction.note == NOTES[gate]
    # A NaN separation enters Xi even at weight 0 (0 * NaN), as every other field does.
    if math.isnan(K.min_self_distance):
        assert math.isnan(prediction.xi) and math.isnan(prediction.mass_kg)
        return
    assert prediction.xi == 1.0
    if gate == "Exposed":
        assert prediction.gate_factor == LAMBDA_C / (PI * R_C) == pytest.approx(548.144, abs=1e-3)
    else:
        assert prediction.gate_factor == 1.0
    assert prediction.mass_kg == prediction.gate_factor * M_E


def test_shielded_knot_weighs_one_electron_mass():
    prediction = _native.KnotParticleModel().predict(knot(**SHIELDED))
    assert fields(prediction) == dict(gate=_native.Shielded, gate_factor=1.0, xi=1.0, mass_ratio=1.0,
                                      mass_kg=9.1093837015e-31, note=NOTES["Shielded"])


@pytest.mark.parametrize(
    "weights, changes, xi",
    [(dict(a_sep=1.0), dict(min_self_distance=0.0), 1e12),   # 1/1e-9 = 1e9: exp overflows, clamped
     (dict(a_k=-100.0), {}, 1e-12),                           # exp(-300) clamped up
     (dict(a_k=1000.0), {}, 1e12)],
    ids=["separation-overflow", "underflow", "crossing-overflow"],
)
def test_xi_is_clamped(weights, changes, xi):
    assert model(**weights).compute_xi(knot(**{**SHIELDED, **changes})) == xi


@pytest.mark.parametrize("separation", [0.0, 1e-12, -1.0], ids=["zero", "tiny", "negative"])
def test_separation_term_is_floored_at_1e_minus_9(separation):
    # a_sep 1e-8 over the floor 1e-9 gives the exponent 10, below the clamp.
    xi = model(a_sep=1e-8).compute_xi(knot(**{**SHIELDED, "min_self_distance": separation}))
    assert xi == pytest.approx(math.exp(10.0), rel=1e-14)


@pytest.mark.parametrize("a_sep", [1e-8, 0.0])
def test_a_nan_separation_gives_a_nan_xi_through_the_clamp(a_sep):
    # Once floored as the closest separation (1e-9); now carried, at any weight, past the clamp to [1e-12, 1e12].
    assert math.isnan(model(a_sep=a_sep).compute_xi(knot(**{**SHIELDED, "min_self_distance": math.nan})))


def test_only_the_plain_ropelength_and_volume_enter():
    K = knot(**SHIELDED, ropelength_like=20.0, hyperbolic_volume=2.0)
    m = model(a_L=0.1, a_vol=0.5)
    before = fields(m.predict(K))
    K.ropelength, K.hyperbolic_volume_opt = 10.0, 3.0
    assert fields(m.predict(K)) == before
    assert before["xi"] == pytest.approx(math.exp(0.1 * 20.0 + 0.5 * 2.0), rel=1e-15)


@pytest.mark.parametrize("weight", WEIGHTS)
def test_each_weight_multiplies_its_own_invariant(weight):
    K = knot(crossing_number=5, braid_index=3, seifert_genus=2, hyperbolic_volume=2.83, ropelength_like=24.7,
             writhe=-1.5, min_self_distance=0.4, bending_energy=12.0)
    p = params(**{weight: 0.05})
    check_prediction(_native.KnotParticleModel(p).predict(K), K, p)


@pytest.mark.parametrize(
    "invariants",
    [dict(crossing_number=5, braid_index=3, seifert_genus=2, hyperbolic_volume=2.83, ropelength_like=24.7,
          writhe=-1.5, min_self_distance=0.4, bending_energy=12.0),
     dict(crossing_number=8, braid_index=3, seifert_genus=1, hyperbolic_volume=3.43, ropelength_like=37.0,
          writhe=4.0, min_self_distance=0.05, bending_energy=30.0),
     dict(crossing_number=4, min_self_distance=0.0, writhe=0.1)],
    ids=["shielded", "exposed", "unknown"],
)
def test_prediction_matches_the_transcription_with_all_weights(invariants):
    p = params(a_k=0.1, a_b=-0.2, a_g=0.3, a_vol=0.4, a_L=-0.05, a_wr=0.7, a_sep=0.01)
    K = knot(**invariants)
    m = _native.KnotParticleModel(params=p)
    check_prediction(m.predict(K=K), K, p)
    assert m.compute_xi(K=K) == m.predict(K).xi
    assert m.assign_gate(K=K) == m.predict(K).gate


def test_model_keeps_a_copy_of_its_parameters():
    p = params(a_k=0.5)
    m = _native.KnotParticleModel(p)
    p.a_k = 5.0
    assert m.compute_xi(knot(**SHIELDED)) == pytest.approx(math.exp(1.5), rel=1e-15)


def test_default_records():
    assert [n for n in vars(_native.KnotParticleModelParams) if not n.startswith("_")] == WEIGHTS
    assert all(getattr(_native.KnotParticleModelParams(), w) == 0.0 for w in WEIGHTS)
    assert [n for n in vars(_native.KnotPrediction) if not n.startswith("_")] == PREDICTION_FIELDS
    assert fields(_native.KnotPrediction()) == dict(gate=_native.Unknown, gate_factor=1.0, xi=1.0, mass_ratio=1.0,
                                                    mass_kg=0.0, note="")


# --- the road on the project's data -----------------------------------------------------------
#
# The curves will be replaced by tightened ones, so no gate or mass is fixed per
# knot: the prediction is checked against the rule applied to the record the
# builder returns.

ROAD_PARAMS = dict(a_k=0.05, a_L=0.001, a_wr=0.1, a_sep=0.01)


@pytest.mark.parametrize(
    "knot_id, metadata",
    [("3_1", dict(crossing_number=3, braid_index=2, seifert_genus=1, chirality=1)),
     ("4_1", dict(crossing_number=4, braid_index=3, seifert_genus=1, hyperbolic=True, hyperbolic_volume=2.0299)),
     ("5_2", dict(crossing_number=5, braid_index=3, seifert_genus=1, chirality=-1, hyperbolic=True,
                  hyperbolic_volume=2.8281))],
)
def test_road_from_compiled_in_knots(native, tmp_path, knot_id, metadata):
    block = native.load_embedded_knot_block(knot_id)
    p = params(**ROAD_PARAMS)
    sampling = dict(nsamples=512, exclude_window=3)
    K = native.build_invariants_from_fourier_block(block, knot_name=knot_id, **metadata, **sampling)
    predicted = native.predict_particle_from_fourier_block(block=block, params=p, knot_name=knot_id, **metadata,
                                                           **sampling)
    assert fields(predicted) == fields(native.KnotParticleModel(p).predict(K))
    check_prediction(predicted, K, p)

    path = tmp_path / f"knot.{knot_id}.fseries"
    path.write_text(native.get_embedded_knot_files()[knot_id])
    from_file = native.predict_particle_from_fseries(str(path), p, knot_id, **metadata, **sampling)
    assert fields(from_file) == fields(predicted)


@pytest.mark.parametrize("knot_id", ["3_1", "4_1"])
def test_default_prediction_is_stable_under_refined_sampling(native, knot_id):
    # The road's weights on the ropelength and the separation make the mass
    # follow both; with an index window they moved with the sample count (the
    # trefoil's gate turned exposed between 256 and 512 samples and its mass
    # moved 500-fold). Pairs left out by arclength measure the curve itself.
    block = native.load_embedded_knot_block(knot_id)
    p = params(**ROAD_PARAMS)
    reference = native.predict_particle_from_fourier_block(block, p, crossing_number=3, nsamples=8192)
    for n in (512, 1024, 4096):
        predicted = native.predict_particle_from_fourier_block(block, p, crossing_number=3, nsamples=n)
        assert predicted.gate == reference.gate == native.SectorGate.Shielded, n
        assert predicted.mass_kg == pytest.approx(reference.mass_kg, rel=0.02), n


def test_predictors_default_to_zero_weights_and_the_builder_defaults(native, trefoil):
    by_default = fields(native.predict_particle_from_fourier_block(trefoil))
    K = native.build_invariants_from_fourier_block(trefoil)
    assert by_default == fields(native.KnotParticleModel().predict(K))
    assert by_default["xi"] == 1.0


def test_predictors_pass_builder_errors_through(native, tmp_path, trefoil, raises_exactly):
    missing = tmp_path / "missing.fseries"
    with raises_exactly(RuntimeError, f"build_invariants_from_fseries: no Fourier block in file: {missing}"):
        native.predict_particle_from_fseries(str(missing))
    with raises_exactly(ValueError, "build_invariants_from_fourier_block: nsamples exceeds the limit of 16777216 "
                                    "samples"):
        native.predict_particle_from_fourier_block(trefoil, nsamples=2**24 + 1)


def test_model_surface(static_surface):
    assert static_surface(_native.KnotParticleModel) == [
        ("assign_gate", ["self", "K"]), ("compute_xi", ["self", "K"]), ("predict", ["self", "K"])]
    for method in ("assign_gate", "compute_xi", "predict"):
        assert "\n\n" not in getattr(_native.KnotParticleModel, method).__doc__.strip()
