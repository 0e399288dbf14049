"""Tension scales: guards, closed forms and the physics of the model's constants."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

TS = _native.ZUVTensionScales
K = _native.ZUVCanonicalConstants
V = K.values()
C = 299792458.0
NAN = math.nan

MSG_SPRING = "F_swirl_max, r_c, and n must be positive."
MSG_STIFFNESS = "V_K must be non-negative; hbar and omega must be positive."


def test_static_methods_in_order_with_argument_names(static_surface):
    assert static_surface(TS) == [
        ("F_swirl_max", ["hbar", "omega_c", "r_c"]),
        ("F_gr_max", ["c", "G"]),
        ("gravitational_fine_structure", ["G", "m_e", "hbar", "c"]),
        ("tension_ratio_from_couplings", ["alpha_g", "alpha"]),
        ("coulomb_force_at_core", ["e_charge", "epsilon_0", "r_c"]),
        ("electron_spring_constant", ["F_swirl_max", "r_c", "n=2.0"]),
        ("electron_spring_frequency", ["F_swirl_max", "r_c", "m_e", "n=2.0"]),
        ("electron_spring_energy", ["F_swirl_max", "r_c", "n=2.0"]),
        ("rydberg_from_zuv", ["v_swirl", "r_c", "c"]),
        ("swirl_impedance", ["P_K", "v_K"]),
        ("dimensionless_stiffness_ratio", ["P_K", "V_K", "hbar", "omega"]),
    ]
    with pytest.raises(TypeError):
        TS()


def test_registered_between_kelvin_transport_and_delay_selector(registered_names):
    order = registered_names(_native)
    assert order.index("ZUVMasterEquation") < order.index("ZUVTensionScales")
    assert order.index("ChronosKelvinTransport") < order.index("ZUVTensionScales")


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: TS.F_swirl_max(0.0, 1.0, 1.0), "hbar, omega_c, and r_c must be positive."),
        (lambda: TS.F_swirl_max(1.0, 1.0, -0.0), "hbar, omega_c, and r_c must be positive."),
        (lambda: TS.F_gr_max(0.0, 1.0), "c and G must be positive."),
        (lambda: TS.F_gr_max(1.0, -1.0), "c and G must be positive."),
        (lambda: TS.gravitational_fine_structure(1.0, 1.0, 1.0, 0.0), "arguments must be positive."),
        (lambda: TS.gravitational_fine_structure(-1.0, 1.0, 1.0, 1.0), "arguments must be positive."),
        (lambda: TS.tension_ratio_from_couplings(1.0, 0.0), "alpha must be positive."),
        (lambda: TS.coulomb_force_at_core(1.0, 0.0, 1.0), "epsilon_0 and r_c must be positive."),
        (lambda: TS.coulomb_force_at_core(1.0, 1.0, -1.0), "epsilon_0 and r_c must be positive."),
        (lambda: TS.electron_spring_constant(0.0, 1.0), MSG_SPRING),
        (lambda: TS.electron_spring_constant(1.0, 1.0, n=-2.0), MSG_SPRING),
        (lambda: TS.electron_spring_frequency(1.0, 0.0, 0.0), "m_e must be positive."),
        (lambda: TS.electron_spring_frequency(1.0, 1.0, -1.0, n=0.0), "m_e must be positive."),
        (lambda: TS.electron_spring_frequency(1.0, 0.0, 1.0), MSG_SPRING),
        (lambda: TS.electron_spring_frequency(1.0, 1.0, 1.0, n=0.0), MSG_SPRING),
        (lambda: TS.electron_spring_energy(1.0, -0.0), MSG_SPRING),
        (lambda: TS.electron_spring_energy(1.0, 1.0, n=0.0), MSG_SPRING),
        (lambda: TS.rydberg_from_zuv(1.0, 1.0, 0.0), "v_swirl, r_c, and c must be positive."),
        (lambda: TS.rydberg_from_zuv(-1.0, 1.0, 1.0), "v_swirl, r_c, and c must be positive."),
        (lambda: TS.swirl_impedance(1.0, 0.0), "v_K must be positive."),
        (lambda: TS.dimensionless_stiffness_ratio(1.0, -1.0, 1.0, 1.0), MSG_STIFFNESS),
        (lambda: TS.dimensionless_stiffness_ratio(1.0, 1.0, 0.0, 1.0), MSG_STIFFNESS),
        (lambda: TS.dimensionless_stiffness_ratio(1.0, 1.0, 1.0, -1.0), MSG_STIFFNESS),
    ],
    ids=["swirl-hbar", "swirl-r_c", "gr-c", "gr-G", "alpha_g-c", "alpha_g-G", "ratio-alpha", "coulomb-eps",
         "coulomb-r_c", "spring-F", "spring-n", "frequency-mass-first", "frequency-mass-before-n",
         "frequency-r_c", "frequency-n", "energy-r_c", "energy-n", "rydberg-c", "rydberg-v", "impedance",
         "stiffness-V_K", "stiffness-hbar", "stiffness-omega"],
)
def test_guard_messages_and_order(raises_exactly, call, message):
    with raises_exactly(ValueError, message):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: TS.F_swirl_max(NAN, 1.0, 1.0),
        lambda: TS.F_gr_max(1.0, NAN),
        lambda: TS.gravitational_fine_structure(1.0, NAN, 1.0, 1.0),
        lambda: TS.tension_ratio_from_couplings(1.0, NAN),
        lambda: TS.coulomb_force_at_core(1.0, NAN, 1.0),
        lambda: TS.electron_spring_constant(1.0, NAN),
        lambda: TS.electron_spring_frequency(1.0, 1.0, NAN),
        lambda: TS.electron_spring_energy(1.0, 1.0, NAN),
        lambda: TS.rydberg_from_zuv(1.0, NAN, 1.0),
        lambda: TS.swirl_impedance(1.0, NAN),
        lambda: TS.dimensionless_stiffness_ratio(1.0, NAN, 1.0, 1.0),
    ],
    ids=["swirl", "gr", "alpha_g", "ratio", "coulomb", "spring", "frequency", "energy", "rydberg",
         "impedance", "stiffness"],
)
def test_nan_passes_every_guard(call):
    assert math.isnan(call())


# --- closed forms -----------------------------------------------------------

# Each value is a handful of double operations away from the exact rational
# or closed form, so 1e-15 relative leaves room for rounding only.
REL = 1e-15


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        (lambda: TS.F_gr_max(1.0, 0.25), 1.0),
        (lambda: TS.F_gr_max(3.0, 2.0), 81.0 / 8.0),
        (lambda: TS.gravitational_fine_structure(2.0, 3.0, 4.0, 5.0), 18.0 / 20.0),
        (lambda: TS.tension_ratio_from_couplings(-0.5, 4.0), -0.5),
        (lambda: TS.coulomb_force_at_core(2.0, 1.0 / (4.0 * math.pi), 0.5), 16.0),
        (lambda: TS.coulomb_force_at_core(-2.0, 1.0 / (4.0 * math.pi), 0.5), 16.0),
        (lambda: TS.electron_spring_constant(4.0, 1.0), 2.0),
        (lambda: TS.electron_spring_constant(6.0, 1.0, 3.0), 2.0),
        (lambda: TS.electron_spring_energy(4.0, 1.0), 1.0),
        (lambda: TS.electron_spring_energy(12.0, 2.0, 3.0), 4.0),
        (lambda: TS.electron_spring_frequency(4.0, 1.0, 2.0), 1.0),
        (lambda: TS.electron_spring_frequency(18.0, 1.0, 0.5, 1.0), 6.0),
        (lambda: TS.rydberg_from_zuv(2.0, 1.0, 1.0), 8.0 / math.pi),
        (lambda: TS.swirl_impedance(-3.0, 2.0), -1.5),
        (lambda: TS.dimensionless_stiffness_ratio(3.0, 0.0, 1.0, 1.0), 0.0),
        (lambda: TS.dimensionless_stiffness_ratio(-3.0, 4.0, 2.0, 0.5), -12.0),
    ],
    ids=["gr-unit", "gr-fourth-power", "alpha_g", "ratio-negative-coupling", "coulomb",
         "coulomb-negative-charge", "spring-default-n", "spring-n3", "energy-default-n", "energy-n3",
         "frequency", "frequency-n1", "rydberg", "impedance-negative-power", "stiffness-zero-volume",
         "stiffness"],
)
def test_closed_forms(call, expected):
    assert call() == pytest.approx(expected, rel=REL, abs=0.0)


# --- physics of the model's constants ------------------------------------------


def test_swirl_tension_of_the_constants_is_the_canonical_one():
    assert TS.F_swirl_max(V.hbar, V.omega_c, V.r_c) == V.F_swirl_max


def test_electron_spring_oscillates_at_c_over_two_core_radii():
    # hbar omega_c = m_e c^2 makes k / m_e = c^2 / (4 r_c^2); the inputs agree
    # to rounding, so 1e-12 is generous.
    assert TS.electron_spring_frequency(V.F_swirl_max, V.r_c, V.m_e) == pytest.approx(C / (2.0 * V.r_c), rel=1e-12)


def test_electron_spring_stores_an_eighth_of_the_rest_energy():
    assert TS.electron_spring_energy(V.F_swirl_max, V.r_c) == pytest.approx(V.m_e * C * C / 8.0, rel=1e-12)


def test_coulomb_force_at_the_core_is_alpha_hbar_c_over_r_c_squared():
    # alpha = e^2 / (4 pi eps0 hbar c) holds for the CODATA 2018 values to
    # their ~1.5e-10 relative uncertainty; 1e-8 as stated for the model.
    got = TS.coulomb_force_at_core(V.e_charge, K.epsilon_0(), V.r_c)
    assert got == pytest.approx(V.alpha * V.hbar * C / V.r_c**2, rel=1e-8)


def test_gravitational_fine_structure_of_the_electron():
    # G m_e^2 / (hbar c) = 1.75181e-45; G (CODATA 2018) known to 2.2e-5.
    got = TS.gravitational_fine_structure(6.67430e-11, V.m_e, V.hbar, C)
    assert got == pytest.approx(1.75181e-45, rel=1e-5)


def test_rydberg_constant_from_the_swirl_model():
    # R_infinity (CODATA 2018) = 10973731.568160 1/m; the model's r_c and
    # v_swirl are quoted to 9 digits, which bounds the agreement at ~2e-8.
    got = TS.rydberg_from_zuv(1093845.63, 1.40897017e-15, C)
    assert got == pytest.approx(10973731.568160, rel=2e-8)
    assert got == K.rydberg_zuv(1093845.63, 1.40897017e-15, C)


def test_maximal_gravitational_tension_is_c4_over_4g():
    # A quarter of the Planck force c^4 / G = 1.21026e44 N (G = 6.67430e-11,
    # the force quoted to 6 digits).
    assert TS.F_gr_max(C, 6.67430e-11) == pytest.approx(1.21026e44 / 4.0, rel=5e-6)


def test_gravitational_to_swirl_tension_ratio():
    # 4 alpha_g / alpha with the electron's couplings: 9.6e-43.
    alpha_g = TS.gravitational_fine_structure(6.67430e-11, V.m_e, V.hbar, C)
    assert TS.tension_ratio_from_couplings(alpha_g, V.alpha) == pytest.approx(4.0 * 1.75181e-45 / V.alpha, rel=1e-5)
