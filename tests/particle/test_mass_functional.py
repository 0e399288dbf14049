"""The canonical constants record, the sector gate and the mass functional."""

from __future__ import annotations

import math
from fractions import Fraction

import pytest

from tolvane import _native

from mass_records import filled, knot, simple

K = _native.ZUVCanonicalConstants
ME = _native.ZUVMasterEquation
PI = 3.141592653589793
# 40 digits of pi, for a Compton wavelength rounded once from exact arithmetic.
PI_40 = Fraction("3.141592653589793238462643383279502884197")
MSG_CONSTANTS = "Canonical constants must be positive."
MSG_HORN = "rho_horn must be non-negative; r_c and lambda_c must be positive."
NOTE_CANON = "Canon v0.8.1 mass computed from rho_m*r_c^3 * gate * Xi * S_t^-2."
NOTE_LEGACY = "Legacy electron-normalized shortcut: M/m_e = gate * Xi."
CONSTANT_FIELDS = ["r_c", "lambda_c", "m_e", "rho_f", "v_swirl", "c", "rho_m", "rho_horn"]
DERIVED_FIELDS = ["gate", "gate_factor", "xi", "mass_ratio", "mass_kg", "valid", "note"]


def constants(**fields):
    return filled(_native.CanonicalConstants, **fields)


def derived(record):
    return {name: getattr(record, name) for name in DERIVED_FIELDS}


# --- SectorGate ----------------------------------------------------------------------


def test_sector_gate_members_values_and_module_attributes():
    gate = _native.SectorGate
    assert {name: int(member) for name, member in gate.__members__.items()} == {
        "Shielded": 0, "Exposed": 1, "Unknown": -1}
    for name in ("Shielded", "Exposed", "Unknown"):
        assert getattr(_native, name) is getattr(gate, name)


def test_sector_gate_is_not_arithmetic():
    with pytest.raises(TypeError):
        _native.Exposed + 1  # noqa: B018


# --- CanonicalConstants ----------------------------------------------------------------


def test_default_constants_bit_for_bit():
    cc = _native.CanonicalConstants()
    assert [n for n in vars(_native.CanonicalConstants) if not n.startswith("_")] == CONSTANT_FIELDS
    hbar, m_e, c = Fraction("1.054571817e-34"), Fraction("9.1093837015e-31"), Fraction(299792458)
    assert cc.lambda_c == 2.4263102371964454e-12 == float(2 * PI_40 * hbar / (m_e * c))
    assert (cc.r_c, cc.m_e, cc.rho_f, cc.v_swirl, cc.c) == (1.40897017e-15, 9.1093837015e-31, 7e-07, 1093845.63,
                                                          299792458.0)
    assert cc.rho_m == 4.659493505040081e-12
    assert cc.rho_m == pytest.approx(0.5 * 7e-07 * 1093845.63**2 / 299792458.0**2, rel=1e-15)
    assert cc.rho_horn == K.horn_envelope_density(cc.m_e, cc.c, cc.v_swirl, cc.r_c)


def test_constant_fields_are_independent():
    cc = _native.CanonicalConstants()
    before = {name: getattr(cc, name) for name in CONSTANT_FIELDS}
    cc.r_c, cc.m_e, cc.rho_f = 1.0, 2.0, 3.0
    after = {name: getattr(cc, name) for name in CONSTANT_FIELDS}
    assert {n: after[n] for n in ("lambda_c", "rho_m", "rho_horn")} == {
        n: before[n] for n in ("lambda_c", "rho_m", "rho_horn")}


# --- construction ----------------------------------------------------------------------


@pytest.mark.parametrize("field", ["r_c", "lambda_c", "m_e", "c", "rho_m"])
@pytest.mark.parametrize("value", [0.0, -0.0, -1.0])
def test_checked_constants_must_be_positive(raises_exactly, field, value):
    with raises_exactly(ValueError, MSG_CONSTANTS):
        _native.MassFunctional(constants(**{field: value}))


@pytest.mark.parametrize("fields", [dict(rho_f=0.0), dict(rho_f=-1.0), dict(v_swirl=0.0), dict(rho_horn=-1.0),
                                    dict(r_c=math.nan), dict(rho_m=math.nan)],
                         ids=["rho_f-zero", "rho_f-negative", "v_swirl-zero", "rho_horn-negative", "nan-r_c",
                              "nan-rho_m"])
def test_unchecked_constants_and_nan_are_accepted(fields):
    _native.MassFunctional(constants(**fields))


# --- closed formulas ---------------------------------------------------------------------


def test_gate_factor():
    cc = _native.CanonicalConstants()
    mf = _native.MassFunctional(cc)
    assert mf.gate_factor(_native.Exposed) == cc.lambda_c / (cc.r_c * PI)
    assert mf.gate_factor(G=_native.Exposed) == pytest.approx(548.144, abs=1e-3)
    assert mf.gate_factor(_native.Shielded) == mf.gate_factor(_native.Unknown) == 1.0


def test_baseline_masses():
    cc = constants(rho_horn=2.5e18)
    mf = _native.MassFunctional(constants=cc)
    # 2 pi^3 rho_m r_c^5 L / lambda_c^2, written the other way round.
    assert mf.baseline_mass_from_ropelength(16.4) == pytest.approx(
        2 * math.pi**3 * cc.rho_m * cc.r_c**5 * 16.4 / cc.lambda_c**2, rel=1e-14)
    assert mf.baseline_mass_from_ropelength(0.0) == 0.0
    assert mf.baseline_mass_from_ropelength(L_tot=3.0) == pytest.approx(3 * mf.baseline_mass_from_ropelength(1.0),
                                                                        rel=1e-15)
    for L in (0.0, 1.0, 16.4):
        assert mf.baseline_mass_from_horn_ropelength(L_tot=L) == ME.geometric_horn_baseline_mass(
            cc.rho_horn, cc.r_c, cc.lambda_c, L)
    assert mf.baseline_mass_from_horn_ropelength(1.0) != mf.baseline_mass_from_ropelength(1.0)
    assert mf.bare_master_mass_scale() == pytest.approx(cc.rho_m * cc.r_c**3, rel=1e-15)


def test_horn_baseline_refuses_a_negative_horn_density_as_the_master_equation_does(raises_exactly):
    mf = _native.MassFunctional(constants(rho_horn=-1.0))
    with raises_exactly(ValueError, MSG_HORN):
        mf.baseline_mass_from_horn_ropelength(1.0)


# --- evaluate -------------------------------------------------------------------------------


def canonical_mass(xi, gate_factor, cc=None):
    """xi (rho_m r_c^3 gate_factor) / S_t^2 with S_t from the library's swirl clock."""
    cc = cc or _native.CanonicalConstants()
    clock = K.swirl_clock(cc.v_swirl, cc.c)
    return xi * (cc.rho_m * cc.r_c**3 * gate_factor) / clock**2


def test_evaluate_exposed_knot():
    cc = _native.CanonicalConstants()
    mf = _native.MassFunctional(cc)
    K_ = knot(crossing_number=5, ropelength_like=20.0)
    result = mf.evaluate(K_, simple(a_L=0.1))
    assert result.gate == _native.Exposed
    assert result.xi == pytest.approx(math.e**2, rel=1e-15)
    assert result.gate_factor == mf.gate_factor(_native.Exposed)
    # 1e-14: a few roundings between this order and the library's.
    assert result.mass_kg == pytest.approx(canonical_mass(result.xi, result.gate_factor), rel=1e-14)
    assert result.mass_ratio == result.mass_kg / cc.m_e
    assert result.valid is True
    assert result.note == NOTE_CANON
    K_.ropelength = 10.0
    assert mf.evaluate(K=K_, model=simple(a_L=0.1)).xi == pytest.approx(math.e, rel=1e-15)


@pytest.mark.parametrize("crossings, weights", [(3, {}), (5, {"a_L": 0.1}), (7, {"a_k": -0.3, "a_chi": 2.0})],
                         ids=["shielded", "exposed", "weighted"])
def test_canonical_mass_forms_its_bracket_first_to_the_bit(crossings, weights):
    # mass_kg = xi · (rho_m r_c³ · gate_factor) · (1/S_t²), the bracket and the inverse clock formed first;
    # xi·bare·gate/S_t² differs in the last bit for the first two cases.
    cc = _native.CanonicalConstants()
    mf = _native.MassFunctional(cc)
    result = mf.evaluate(knot(crossing_number=crossings, ropelength_like=20.0, chirality=1), simple(**weights))
    clock = K.swirl_clock(cc.v_swirl, cc.c)
    assert result.mass_kg == result.xi * (mf.bare_master_mass_scale() * result.gate_factor) * (1.0 / (clock * clock))


def test_swirl_clock_raises_the_mass_slightly():
    # 1/S_t^2 = 1/(1 - x), x = (v/c)^2 ~ 1.33e-5: the mass exceeds the bare
    # scale by x/(1 - x). rel 1e-9: subtracting 1 leaves ~1e-16/1.3e-5 of noise.
    mf = _native.MassFunctional()
    mass = mf.evaluate(knot(crossing_number=3), simple()).mass_kg
    bare = mf.bare_master_mass_scale()
    x = (1093845.63 / 299792458.0) ** 2
    assert mass / bare - 1 == pytest.approx(x / (1 - x), rel=1e-9)


def test_exposed_and_shielded_masses_differ_by_the_gate_factor():
    mf = _native.MassFunctional()
    model = simple(a_L=0.1)
    exposed = mf.evaluate(knot(crossing_number=5, ropelength_like=20.0), model)
    shielded = mf.evaluate(knot(crossing_number=4, ropelength_like=20.0), model)
    assert shielded.gate == _native.Shielded and shielded.gate_factor == 1.0
    assert exposed.mass_kg / shielded.mass_kg == pytest.approx(exposed.gate_factor, rel=1e-15)
    assert exposed.mass_ratio / shielded.mass_ratio == pytest.approx(exposed.gate_factor, rel=1e-15)


@pytest.mark.parametrize("crossings", [3, 5])
def test_electron_normalized_shortcut(crossings):
    cc = _native.CanonicalConstants()
    mf = _native.MassFunctional(cc)
    result = mf.evaluate_electron_normalized(knot(crossing_number=crossings, ropelength_like=2.0), simple(a_L=0.5))
    assert result.xi == pytest.approx(math.e, rel=1e-15)
    assert result.mass_ratio == result.xi * result.gate_factor
    assert result.mass_kg == result.mass_ratio * cc.m_e
    assert (result.valid, result.note) == (True, NOTE_LEGACY)
    assert result.gate_factor == mf.gate_factor(result.gate)


def test_electron_normalized_shielded_knot_with_xi_two():
    result = _native.MassFunctional().evaluate_electron_normalized(
        knot(crossing_number=3, ropelength_like=1.0), simple(a_L=math.log(2.0)))
    assert result.mass_ratio == pytest.approx(2.0, rel=1e-15)
    assert result.mass_kg == pytest.approx(2 * 9.1093837015e-31, rel=1e-15)


@pytest.mark.parametrize("a_k, expected", [(0.0, math.inf), (-1000.0, math.nan)], ids=["infinite", "nan"])
def test_swirl_at_light_speed_gives_a_non_finite_but_valid_mass(a_k, expected):
    # v_swirl = c stops the swirl clock: the mass divides by zero; a zero Xi
    # (exp(-3000) underflows) makes it 0 * inf.
    result = _native.MassFunctional(constants(v_swirl=299792458.0)).evaluate(knot(crossing_number=3),
                                                                            simple(a_k=a_k))
    assert result.valid is True
    if math.isnan(expected):
        assert math.isnan(result.mass_kg) and math.isnan(result.mass_ratio)
    else:
        assert result.mass_kg == result.mass_ratio == math.inf


# A non-finite number the evaluation reads leaves it invalid, even where the mass comes out finite: an infinite
# weight makes Xi exp(-inf) = 0, an infinite m_e a mass ratio of 0. Numbers the evaluation does not read (the
# writhe in the simple model, lambda_c of a shielded knot, rho_f) leave it valid.
NON_FINITE_READS = [
    pytest.param(dict(), dict(a_k=-math.inf), dict(), False, id="weight-minus-inf"),
    pytest.param(dict(), dict(a_L=math.nan), dict(), False, id="weight-nan"),
    pytest.param(dict(ropelength=math.inf), dict(), dict(), False, id="ropelength-inf"),
    pytest.param(dict(ropelength_like=math.nan), dict(), dict(), False, id="plain-ropelength-nan"),
    pytest.param(dict(ropelength_like=math.nan, ropelength=2.0), dict(), dict(), True, id="plain-ropelength-unread"),
    pytest.param(dict(hyperbolic_volume_opt=math.nan), dict(), dict(), False, id="volume-nan"),
    pytest.param(dict(), dict(), dict(m_e=math.inf), False, id="m_e-inf"),
    pytest.param(dict(), dict(), dict(v_swirl=math.nan), False, id="v_swirl-nan"),
    pytest.param(dict(), dict(), dict(r_c=math.nan), False, id="r_c-nan"),
    pytest.param(dict(writhe=math.nan), dict(), dict(), True, id="writhe-unread"),
    pytest.param(dict(), dict(), dict(lambda_c=math.nan, rho_f=math.inf), True, id="unread-constants"),
    pytest.param(dict(crossing_number=5), dict(), dict(lambda_c=math.nan), False, id="exposed-lambda_c-nan"),
]


@pytest.mark.parametrize("fields, weights, constant_fields, valid", NON_FINITE_READS)
def test_an_evaluation_of_a_non_finite_input_is_not_valid(fields, weights, constant_fields, valid):
    functional = _native.MassFunctional(constants(**constant_fields))
    K, model = knot(**{"crossing_number": 3, **fields}), simple(**weights)
    assert functional.evaluate(K, model).valid is valid
    # The shortcut reads neither the clock nor the core radius of a shielded knot.
    unread_by_shortcut = bool({"r_c", "v_swirl"} & set(constant_fields))
    assert functional.evaluate_electron_normalized(K, model).valid is (valid or unread_by_shortcut)


@pytest.mark.parametrize("fields, weights, valid", [
    pytest.param(dict(), dict(gamma_H=math.inf), False, id="weight-inf"),
    pytest.param(dict(writhe=math.nan), dict(), False, id="writhe-nan"),
    pytest.param(dict(writhe=math.nan), dict(use_writhe_as_H=False), True, id="writhe-switched-off"),
    pytest.param(dict(hyperbolic_volume=-math.inf), dict(), False, id="volume-minus-inf"),
])
def test_canonical_evaluation_of_a_non_finite_input_is_not_valid(fields, weights, valid):
    derived_ = _native.evaluate_single_knot_zuv_canonical(knot(crossing_number=3, **fields),
                                                          filled(_native.ZUVCanonicalXiModelParams, **weights))
    assert derived_.valid is valid


def test_canonical_model_is_refused_by_the_methods():
    mf = _native.MassFunctional()
    model = _native.ZUVCanonicalXiModel(_native.ZUVCanonicalXiModelParams())
    for method in (mf.evaluate, mf.evaluate_electron_normalized):
        with pytest.raises(TypeError):
            method(knot(), model)


def test_default_knot_derived():
    assert [n for n in vars(_native.KnotDerived) if not n.startswith("_")] == DERIVED_FIELDS
    assert derived(_native.KnotDerived()) == dict(gate=_native.Unknown, gate_factor=1.0, xi=1.0, mass_ratio=1.0,
                                                  mass_kg=0.0, valid=False, note="")
    record = _native.KnotDerived()
    record.gate = _native.Exposed
    assert record.gate == _native.Exposed
    with pytest.raises(TypeError):
        record.gate = 1


# --- registration ---------------------------------------------------------------------------


GROUP_2 = ["CanonicalConstants", "KnotDerived", "SimpleInvariantXiModelParams", "SimpleInvariantXiModel",
           "ZUVCanonicalXiModelParams", "ZUVCanonicalXiModel", "MassFunctional"]


def test_registration_order():
    names = list(vars(_native))
    start = names.index("KnotInvariants") + 1
    assert names[names.index("FourierBlock") + 1] == "SectorGate"
    assert names[start : start + len(GROUP_2)] == GROUP_2
    assert names.index("MassFunctional") < names.index("IdealABComponent")


def test_mass_functional_surface(static_surface):
    assert static_surface(_native.MassFunctional) == [
        ("baseline_mass_from_ropelength", ["self", "L_tot"]),
        ("baseline_mass_from_horn_ropelength", ["self", "L_tot"]),
        ("bare_master_mass_scale", ["self"]),
        ("gate_factor", ["self", "G"]),
        ("evaluate", ["self", "K", "model"]),
        ("evaluate_electron_normalized", ["self", "K", "model"]),
    ]
    for name in GROUP_2:
        assert getattr(_native, name).__doc__ is None, name
    for method, _ in static_surface(_native.MassFunctional):
        # pybind11 writes "signature\n"; a doc string would follow a blank line.
        assert "\n\n" not in getattr(_native.MassFunctional, method).__doc__.strip(), method
