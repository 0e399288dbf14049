"""Canonical constants and the quantities derived from them.

Results are fixed to the bit: they are compared with the literal doubles the
library documents and with a recomputation in Python that uses the same
operation order (Python floats are IEEE doubles, so the same order gives the
same bits). No tolerance is used anywhere in this file.
"""

from __future__ import annotations

import math
import re
import struct

import mpmath
import pytest

from tolvane import _native

C = 299792458.0
HBAR = 1.054571817e-34
ALPHA = 0.0072973525693
M_E = 9.1093837015e-31
E_CHARGE = 1.602176634e-19
EPS0 = 8.8541878128e-12
PI = 3.141592653589793
TWO_PI = 6.283185307179586
NAN = float("nan")
INF = float("inf")

K = _native.ZUVCanonicalConstants

FIELDS = (
    "c", "hbar", "alpha", "m_e", "e_charge", "rho_f", "v_swirl", "omega_c", "r_c", "gamma_0",
    "lambda_c", "lambda_bar_c", "rho_E", "rho_m", "rho_core", "rho_horn", "eta_0",
    "geometric_gate", "swirl_clock", "F_swirl_max", "R_infty_zuv",
)


def bits(x: float) -> bytes:
    """The IEEE-754 pattern, so that equality also separates -0.0 from 0.0.

    Every NaN maps to one key: the payload and sign of a NaN carry no meaning
    (x86 produces a negative NaN for 0/0, Python's float("nan") is positive).
    """
    return b"nan" if math.isnan(x) else struct.pack("<d", x)


def recompute(rho_f: float, v_swirl: float) -> dict[str, float]:
    """Every field of `values`, written out in the library's operation order."""
    omega_c = (M_E * C * C) / HBAR
    r_c = v_swirl / omega_c
    lambda_c = (HBAR / (M_E * C)) * TWO_PI
    rho_e = (rho_f * 0.5) * v_swirl * v_swirl
    rho_core = (M_E * C * C) / (TWO_PI * v_swirl * v_swirl * r_c * r_c * r_c)
    difference = 1.0 - (v_swirl * v_swirl) / (C * C)
    return {
        "c": C, "hbar": HBAR, "alpha": ALPHA, "m_e": M_E, "e_charge": E_CHARGE,
        "rho_f": rho_f, "v_swirl": v_swirl, "omega_c": omega_c, "r_c": r_c,
        "gamma_0": (r_c * TWO_PI) * v_swirl,
        "lambda_c": lambda_c, "lambda_bar_c": HBAR / (M_E * C),
        "rho_E": rho_e, "rho_m": rho_e / (C * C),
        "rho_core": rho_core, "rho_horn": rho_core,
        "eta_0": v_swirl / C,
        "geometric_gate": lambda_c / (r_c * PI),
        "swirl_clock": math.sqrt(difference) if difference > 0.0 else 0.0,
        "F_swirl_max": (HBAR * omega_c) / (r_c + r_c),
        "R_infty_zuv": (v_swirl * v_swirl * v_swirl) / (r_c * PI * C * C * C),
    }


# The documented results of values() with its defaults.
DEFAULT_VALUES = {
    "c": C, "hbar": HBAR, "alpha": ALPHA, "m_e": M_E, "e_charge": E_CHARGE,
    "rho_f": 7e-7, "v_swirl": 1093845.63,
    "omega_c": 7.76344071105011e20,
    "r_c": 1.408970159897109e-15,
    "gamma_0": 9.683619134053375e-9,
    "lambda_c": 2.4263102371964454e-12,
    "lambda_bar_c": 3.8615926772428334e-13,
    "rho_E": 418774.3917945338,
    "rho_m": 4.65949350504008e-12,
    "rho_core": 3.8934363086981427e18,
    "rho_horn": 3.8934363086981427e18,
    "eta_0": 0.003648676278574026,
    "geometric_gate": 548.1439972475824,
    "swirl_clock": 0.999993343558553,
    "F_swirl_max": 29.05351018016505,
    "R_infty_zuv": 10973731.53831435,
}


def as_dict(record) -> dict[str, float]:
    return {name: getattr(record, name) for name in FIELDS}


@pytest.mark.parametrize("field", FIELDS)
def test_values_defaults_match_documented_literals(field):
    assert bits(getattr(K.values(), field)) == bits(DEFAULT_VALUES[field])


@pytest.mark.parametrize(
    ("rho_f", "v_swirl"),
    [
        (7e-7, 1093845.63),
        (0.0, 1093845.63),
        (-0.0, 1093845.63),
        (1.25e3, 3.0e2),
        (7e-7, 2.0 * C),
        (7e-7, 1e-20),
        (7e-7, INF),
        (NAN, 1093845.63),
        (7e-7, NAN),
    ],
    ids=["defaults", "zero-density", "negative-zero-density", "dense-slow", "superluminal",
         "tiny-swirl", "infinite-swirl", "nan-density", "nan-swirl"],
)
def test_values_equal_recomputation_bit_for_bit(rho_f, v_swirl):
    got = as_dict(K.values(rho_f=rho_f, v_swirl=v_swirl))
    want = recompute(rho_f, v_swirl)
    assert {k: bits(v) for k, v in got.items()} == {k: bits(v) for k, v in want.items()}


def test_values_fields_equal_their_member_functions():
    v = K.values()
    assert v.omega_c == K.compton_angular_frequency()
    assert v.r_c == K.core_radius_from_compton_anchor(v.v_swirl, v.omega_c)
    assert v.gamma_0 == K.circulation_quantum(v.r_c, v.v_swirl)
    assert v.lambda_c == K.full_compton_wavelength()
    assert v.lambda_bar_c == K.reduced_compton_wavelength()
    assert v.rho_E == K.swirl_energy_density(v.rho_f, v.v_swirl)
    assert v.rho_m == K.mass_equivalent_density(v.rho_E, v.c)
    assert v.rho_core == K.core_density_closure(v.m_e, v.c, v.v_swirl, v.r_c)
    assert v.rho_horn == K.horn_envelope_density(v.m_e, v.c, v.v_swirl, v.r_c)
    assert v.eta_0 == K.eta0(v.v_swirl, v.c)
    assert v.geometric_gate == K.geometric_gate(v.lambda_c, v.r_c)
    assert v.swirl_clock == K.swirl_clock(v.v_swirl, v.c)
    assert v.F_swirl_max == K.f_swirl_max(v.hbar, v.omega_c, v.r_c)
    assert v.R_infty_zuv == K.rydberg_zuv(v.v_swirl, v.r_c, v.c)


def test_default_constructed_record():
    record = _native.ZUVCanonicalValues()
    expected = {name: 0.0 for name in FIELDS}
    expected.update(c=C, hbar=HBAR, alpha=ALPHA, m_e=M_E, e_charge=E_CHARGE, rho_f=7e-7, v_swirl=1093845.63)
    assert as_dict(record) == expected


def test_record_fields_are_read_write_and_values_returns_a_new_record():
    record = K.values()
    record.r_c = 2.5
    record.F_swirl_max = -1.0
    assert (record.r_c, record.F_swirl_max) == (2.5, -1.0)
    assert K.values().r_c == DEFAULT_VALUES["r_c"]
    assert isinstance(record, _native.ZUVCanonicalValues)


@pytest.mark.parametrize(
    ("getter", "value"),
    [("speed_of_light", C), ("hbar", HBAR), ("alpha", ALPHA), ("electron_mass", M_E),
     ("elementary_charge", E_CHARGE), ("epsilon_0", EPS0), ("phi", 1.618033988749895)],
)
def test_getters(getter, value):
    assert bits(getattr(K, getter)()) == bits(value)


@pytest.mark.parametrize(
    ("method", "result"),
    [
        ("compton_angular_frequency", 7.76344071105011e20),
        ("reduced_compton_wavelength", 3.8615926772428334e-13),
        ("full_compton_wavelength", 2.4263102371964454e-12),
    ],
)
def test_anchors_with_defaults(method, result):
    assert bits(getattr(K, method)()) == bits(result)


@pytest.mark.parametrize(
    ("call", "result"),
    [
        (lambda: K.compton_angular_frequency(m_e=2.0, c=3.0, hbar=5.0), (2.0 * 3.0 * 3.0) / 5.0),
        (lambda: K.reduced_compton_wavelength(hbar=0.3, m_e=0.7, c=1.1), 0.3 / (0.7 * 1.1)),
        (lambda: K.full_compton_wavelength(hbar=0.3, m_e=0.7, c=1.1), (0.3 / (0.7 * 1.1)) * TWO_PI),
        (lambda: K.core_radius_from_compton_anchor(v_swirl=0.3, omega_c=0.7), 0.3 / 0.7),
        (lambda: K.circulation_quantum(r_c=0.3, v_swirl=0.7), (0.3 * TWO_PI) * 0.7),
        (lambda: K.circulation_quantum_from_v_omega(v_swirl=0.3, omega_c=0.7), 0.3 * (TWO_PI * 0.3) / 0.7),
        (lambda: K.eta0(v_swirl=0.3, c=0.7), 0.3 / 0.7),
        (lambda: K.swirl_clock(v_norm=0.3, c=0.7), math.sqrt(1.0 - (0.3 * 0.3) / (0.7 * 0.7))),
        (lambda: K.swirl_energy_density(rho_f=0.3, v_norm=0.7), (0.3 * 0.5) * 0.7 * 0.7),
        (lambda: K.mass_equivalent_density(rho_E=0.3, c=0.7), 0.3 / (0.7 * 0.7)),
        (lambda: K.horn_envelope_density(m_e=0.3, c=0.7, v_swirl=1.1, r_c=1.3),
         (0.3 * 0.7 * 0.7) / (TWO_PI * 1.1 * 1.1 * 1.3 * 1.3 * 1.3)),
        (lambda: K.geometric_gate(lambda_c=0.3, r_c=0.7), 0.3 / (0.7 * PI)),
        (lambda: K.f_swirl_max(hbar=0.3, omega_c=0.7, r_c=1.1), (0.3 * 0.7) / (1.1 + 1.1)),
        (lambda: K.rydberg_zuv(v_swirl=0.3, r_c=0.7, c=1.1), (0.3 * 0.3 * 0.3) / (0.7 * PI * 1.1 * 1.1 * 1.1)),
        (lambda: K.bare_master_mass_scale(rho_m=0.3, r_c=0.7), 0.3 * 0.7 * 0.7 * 0.7),
    ],
    ids=["compton_angular_frequency", "reduced_compton_wavelength", "full_compton_wavelength",
         "core_radius", "circulation_quantum", "circulation_from_v_omega", "eta0", "swirl_clock",
         "swirl_energy_density", "mass_equivalent_density", "horn_envelope_density",
         "geometric_gate", "f_swirl_max", "rydberg_zuv", "bare_master_mass_scale"],
)
def test_formulas_in_documented_operation_order(call, result):
    assert bits(call()) == bits(result)


# The static methods in registration order, with keyword names and the repr of
# their defaults as pybind11 renders them into the signature line (with no doc
# strings, the signature is the whole text).
SIGNATURES = {
    "speed_of_light": [],
    "hbar": [],
    "alpha": [],
    "electron_mass": [],
    "elementary_charge": [],
    "epsilon_0": [],
    "phi": [],
    "compton_angular_frequency": ["m_e=9.1093837015e-31", "c=299792458.0", "hbar=1.054571817e-34"],
    "reduced_compton_wavelength": ["hbar=1.054571817e-34", "m_e=9.1093837015e-31", "c=299792458.0"],
    "full_compton_wavelength": ["hbar=1.054571817e-34", "m_e=9.1093837015e-31", "c=299792458.0"],
    "core_radius_from_compton_anchor": ["v_swirl", "omega_c"],
    "circulation_quantum": ["r_c", "v_swirl"],
    "circulation_quantum_from_v_omega": ["v_swirl", "omega_c"],
    "eta0": ["v_swirl", "c=299792458.0"],
    "swirl_clock": ["v_norm", "c=299792458.0"],
    "swirl_energy_density": ["rho_f", "v_norm"],
    "mass_equivalent_density": ["rho_E", "c=299792458.0"],
    "horn_envelope_density": ["m_e", "c", "v_swirl", "r_c"],
    "core_density_closure": ["m_e", "c", "v_swirl", "r_c"],
    "geometric_gate": ["lambda_c", "r_c"],
    "f_swirl_max": ["hbar", "omega_c", "r_c"],
    "rydberg_zuv": ["v_swirl", "r_c", "c=299792458.0"],
    "bare_master_mass_scale": ["rho_m", "r_c"],
    "values": ["rho_f=7e-07", "v_swirl=1093845.63"],
}


def test_static_methods_registered_in_order():
    registered = [name for name in vars(K) if not name.startswith("_")]
    assert registered == list(SIGNATURES)


def rendered_parameters(doc: str, name: str) -> list[str]:
    """`name=default` (or `name`) per parameter of a pybind11 signature line."""
    match = re.fullmatch(re.escape(name) + r"\((.*)\) -> .*", doc.strip())
    assert match, doc
    parameters = []
    for part in filter(None, match.group(1).split(", ")):
        head, _, default = part.partition(" = ")
        parameters.append(head.split(":")[0] + ("=" + default if default else ""))
    return parameters


@pytest.mark.parametrize("method", SIGNATURES)
def test_keyword_names_and_defaults(method):
    assert rendered_parameters(getattr(K, method).__doc__, method) == SIGNATURES[method]


def test_keyword_arguments_are_accepted_by_name():
    assert K.values(v_swirl=1093845.63, rho_f=7e-7).r_c == DEFAULT_VALUES["r_c"]
    assert K.compton_angular_frequency(hbar=HBAR, c=C, m_e=M_E) == DEFAULT_VALUES["omega_c"]


def test_constants_class_cannot_be_instantiated():
    with pytest.raises(TypeError):
        K()


MSG_MEC_HBAR = "m_e, c, and hbar must be positive."
MSG_HBAR_MEC = "hbar, m_e, and c must be positive."
MSG_HORN = "m_e, c, v_swirl, and r_c must be positive."
MSG_C = "c must be positive."


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: K.compton_angular_frequency(m_e=0.0), MSG_MEC_HBAR),
        (lambda: K.compton_angular_frequency(c=-0.0), MSG_MEC_HBAR),
        (lambda: K.compton_angular_frequency(hbar=-1.0), MSG_MEC_HBAR),
        (lambda: K.reduced_compton_wavelength(hbar=0.0), MSG_HBAR_MEC),
        (lambda: K.reduced_compton_wavelength(c=-1.0), MSG_HBAR_MEC),
        (lambda: K.full_compton_wavelength(m_e=-0.0), MSG_HBAR_MEC),
        (lambda: K.core_radius_from_compton_anchor(0.0, 1.0), "v_swirl and omega_c must be positive."),
        (lambda: K.core_radius_from_compton_anchor(1.0, -1.0), "v_swirl and omega_c must be positive."),
        (lambda: K.circulation_quantum(-0.0, 1.0), "r_c and v_swirl must be positive."),
        (lambda: K.circulation_quantum(1.0, 0.0), "r_c and v_swirl must be positive."),
        (lambda: K.eta0(1.0, 0.0), MSG_C),
        (lambda: K.swirl_clock(1.0, 0.0), MSG_C),
        (lambda: K.swirl_clock(0.0, -INF), MSG_C),
        (lambda: K.swirl_energy_density(-1e-300, 1.0), "rho_f must be non-negative."),
        (lambda: K.mass_equivalent_density(1.0, -0.0), MSG_C),
        (lambda: K.horn_envelope_density(0.0, 1.0, 1.0, 1.0), MSG_HORN),
        (lambda: K.horn_envelope_density(1.0, 1.0, 1.0, -1.0), MSG_HORN),
        (lambda: K.core_density_closure(1.0, -0.0, 1.0, 1.0), MSG_HORN),
        (lambda: K.core_density_closure(1.0, 1.0, 0.0, 1.0), MSG_HORN),
        (lambda: K.geometric_gate(0.0, 1.0), "lambda_c and r_c must be positive."),
        (lambda: K.geometric_gate(1.0, -1.0), "lambda_c and r_c must be positive."),
        (lambda: K.f_swirl_max(1.0, 0.0, 1.0), "hbar, omega_c, and r_c must be positive."),
        (lambda: K.f_swirl_max(1.0, 1.0, -0.0), "hbar, omega_c, and r_c must be positive."),
        (lambda: K.rydberg_zuv(-1.0, 1.0), "v_swirl, r_c, and c must be positive."),
        (lambda: K.rydberg_zuv(1.0, 1.0, c=0.0), "v_swirl, r_c, and c must be positive."),
        (lambda: K.bare_master_mass_scale(-1.0, 1.0), "rho_m must be non-negative and r_c positive."),
        (lambda: K.bare_master_mass_scale(1.0, 0.0), "rho_m must be non-negative and r_c positive."),
        (lambda: K.values(-1.0, -1.0), "v_swirl and omega_c must be positive."),
        (lambda: K.values(v_swirl=0.0), "v_swirl and omega_c must be positive."),
        (lambda: K.values(v_swirl=-0.0), "v_swirl and omega_c must be positive."),
        (lambda: K.values(v_swirl=1e-310), "r_c and v_swirl must be positive."),
        (lambda: K.values(-1e-300, 1e-310), "r_c and v_swirl must be positive."),
        (lambda: K.values(rho_f=-1.0), "rho_f must be non-negative."),
    ],
    ids=["compton-m_e-zero", "compton-c-negzero", "compton-hbar-neg", "reduced-hbar-zero",
         "reduced-c-neg", "full-m_e-negzero", "core-radius-v-zero", "core-radius-omega-neg",
         "circulation-r_c-negzero", "circulation-v-zero", "eta0-c-zero", "clock-c-zero",
         "clock-c-neg-inf", "energy-density-rho-neg", "mass-equivalent-c-negzero",
         "horn-m_e-zero", "horn-r_c-neg", "core-c-negzero", "core-v-zero", "gate-lambda-zero",
         "gate-r_c-neg", "force-omega-zero", "force-r_c-negzero", "rydberg-v-neg",
         "rydberg-c-zero", "mass-scale-rho-neg", "mass-scale-r_c-zero",
         "values-v-before-rho", "values-v-zero", "values-v-negzero", "values-r_c-underflow",
         "values-r_c-before-rho", "values-rho-neg"],
)
def test_checks_raise_value_error_with_exact_text(call, message):
    with pytest.raises(ValueError) as caught:
        call()
    assert str(caught.value) == message


@pytest.mark.parametrize(
    ("call", "result"),
    [
        (lambda: K.swirl_energy_density(-0.0, 2.0), -0.0),
        (lambda: K.bare_master_mass_scale(-0.0, 2.0), -0.0),
        (lambda: K.values(rho_f=-0.0).rho_E, -0.0),
        (lambda: K.values(rho_f=0.0).rho_m, 0.0),
        (lambda: K.eta0(-5.0), -5.0 / C),
        (lambda: K.circulation_quantum_from_v_omega(3.0, 0.0), INF),
        (lambda: K.circulation_quantum_from_v_omega(-3.0, -0.0), -INF),
        (lambda: K.circulation_quantum_from_v_omega(0.0, 0.0), NAN),
        (lambda: K.swirl_energy_density(1.0, NAN), NAN),
        (lambda: K.mass_equivalent_density(-INF), -INF),
        (lambda: K.compton_angular_frequency(m_e=NAN), NAN),
        (lambda: K.geometric_gate(NAN, NAN), NAN),
    ],
    ids=["energy-density-accepts-negzero", "mass-scale-accepts-negzero", "values-negzero-density",
         "values-zero-density", "eta0-negative-speed", "circulation-pos-over-zero",
         "circulation-neg-over-zero", "circulation-zero-over-zero", "unchecked-nan-speed",
         "unchecked-infinite-energy", "nan-passes-positivity", "nan-passes-every-check"],
)
def test_accepted_edge_values(call, result):
    assert bits(call()) == bits(result)


@pytest.mark.parametrize(
    ("v_norm", "c", "result"),
    [
        (0.0, C, 1.0),
        (C, C, 0.0),
        (-C, C, 0.0),
        (2.0 * C, C, 0.0),
        (INF, C, 0.0),
        (NAN, C, 0.0),
        (1.0, NAN, 0.0),
        (1.0, INF, 1.0),
        (1e6, C, math.sqrt(1.0 - (1e6 * 1e6) / (C * C))),
    ],
    ids=["at-rest", "at-c", "at-minus-c", "beyond-c", "infinite", "nan-speed", "nan-c",
         "infinite-c", "ordinary"],
)
def test_swirl_clock(v_norm, c, result):
    assert bits(K.swirl_clock(v_norm, c)) == bits(result)
    assert bits(K.swirl_clock(-v_norm, c)) == bits(result)


@pytest.mark.parametrize(
    "args",
    [(M_E, C, 1093845.63, 1.408970159897109e-15), (1.0, 2.0, 3.0, 4.0), (NAN, 1.0, 1.0, 1.0),
     (1.0, INF, 1.0, 1.0), (0.0, 1.0, 1.0, 1.0), (1.0, 1.0, 1.0, -0.0)],
    ids=["canonical", "plain", "nan", "infinite-c", "zero-mass", "negzero-radius"],
)
def test_core_density_closure_agrees_with_horn_envelope(args):
    def outcome(fn):
        try:
            return bits(fn(*args))
        except ValueError as error:
            return str(error)

    assert outcome(K.core_density_closure) == outcome(K.horn_envelope_density)


@pytest.mark.parametrize("v_norm, c", [(299792458.0 * (1 - 1e-15), 299792458.0), (1 - 2**-52, 1.0), (3e200, 5e200),
                                       (3e-200, 5e-200)], ids=["si-near-c", "last-double", "1e200", "1e-200"])
def test_swirl_clock_near_c_and_at_every_scale(v_norm, c):
    with mpmath.workdps(60):
        expected = float(mpmath.sqrt(1 - (mpmath.mpf(v_norm) / mpmath.mpf(c)) ** 2))
    assert K.swirl_clock(v_norm, c) == pytest.approx(expected, rel=2e-16, abs=0)
