"""Atomic bridge formulas: guards, closed forms and the atomic physics they reproduce."""

from __future__ import annotations

import math

import pytest

from tolvane import _native

AB = _native.AtomicBridgeModel
K = _native.ZUVCanonicalConstants
V = K.values()
C = 299792458.0
R_C = 1.40897017e-15
V_SWIRL = 1093845.63
NAN = math.nan
# Closed forms a few double operations away from exact: rounding only.
REL = 1e-15

MSG_PAULI = "rho_f must be non-negative; Gamma0, L, and a_cut must be positive."


def test_static_methods_in_order_with_argument_names(static_surface):
    assert static_surface(AB) == [
        ("eta0", ["v_swirl", "c=299792458.0"]),
        ("bohr_radius_zuv", ["r_c", "alpha"]),
        ("rydberg_energy", ["hbar", "reduced_mass", "a0"]),
        ("lambda_zuv", ["rho_core", "v_swirl", "r_c"]),
        ("soft_core_potential", ["r", "Lambda", "r_c"]),
        ("soft_core_force", ["r", "Lambda", "r_c"]),
        ("clock_branch_factor", ["sigma", "eta0", "gamma"]),
        ("scalar_clock_potential_linear", ["sigma", "E_R", "eta0", "gamma"]),
        ("orbit_coupling_energy", ["sigma", "E_R", "eta0", "anticommutator_value"]),
        ("frozen_linear_interaction", ["sigma", "E_R", "eta0", "gamma", "anticommutator_value"]),
        ("pauli_barrier_scale", ["rho_f", "Gamma0", "L", "a_cut", "shape_factor=1.0"]),
        ("omega_z_from_displacement_gradient", ["Omega", "dxi_dz"]),
        ("u_theta_uniform_vorticity", ["r", "omega_z"]),
        ("gamma_from_uniform_vorticity", ["r", "omega_z", "Gamma0"]),
        ("helical_packet_gamma", ["r", "phi", "z", "t", "A_gamma", "w_r", "w_z", "v", "m", "k", "omega"]),
    ]
    with pytest.raises(TypeError):
        AB()


def test_formula_classes_registered_in_topic_order(registered_names):
    order = [n for n in registered_names(_native) if n in {
        "ZUVCanonicalConstants", "ZUVMasterEquation", "ChronosKelvinTransport", "ZUVTensionScales",
        "AtomicBridgeModel", "SpectroscopicGap"}]
    assert order == ["ZUVCanonicalConstants", "ZUVMasterEquation", "ChronosKelvinTransport", "ZUVTensionScales",
                     "AtomicBridgeModel", "SpectroscopicGap"]


@pytest.mark.parametrize(
    ("call", "message"),
    [
        (lambda: AB.eta0(1.0, 0.0), "c must be positive."),
        (lambda: AB.bohr_radius_zuv(0.0, 1.0), "r_c and alpha must be positive."),
        (lambda: AB.bohr_radius_zuv(1.0, -1.0), "r_c and alpha must be positive."),
        (lambda: AB.rydberg_energy(1.0, -0.0, 1.0), "hbar, reduced_mass, and a0 must be positive."),
        (lambda: AB.rydberg_energy(1.0, 1.0, 0.0), "hbar, reduced_mass, and a0 must be positive."),
        (lambda: AB.lambda_zuv(0.0, 1.0, 1.0), "rho_core, v_swirl, and r_c must be positive."),
        (lambda: AB.lambda_zuv(1.0, -1.0, 1.0), "rho_core, v_swirl, and r_c must be positive."),
        (lambda: AB.soft_core_potential(1.0, 1.0, 0.0), "r_c must be positive."),
        (lambda: AB.soft_core_force(1.0, 1.0, -1.0), "r_c must be positive."),
        (lambda: AB.pauli_barrier_scale(-1.0, 1.0, 1.0, 1.0, -1.0), MSG_PAULI),
        (lambda: AB.pauli_barrier_scale(1.0, 0.0, 1.0, 1.0), MSG_PAULI),
        (lambda: AB.pauli_barrier_scale(1.0, 1.0, 1.0, -0.0), MSG_PAULI),
        (lambda: AB.pauli_barrier_scale(1.0, 1.0, 1.0, 1.0, -1.0), "shape_factor must be non-negative."),
        (lambda: AB.gamma_from_uniform_vorticity(1.0, 1.0, 0.0), "Gamma0 must be positive."),
        (lambda: AB.helical_packet_gamma(0, 0, 0, 0, 1, 0.0, 1, 0, 0, 0, 0), "w_r and w_z must be positive."),
        (lambda: AB.helical_packet_gamma(0, 0, 0, 0, 1, 1, -1.0, 0, 0, 0, 0), "w_r and w_z must be positive."),
    ],
    ids=["eta0-c", "bohr-r_c", "bohr-alpha", "rydberg-mass", "rydberg-a0", "lambda-rho", "lambda-v",
         "potential-r_c", "force-r_c", "pauli-first-message-wins", "pauli-gamma0", "pauli-a_cut",
         "pauli-shape", "gamma0", "packet-w_r", "packet-w_z"],
)
def test_guard_messages_and_order(raises_exactly, call, message):
    with raises_exactly(ValueError, message):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: AB.eta0(1.0, NAN),
        lambda: AB.bohr_radius_zuv(NAN, 1.0),
        lambda: AB.rydberg_energy(1.0, NAN, 1.0),
        lambda: AB.lambda_zuv(1.0, 1.0, NAN),
        lambda: AB.soft_core_potential(1.0, 1.0, NAN),
        lambda: AB.soft_core_force(1.0, 1.0, NAN),
        lambda: AB.pauli_barrier_scale(NAN, 1.0, 1.0, 1.0, NAN),
        lambda: AB.gamma_from_uniform_vorticity(1.0, 1.0, NAN),
        lambda: AB.helical_packet_gamma(0, 0, 0, 0, 1, NAN, NAN, 0, 0, 0, 0),
    ],
    ids=["eta0", "bohr", "rydberg", "lambda", "potential", "force", "pauli", "gamma", "packet"],
)
def test_nan_passes_every_guard(call):
    assert math.isnan(call())


@pytest.mark.parametrize(
    ("call", "expected"),
    [
        (lambda: AB.eta0(299792458.0), 1.0),
        (lambda: AB.eta0(-3.0, 4.0), -0.75),
        (lambda: AB.bohr_radius_zuv(1.0, 2.0), 0.5),
        (lambda: AB.rydberg_energy(1.0, 0.5, 1.0), 1.0),
        (lambda: AB.rydberg_energy(3.0, 2.0, 0.5), 9.0),
        (lambda: AB.lambda_zuv(1.0, 2.0, 0.5), 4.0 * math.pi * 4.0 / 16.0),
        (lambda: AB.soft_core_potential(0.0, 2.0, 0.5), -4.0),
        (lambda: AB.soft_core_potential(3.0, 5.0, 4.0), -1.0),
        (lambda: AB.soft_core_potential(-3.0, -5.0, 4.0), 1.0),
        (lambda: AB.soft_core_force(0.0, 2.0, 0.5), 0.0),
        (lambda: AB.soft_core_force(3.0, 125.0, 4.0), -3.0),
        (lambda: AB.clock_branch_factor(-1.0, 0.5, 4.0), -1.0),
        (lambda: AB.scalar_clock_potential_linear(1.0, 3.0, 0.5, 2.0), -6.0),
        (lambda: AB.orbit_coupling_energy(-1.0, 3.0, 0.5, 2.0), -1.5),
        (lambda: AB.frozen_linear_interaction(1.0, 3.0, 0.5, 2.0, 2.0), 1.5 - 6.0),
        (lambda: AB.pauli_barrier_scale(0.0, 1.0, 1.0, 1.0), 0.0),
        (lambda: AB.pauli_barrier_scale(2.0, 3.0, 5.0, 0.5), 2.0 * 9.0 / (4.0 * math.pi) * 10.0),
        (lambda: AB.pauli_barrier_scale(2.0, 3.0, 5.0, 0.5, 0.25), 0.25 * 2.0 * 9.0 / (4.0 * math.pi) * 10.0),
        (lambda: AB.omega_z_from_displacement_gradient(3.0, -0.5), -3.0),
        (lambda: AB.u_theta_uniform_vorticity(4.0, -3.0), -6.0),
        (lambda: AB.gamma_from_uniform_vorticity(2.0, 3.0, math.pi), 12.0),
    ],
    ids=["eta0-default-c", "eta0-sign", "bohr", "rydberg-unit", "rydberg", "lambda", "potential-at-centre",
         "potential-3-4-5", "potential-odd-in-lambda", "force-at-centre", "force-3-4-5", "clock-branch",
         "scalar-clock", "orbit-coupling", "frozen", "pauli-empty-fluid", "pauli", "pauli-shape",
         "displacement-gradient", "solid-body-swirl", "uniform-circulation"],
)
def test_closed_forms(call, expected):
    assert call() == pytest.approx(expected, rel=REL, abs=0.0)


@pytest.mark.parametrize("r", [0.0, 0.3, 1.0, 2.5, -1.7, 40.0])
def test_soft_core_force_is_minus_the_potential_gradient(r):
    # Central difference with h = 1e-5: truncation ~h^2 V''' ~ 1e-10, rounding
    # ~eps/h ~ 1e-11 on values of order one.
    lam, r_c, h = 2.0, 0.7, 1e-5
    slope = (AB.soft_core_potential(r + h, lam, r_c) - AB.soft_core_potential(r - h, lam, r_c)) / (2.0 * h)
    assert AB.soft_core_force(r, lam, r_c) == pytest.approx(-slope, rel=1e-8, abs=1e-10)


def test_soft_core_potential_is_coulomb_far_from_the_core():
    # -Lambda / sqrt(r^2 + r_c^2) = -Lambda / r (1 - r_c^2 / (2 r^2) + ...).
    r, lam, r_c = 1e4, 3.0, 1.0
    assert AB.soft_core_potential(r, lam, r_c) == pytest.approx(-lam / r * (1.0 - 0.5 / r**2), rel=1e-15)


@pytest.mark.parametrize("r", [0.5, 1.0, 3.0])
def test_uniform_vorticity_circulation_is_the_line_integral_of_the_swirl(r):
    # Stokes: circulation inside r = 2 pi r u_theta = omega_z pi r^2.
    omega_z, gamma0 = 1.7, 2.3
    line_integral = 2.0 * math.pi * r * AB.u_theta_uniform_vorticity(r, omega_z)
    assert AB.gamma_from_uniform_vorticity(r, omega_z, gamma0) * gamma0 == pytest.approx(line_integral, rel=REL)


def test_frozen_interaction_is_the_sum_of_its_two_terms():
    args = (0.7, 13.6, 0.00364, 1.3, -2.9)
    expected = AB.orbit_coupling_energy(*args[:3], args[4]) + AB.scalar_clock_potential_linear(*args[:4])
    assert AB.frozen_linear_interaction(*args) == expected


PACKET = dict(A_gamma=2.5, w_r=0.4, w_z=1.5, v=3.0, m=2, k=0.8, omega=5.0)


def packet(r, phi, z, t, **overrides):
    p = {**PACKET, **overrides}
    return AB.helical_packet_gamma(r, phi, z, t, p["A_gamma"], p["w_r"], p["w_z"], p["v"], p["m"], p["k"],
                                   p["omega"])


def test_helical_packet_peaks_at_its_moving_centre():
    t = 0.7
    z = PACKET["v"] * t
    phi = (PACKET["omega"] * t - PACKET["k"] * z) / PACKET["m"]  # zero phase
    assert packet(0.0, phi, z, t) == pytest.approx(PACKET["A_gamma"], rel=REL)


@pytest.mark.parametrize(
    ("r", "dz", "factor"),
    [(0.4, 0.0, math.exp(-0.5)), (0.0, 1.5, math.exp(-0.5)), (0.8, 3.0, math.exp(-2.0) * math.exp(-2.0))],
    ids=["one-radial-width", "one-axial-width", "two-widths-each"],
)
def test_helical_packet_gaussian_envelopes(r, dz, factor):
    # Phase held at zero: phi absorbs k z - omega t.
    t = 0.3
    z = PACKET["v"] * t + dz
    phi = (PACKET["omega"] * t - PACKET["k"] * z) / PACKET["m"]
    assert packet(r, phi, z, t) == pytest.approx(PACKET["A_gamma"] * factor, rel=1e-14)


def test_helical_packet_has_m_fold_symmetry_and_a_node_a_quarter_turn_out():
    base = packet(0.2, 0.3, 1.1, 0.4)
    assert packet(0.2, 0.3 + 2.0 * math.pi / PACKET["m"], 1.1, 0.4) == pytest.approx(base, rel=1e-13)
    # m phi = pi/2 with k = omega = 0: cos vanishes to rounding of pi/2.
    assert packet(0.2, math.pi / (2 * PACKET["m"]), 0.0, 0.0, k=0.0, omega=0.0) == pytest.approx(0.0, abs=1e-15)


@pytest.mark.parametrize("m", [1.5, 2**31, -(2**31) - 1], ids=["float", "above-int32", "below-int32"])
def test_helical_packet_azimuthal_number_is_an_int32(m):
    with pytest.raises(TypeError):
        packet(0.0, 0.0, 0.0, 0.0, m=m)


# --- atomic physics of the model's constants ----------------------------------


def test_bohr_radius_from_the_core_radius():
    # a0 (CODATA 2018) = 5.29177210903e-11 m; r_c is quoted to 9 digits.
    assert AB.bohr_radius_zuv(R_C, V.alpha) == pytest.approx(5.29177210903e-11, rel=2e-8)


def test_rydberg_energy_from_that_bohr_radius():
    # hbar^2 / (2 m_e a0^2) = R_infinity h c = 2.1798723611035e-18 J.
    a0 = AB.bohr_radius_zuv(R_C, V.alpha)
    assert AB.rydberg_energy(V.hbar, V.m_e, a0) == pytest.approx(2.1798723611035e-18, rel=1e-7)


def test_swirl_speed_ratio_is_half_the_fine_structure_constant():
    assert AB.eta0(V_SWIRL) == pytest.approx(V.alpha / 2.0, rel=1e-8)
    assert AB.eta0(V_SWIRL) == K.eta0(V_SWIRL)
