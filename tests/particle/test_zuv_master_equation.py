"""The master equation: its records, its closed formulas and `evaluate`.

Where the library fixes an operation order the results are compared bit for bit
with a Python recomputation (Python floats are IEEE doubles, so the same order
gives the same bits); the canonical quantities it delegates to are taken from
`ZUVCanonicalConstants`, which has its own tests.
"""

from __future__ import annotations

import math
import struct

import pytest

from tolvane import _native

ME = _native.ZUVMasterEquation
K = _native.ZUVCanonicalConstants
C = 299792458.0
PI = 3.141592653589793
PHI = (1.0 + math.sqrt(5.0)) / 2.0
NAN = math.nan

MSG_GATE_POSITIVE = "lambda_c and r_c must be positive."
MSG_GATE_POWER = "gate must be non-negative."
MSG_CLOCK = "swirl_clock must be positive."
MSG_PHI = "phi must be positive."
MSG_EVALUATE = "rho_f must be non-negative; r_c and c must be positive."
MSG_BASELINE = "rho_m must be non-negative; r_c and lambda_c must be positive."
MSG_HORN = "rho_horn must be non-negative; r_c and lambda_c must be positive."


def bits(x: float) -> bytes:
    """IEEE pattern, so -0.0 and 0.0 differ; every NaN is one key."""
    return b"nan" if math.isnan(x) else struct.pack("<d", x)


def make_input(**fields):
    """A default ZUVMasterEquationInput with fields replaced; `topology_x` sets topology.x."""
    inp = _native.ZUVMasterEquationInput()
    for name, value in fields.items():
        if name.startswith("topology_"):
            setattr(inp.topology, name.removeprefix("topology_"), value)
        else:
            setattr(inp, name, value)
    return inp


def make_kernel(**fields):
    kernel = _native.ZUVTopologyKernelInput()
    for name, value in fields.items():
        setattr(kernel, name, value)
    return kernel


OUTPUT_FIELDS = ("rho_E", "rho_m", "swirl_clock", "clock_impedance", "geometric_gate", "topological_kernel",
                 "bare_mass_scale_kg", "mass_kg")


def as_dict(out) -> dict[str, bytes]:
    return {name: bits(getattr(out, name)) for name in OUTPUT_FIELDS}


# --- records ---------------------------------------------------------------

RECORDS = {
    "ZUVTopologyKernelInput": {
        "alpha_C": 0.0, "beta_L": 0.0, "gamma_H": 0.0, "crossing": 0.0, "ropelength": 0.0, "helicity": 0.0,
        "golden_layer": 0, "phi": PHI,
    },
    "ZUVMasterEquationInput": {
        "rho_f": 7e-07, "v_norm": 1093845.63, "r_c": 1.40897017e-15, "lambda_c": 0.0, "gate": 0,
        "topology": None, "c": C, "explicit_swirl_clock": -1.0,
    },
    "ZUVMasterEquationOutput": {
        "rho_E": 0.0, "rho_m": 0.0, "swirl_clock": 1.0, "clock_impedance": 1.0, "geometric_gate": 1.0,
        "topological_kernel": 0.0, "bare_mass_scale_kg": 0.0, "mass_kg": 0.0,
    },
}


@pytest.mark.parametrize("record", RECORDS)
def test_record_fields_in_order_with_defaults(registered_names, record):
    cls = getattr(_native, record)
    assert registered_names(cls) == list(RECORDS[record])
    obj = cls()
    for name, default in RECORDS[record].items():
        if default is not None:
            value = getattr(obj, name)
            assert type(value) is type(default) and bits(value) == bits(default), name


def test_phi_default_is_the_golden_ratio_to_the_bit():
    # (1 + sqrt 5) / 2 rounds to the same double as the extended constant.
    assert _native.ZUVTopologyKernelInput().phi == PHI == K.phi()


def test_topology_field_refers_to_the_member_of_its_owner():
    inp = _native.ZUVMasterEquationInput()
    inp.topology.alpha_C = 1.0
    inp.topology.golden_layer = 3
    assert (inp.topology.alpha_C, inp.topology.golden_layer) == (1.0, 3)
    replacement = make_kernel(crossing=5.0)
    inp.topology = replacement
    replacement.crossing = 7.0  # assignment copies: the input keeps 5
    assert inp.topology.crossing == 5.0 and inp.topology.alpha_C == 0.0


@pytest.mark.parametrize(("record", "field"), [("ZUVTopologyKernelInput", "golden_layer"),
                                               ("ZUVMasterEquationInput", "gate")])
def test_integer_fields_reject_floats_and_out_of_range(record, field):
    obj = getattr(_native, record)()
    with pytest.raises(TypeError):
        setattr(obj, field, 1.5)
    with pytest.raises(TypeError):
        setattr(obj, field, 2**31)


# --- registration -----------------------------------------------------------


def test_registration_order(registered_names):
    names = ["ZUVTopologyKernelInput", "ZUVMasterEquationInput", "ZUVMasterEquationOutput", "ZUVMasterEquation"]
    order = registered_names(_native)
    assert [n for n in order if n in names] == names
    # Registered by the third topic: after the canonical constants, before the Kelvin transport.
    assert order.index("ZUVCanonicalConstants") < order.index(names[0])
    assert order.index(names[-1]) < order.index("ChronosKelvinTransport")


def test_static_methods_in_order_with_argument_names(static_surface):
    assert static_surface(ME) == [
        ("topological_kernel", ["input"]),
        ("geometric_gate_factor", ["lambda_c", "r_c", "gate"]),
        ("clock_impedance", ["swirl_clock"]),
        ("weak_swirl_clock_impedance", ["v_norm", "c"]),
        ("geometric_baseline_mass", ["rho_m", "r_c", "lambda_c", "L_tot"]),
        ("geometric_baseline_mass_from_rho_m", ["rho_m", "r_c", "lambda_c", "L_tot"]),
        ("geometric_horn_baseline_mass", ["rho_horn", "r_c", "lambda_c", "L_tot"]),
        ("evaluate", ["input"]),
    ]
    assert all(getattr(ME, name).__doc__.strip().count("\n") == 0 for name, _ in static_surface(ME))


def test_static_class_has_no_constructor():
    with pytest.raises(TypeError):
        ME()


# --- guards -----------------------------------------------------------------


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: ME.geometric_gate_factor(0.0, 1.0, -1), MSG_GATE_POSITIVE),
        (lambda: ME.geometric_gate_factor(1.0, 1.0, -1), MSG_GATE_POWER),
        (lambda: ME.geometric_gate_factor(1.0, -0.0, 0), MSG_GATE_POSITIVE),
        (lambda: ME.geometric_gate_factor(-1.0, 1.0, 2), MSG_GATE_POSITIVE),
        (lambda: ME.clock_impedance(0.0), MSG_CLOCK),
        (lambda: ME.clock_impedance(-0.5), MSG_CLOCK),
        (lambda: ME.weak_swirl_clock_impedance(1.0, 0.0), "c must be positive."),
        (lambda: ME.topological_kernel(make_kernel(phi=0.0)), MSG_PHI),
        (lambda: ME.topological_kernel(make_kernel(phi=-PHI)), MSG_PHI),
        (lambda: ME.geometric_baseline_mass(-1e-300, 1.0, 1.0, 1.0), MSG_BASELINE),
        (lambda: ME.geometric_baseline_mass(1.0, 0.0, 1.0, 1.0), MSG_BASELINE),
        (lambda: ME.geometric_baseline_mass_from_rho_m(1.0, 1.0, -0.0, 1.0), MSG_BASELINE),
        (lambda: ME.geometric_horn_baseline_mass(-1.0, 1.0, 1.0, 1.0), MSG_HORN),
        (lambda: ME.geometric_horn_baseline_mass(1.0, 1.0, 0.0, 1.0), MSG_HORN),
        (lambda: ME.evaluate(make_input(rho_f=-1.0)), MSG_EVALUATE),
        (lambda: ME.evaluate(make_input(r_c=0.0)), MSG_EVALUATE),
        (lambda: ME.evaluate(make_input(c=-C)), MSG_EVALUATE),
        # The density check comes before every later step's own check.
        (lambda: ME.evaluate(make_input(rho_f=-1.0, v_norm=C, gate=-1, topology_phi=0.0)), MSG_EVALUATE),
        (lambda: ME.evaluate(make_input(v_norm=C)), MSG_CLOCK),
        (lambda: ME.evaluate(make_input(v_norm=-2.0 * C)), MSG_CLOCK),
        (lambda: ME.evaluate(make_input(v_norm=C, gate=-1)), MSG_CLOCK),
        (lambda: ME.evaluate(make_input(gate=-1)), MSG_GATE_POWER),
        (lambda: ME.evaluate(make_input(gate=-1, topology_phi=0.0)), MSG_GATE_POWER),
        (lambda: ME.evaluate(make_input(topology_phi=-1.0)), MSG_PHI),
    ],
    ids=["gate-positivity-first", "gate-power", "gate-r_c-negative-zero", "gate-lambda-negative",
         "clock-zero", "clock-negative", "weak-c", "kernel-phi-zero", "kernel-phi-negative",
         "baseline-rho", "baseline-r_c", "baseline-from-rho_m-lambda", "horn-rho", "horn-lambda",
         "evaluate-rho_f", "evaluate-r_c", "evaluate-c", "evaluate-first-check-wins", "evaluate-v_norm-c",
         "evaluate-superluminal", "evaluate-clock-before-gate", "evaluate-gate", "evaluate-gate-before-phi",
         "evaluate-phi"],
)
def test_guard_messages_and_order(raises_exactly, call, message):
    with raises_exactly(ValueError, message):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: ME.geometric_gate_factor(NAN, 1.0, 1),
        lambda: ME.geometric_gate_factor(1.0, NAN, 1),
        lambda: ME.clock_impedance(NAN),
        lambda: ME.weak_swirl_clock_impedance(1.0, NAN),
        lambda: ME.topological_kernel(make_kernel(phi=NAN, golden_layer=1, alpha_C=1.0, crossing=1.0)),
        lambda: ME.geometric_baseline_mass(NAN, 1.0, 1.0, 1.0),
        lambda: ME.geometric_horn_baseline_mass(1.0, NAN, 1.0, 1.0),
        lambda: ME.geometric_baseline_mass_from_rho_m(1.0, 1.0, NAN, 1.0),
        lambda: ME.evaluate(make_input(rho_f=NAN, topology_alpha_C=1.0, topology_crossing=1.0)).mass_kg,
        lambda: ME.evaluate(make_input(r_c=NAN, topology_alpha_C=1.0, topology_crossing=1.0)).mass_kg,
    ],
    ids=["gate-lambda", "gate-r_c", "clock", "weak-c", "kernel-phi", "baseline", "horn", "from-rho_m",
         "evaluate-rho_f", "evaluate-r_c"],
)
def test_nan_passes_every_guard(call):
    assert math.isnan(call())


def test_nan_speed_has_no_computed_clock():
    # The canonical clock maps a NaN speed to 0, which the clock check rejects;
    # an explicit clock side-steps it and the NaN reaches the densities.
    with pytest.raises(ValueError, match="^swirl_clock must be positive.$"):
        ME.evaluate(make_input(v_norm=NAN))
    out = ME.evaluate(make_input(v_norm=NAN, explicit_swirl_clock=1.0))
    assert math.isnan(out.rho_E) and out.clock_impedance == 1.0


# --- closed formulas -----------------------------------------------------------


@pytest.mark.parametrize(
    ("lambda_c", "r_c", "gate", "expected"),
    [
        (PI, 1.0, 0, 1.0),
        (PI, 1.0, 5, 1.0),
        (2.0 * PI, 1.0, 3, 8.0),
        (PI, 2.0, 2, 0.25),
        (PI, 2.0, 1074, 5e-324),  # the smallest subnormal
        (PI, 2.0, 1075, 0.0),  # underflows quietly
    ],
    ids=["power-zero", "unit-base", "cube", "square-of-half", "subnormal", "underflow"],
)
def test_geometric_gate_factor_is_a_power_of_lambda_over_pi_r_c(lambda_c, r_c, gate, expected):
    assert ME.geometric_gate_factor(lambda_c, r_c, gate) == expected


def test_geometric_gate_of_the_built_in_compton_wavelength():
    lam = K.full_compton_wavelength()
    assert ME.geometric_gate_factor(lam, 1.40897017e-15, 1) == lam / (1.40897017e-15 * PI)
    # 2.4263102371964454e-12 / (pi 1.40897017e-15) = 548.14399; the canonical values' geometric_gate, from the
    # unrounded core radius, is 548.14400.
    assert ME.geometric_gate_factor(lam, 1.40897017e-15, 1) == pytest.approx(548.144, abs=5e-4)


@pytest.mark.parametrize(
    ("fields", "expected"),
    [
        (dict(alpha_C=1.0, crossing=1.0, golden_layer=1), 1.0 / (PHI * PHI)),
        (dict(beta_L=2.0, ropelength=16.0), 32.0),
        (dict(gamma_H=-3.0, helicity=0.5), -1.5),
        (dict(alpha_C=1.0, crossing=2.0, beta_L=3.0, ropelength=4.0, gamma_H=5.0, helicity=6.0), 44.0),
        (dict(alpha_C=1.0, crossing=1.0, golden_layer=-1, phi=3.0), 9.0),
        (dict(alpha_C=1.0, crossing=1.0, golden_layer=2, phi=2.0), 1.0 / 16.0),
        (dict(alpha_C=1.0, crossing=1.0, golden_layer=-(2**31), phi=1.0), 1.0),
    ],
    ids=["golden-layer-one", "ropelength-term", "helicity-term", "three-terms", "negative-layer",
         "layer-two", "most-negative-layer"],
)
def test_topological_kernel(fields, expected):
    assert ME.topological_kernel(make_kernel(**fields)) == pytest.approx(expected, rel=1e-15, abs=0.0)


def test_topological_kernel_sums_in_documented_order():
    # (1e16 + 1) + -1e16 = 0 but 1e16 + (1 - 1e16) = 2: the order shows.
    kernel = make_kernel(alpha_C=1e16, crossing=1.0, beta_L=1.0, ropelength=1.0, gamma_H=-1e16, helicity=1.0)
    assert ME.topological_kernel(kernel) == (1e16 * 1.0 + 1.0 * 1.0) + -1e16 * 1.0 == 0.0


@pytest.mark.parametrize(
    ("v_norm", "c", "expected"),
    [(3.0, 5.0, 1.36), (0.0, 1.0, 1.0), (-2.0, 1.0, 5.0), (1093845.63, C, None)],
    ids=["three-five", "at-rest", "sign-free", "swirl-speed"],
)
def test_weak_swirl_clock_impedance(v_norm, c, expected):
    got = ME.weak_swirl_clock_impedance(v_norm, c)
    if expected is not None:
        assert got == pytest.approx(expected, rel=1e-15)
    else:
        # First-order expansion of 1/S_t^2 = 1/(1 - b^2): the two differ by
        # b^4 + b^6 + ... with b = v/c, here about 1.8e-10.
        b2 = (v_norm / c) ** 2
        exact = ME.clock_impedance(K.swirl_clock(v_norm, c))
        assert exact - got == pytest.approx(b2 * b2 / (1.0 - b2), rel=1e-5)


@pytest.mark.parametrize(
    ("swirl_clock", "expected"),
    [(0.5, 4.0), (1.0, 1.0), (2.0, 0.25), (1e-200, math.inf)],
    ids=["half", "one", "two", "overflow"],
)
def test_clock_impedance_is_inverse_square(swirl_clock, expected):
    assert ME.clock_impedance(swirl_clock) == expected


BASELINE = [ME.geometric_baseline_mass, ME.geometric_baseline_mass_from_rho_m, ME.geometric_horn_baseline_mass]


@pytest.mark.parametrize("function", BASELINE, ids=["rho_m", "from_rho_m", "horn"])
@pytest.mark.parametrize(
    ("rho", "r_c", "lambda_c", "L_tot"),
    [
        (1.0, 1.0, 1.0, 1.0),
        (4.65949350504008e-12, 1.40897017e-15, 2.4263102371964454e-12, 16.37),
        (3.8934363086981427e18, 1.40897017e-15, 2.4263102371964454e-12, 1.0),
        (0.0, 2.0, 3.0, 5.0),
        (2.5, 0.5, 7.0, -3.0),
    ],
    ids=["units", "model-rho_m", "model-horn", "zero-density", "negative-length"],
)
def test_baseline_mass_is_2pi3_rho_r5_length_over_lambda2(function, rho, r_c, lambda_c, L_tot):
    # The documented operation order, bit for bit ...
    assert bits(function(rho, r_c, lambda_c, L_tot)) == bits(
        math.pow(r_c, 5) * (rho * 62.01255336059963) / (lambda_c * lambda_c) * L_tot)
    # ... and the closed form with pi^3 computed here; a few roundings apart.
    assert function(rho, r_c, lambda_c, L_tot) == pytest.approx(
        2.0 * math.pi**3 * rho * r_c**5 * L_tot / lambda_c**2, rel=1e-14)


# --- evaluate -------------------------------------------------------------------


def test_default_input_gives_zero_mass_and_canonical_densities():
    out = ME.evaluate(_native.ZUVMasterEquationInput())
    rho_e = K.swirl_energy_density(7e-07, 1093845.63)
    rho_m = K.mass_equivalent_density(rho_e, C)
    clock = K.swirl_clock(1093845.63, C)
    assert as_dict(out) == as_dict_of(
        rho_E=rho_e, rho_m=rho_m, swirl_clock=clock, clock_impedance=1.0 / (clock * clock),
        geometric_gate=1.0, topological_kernel=0.0,
        bare_mass_scale_kg=K.bare_master_mass_scale(rho_m, 1.40897017e-15), mass_kg=0.0)
    # The same quantities from their physical definitions (rounding only).
    assert out.rho_E == pytest.approx(0.5 * 7e-07 * 1093845.63**2, rel=1e-15)
    assert out.rho_m == pytest.approx(0.5 * 7e-07 * (1093845.63 / C) ** 2, rel=1e-15)
    assert out.swirl_clock == pytest.approx(math.sqrt(1.0 - (1093845.63 / C) ** 2), rel=1e-15)


def as_dict_of(**fields) -> dict[str, bytes]:
    return {name: bits(fields[name]) for name in OUTPUT_FIELDS}


KERNEL = dict(topology_alpha_C=1.0, topology_crossing=3.0, topology_golden_layer=1,
              topology_beta_L=0.25, topology_ropelength=16.4, topology_gamma_H=-0.125, topology_helicity=2.0)


@pytest.mark.parametrize(
    "fields",
    [
        dict(gate=1, lambda_c=0.0, **KERNEL),
        dict(gate=2, lambda_c=3.0e-12, rho_f=2.5e-3, v_norm=2.0e7, r_c=1e-15, **KERNEL),
        dict(gate=1, lambda_c=-1.0, explicit_swirl_clock=0.75, **KERNEL),
        dict(gate=0, lambda_c=NAN, rho_f=-0.0, c=1.0e6, v_norm=1.0e3, **KERNEL),
    ],
    ids=["built-in-compton", "explicit-compton", "explicit-clock", "nan-lambda-negative-zero-density"],
)
def test_evaluate_equals_recomputation_from_the_equations(fields):
    inp = make_input(**fields)
    lam = inp.lambda_c if inp.lambda_c > 0.0 else K.full_compton_wavelength(1.054571817e-34, 9.1093837015e-31, C)
    rho_e = K.swirl_energy_density(inp.rho_f, inp.v_norm)
    rho_m = K.mass_equivalent_density(rho_e, inp.c)
    clock = inp.explicit_swirl_clock if inp.explicit_swirl_clock > 0.0 else K.swirl_clock(inp.v_norm, inp.c)
    impedance = 1.0 / (clock * clock)
    gate = math.pow(lam / (inp.r_c * PI), inp.gate)
    t = inp.topology
    kernel = math.pow(t.phi, -2 * t.golden_layer) * ((t.alpha_C * t.crossing + t.beta_L * t.ropelength)
                                                    + t.gamma_H * t.helicity)
    bare = K.bare_master_mass_scale(rho_m, inp.r_c)
    expected = as_dict_of(rho_E=rho_e, rho_m=rho_m, swirl_clock=clock, clock_impedance=impedance,
                          geometric_gate=gate, topological_kernel=kernel, bare_mass_scale_kg=bare,
                          mass_kg=impedance * ((gate * bare) * kernel))
    assert as_dict(ME.evaluate(inp)) == expected


def test_evaluate_mass_from_physical_definitions():
    # m = (lambda_c / (pi r_c)) (rho_f v^2 / (2 c^2)) r_c^3 kernel / (1 - v^2/c^2),
    # written independently of the library's order: agreement to rounding.
    inp = make_input(gate=1, **KERNEL)
    v, r_c, rho_f = inp.v_norm, inp.r_c, inp.rho_f
    lam = 2.0 * math.pi * 1.054571817e-34 / (9.1093837015e-31 * C)
    kernel = (1.0 * 3.0 + 0.25 * 16.4 - 0.125 * 2.0) / PHI**2
    mass = (lam / (math.pi * r_c)) * (rho_f * v * v / (2.0 * C * C)) * r_c**3 * kernel / (1.0 - (v / C) ** 2)
    out = ME.evaluate(inp)
    assert out.geometric_gate == pytest.approx(548.144, abs=5e-4)
    assert out.mass_kg == pytest.approx(mass, rel=1e-14)


@pytest.mark.parametrize("v_norm", [1093845.63, 0.0, C, 3.0 * C], ids=["model", "rest", "light", "superluminal"])
def test_explicit_swirl_clock_overrides_the_speed(v_norm):
    out = ME.evaluate(make_input(v_norm=v_norm, explicit_swirl_clock=0.5))
    assert (out.swirl_clock, out.clock_impedance) == (0.5, 4.0)


def test_light_speed_swirl_succeeds_with_unit_explicit_clock():
    out = ME.evaluate(make_input(v_norm=C, explicit_swirl_clock=1.0, **KERNEL))
    assert out.clock_impedance == 1.0
    assert out.rho_E == K.swirl_energy_density(7e-07, C)


def test_evaluate_leaves_its_input_untouched():
    inp = make_input(gate=1, **KERNEL)
    before = [getattr(inp, f) for f in ("rho_f", "v_norm", "r_c", "lambda_c", "gate", "c", "explicit_swirl_clock")]
    ME.evaluate(inp)
    assert [getattr(inp, f) for f in ("rho_f", "v_norm", "r_c", "lambda_c", "gate", "c",
                                      "explicit_swirl_clock")] == before
