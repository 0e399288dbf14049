"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/particle: the ab initio evaluator, the master equation, tension scales, the atomic bridge and spectroscopic-gap
formulas, Chronos-Kelvin transport, core torsion (with the link-field gate it registers), the filament mass integral
and the vortex-ring closure."""

from __future__ import annotations

import mpmath

from entry_arguments import ring
from numeric_relations import (ClosedForm, Default, NonFinite, Row, Scale, at, each, formula, found, log_uniform,
                               rows)
from tolvane import _native

LOOP = ring(40)


def evaluator() -> _native.ParticleEvaluator:
    return _native.ParticleEvaluator([LOOP])


def closure() -> _native.GoldenNLSClosure:
    return _native.GoldenNLSClosure(_native.DensityRegime.CORE_DOMINATED)


def lamb_oseen(arg0, arg1, arg2, arg3):
    """Gamma / (2 pi r) (1 - exp(-r^2 / (4 nu t))), and its limit 0 at r = 0."""
    if arg1 == 0:
        return mpmath.mpf(0)
    return arg0 / (2 * mpmath.pi * arg1) * -mpmath.expm1(-arg1 ** 2 / (4 * arg2 * arg3))


def lamb_oseen_sample(rng):
    return {"arg0": log_uniform(rng, 1e-50, 1e50), "arg1": log_uniform(rng, 1e-150, 1e150),
            "arg2": log_uniform(rng, 1e-50, 1e50), "arg3": log_uniform(rng, 1e-50, 1e50)}


C = "ChronosKelvinTransport."
T = "ZUVTensionScales."
A = "AtomicBridgeModel."
G = "SpectroscopicGap."
M = "ZUVMasterEquation."
N = "GoldenNLSClosure."
# The formulas use these doubles, not the real numbers.
PI = 3.141592653589793
TWO_PI = 6.283185307179586
FOUR_PI = 12.566370614359172
TWO_PI_CUBED = 62.01255336059963
JOULE_PER_EV = 1.602176634e-19
PHI = (1 + mpmath.sqrt(5)) / 2
WIDE = (1e-120, 1e120)
SIGNED = (1e-120, 1e120, "signed")
# Over the whole double range, for the formulas whose products and quotients keep their exponents apart (samples whose
# true result is no normal double are left out).
FULL = (1e-300, 1e300)
FULL_SIGNED = (1e-300, 1e300, "signed")
EVEN_KS = (2, -2, 10, -10, 80, -80, 300, -300, 600, -600, 900, -900)
POSITIVE_REFUSALS = ("invalid positive scale.", "arguments must be positive.")


# E0 I and c_T^2 are formed as plain doubles, and the mass's record holds a dimensional residual of them with an
# absolute floor of 1 beside an ok flag: mending the mass alone would leave that residual judging numbers that left
# the range.
# E0 I and c_T^2 overflowed or underflowed where the mass is an ordinary double (NaN for 2.2e215 here; about 40 of
# 97 samples over the double range).
TORSION_MASS_CASES = ({"E0": 1.4e-271, "I": 3.9e-62, "c_T": 1.6e-274}, {"E0": 1e300, "I": 1e300, "c_T": 1e250})


def clock_q(S_t):
    """sqrt(1 - S_t^2), the clock's rate factor."""
    return mpmath.sqrt(1 - S_t ** 2)


def clock_sample(rng):
    """A clock from 0 up to within 1e-16 of 1, with core radii and speeds over the double range."""
    S_t = float(1 - log_uniform(rng, 1e-16, 1.0)) if rng.random() < 0.5 else log_uniform(rng, 1e-300, 1.0)
    return {"S_t": S_t, "r_c": log_uniform(rng, *FULL), "c": log_uniform(rng, *FULL)}


def omega_sample(rng):
    """omega below its top speed 2c/r_c by a factor from 1e-16 to 1e-30 short of it, at every scale."""
    c, r_c = log_uniform(rng, *WIDE), log_uniform(rng, *WIDE)
    fraction = float(1 - log_uniform(rng, 1e-16, 1.0)) if rng.random() < 0.5 else log_uniform(rng, 1e-30, 1.0)
    return {"omega": 2 * c / r_c * fraction, "r_c": r_c, "c": c}


def hill_sample(rng):
    """A point inside Hill's sphere at every scale."""
    size = log_uniform(rng, 1e-100, 1e100)
    x2, x3 = (float(rng.uniform(-0.7, 0.7)) * size for _ in range(2))
    return {"arg0": log_uniform(rng, *SIGNED), "arg1": x2, "arg2": x3, "arg3": size}


def inside(x2, x3, x4):
    return x4 ** 2 > x2 ** 2 + x3 ** 2


def hill_psi(arg0, arg1, arg2, arg3):
    return arg0 * arg1 * (arg3 ** 2 - (arg1 ** 2 + arg2 ** 2)) if inside(arg1, arg2, arg3) else mpmath.mpf(0)


def hill_omega(arg0, arg1, arg2, arg3):
    return arg0 * (4 * arg2 ** 2 + arg1 ** 2 - arg3 ** 2) if inside(arg1, arg2, arg3) else mpmath.mpf(0)


def helical(r, phi, z, t, A_gamma, w_r, w_z, v, m, k, omega):
    """The packet with its phase m phi + k z - omega t rounded as the double arithmetic rounds it, since the
    cosine of a phase of size p moves by p u: the reference measures the envelopes and the cosine."""
    phase = mpmath.mpf(float(int(m) * float(phi) + float(k) * float(z) - float(omega) * float(t)))
    axial = z - v * t
    return A_gamma * mpmath.exp(-r ** 2 / (2 * w_r ** 2)) * mpmath.exp(-axial ** 2 / (2 * w_z ** 2)) * mpmath.cos(phase)


def packet_sample(rng):
    small = {name: float(rng.uniform(-3.0, 3.0)) for name in ("r", "phi", "z", "t", "v", "k", "omega")}
    return {**small, "A_gamma": log_uniform(rng, *SIGNED), "w_r": log_uniform(rng, 0.5, 4.0),
            "w_z": log_uniform(rng, 0.5, 4.0), "m": int(rng.integers(-3, 4))}


def loop_energy_reference(K_loop):
    def energy(R):
        return (mpmath.log(8 * R / mpmath.mpf(1.40897017e-15)) - PHI) * (K_loop * R)
    return energy


def residual_reference(x, target_mass=mpmath.mpf(9.10938356e-31)):
    """(ln 8x - PHI) x - 2 c^2 m / (K r_c) in the core-dominated regime."""
    K = mpmath.mpf(365.0971348376975)
    return (mpmath.log(8 * x) - PHI) * x - mpmath.mpf(1.7975103574736352e17) * target_mass / (
        K * mpmath.mpf(1.40897017e-15))


ROWS = [
    # The ab initio evaluator, built from a given filament; its methods on such an evaluator.
    # The length sums each edge as norm_past_range: of degree 1 to the bit at every scale (the plain root of summed
    # squares gave inf at 2^600 for 1.19e182 and 0.0 at 2^-600 for 6.91e-180).
    Row("ParticleEvaluator.__init__#2", args={"input_filaments": [LOOP]},
        read=lambda result, obj: obj.get_physical_length_m()),
    Row("ParticleEvaluator.relax", args={"iterations": 3}, instance=evaluator,
        read=lambda result, obj: obj.get_filaments()),
    Row("ParticleEvaluator.get_dimless_ropelength", instance=evaluator),
    Row("ParticleEvaluator.set_tail_approx_config", args=lambda: {"arg0": tail_config()}, instance=evaluator,
        read=lambda result, obj: obj.compute_tail_energy_surrogate_J()),
    Row("ParticleEvaluator.compute_relativistic_metrics", instance=evaluator,
        default=Default(odd_rel=2.0 ** -20, why="the helicity is a single-precision mean: its products round at 2^-24",
                        opt_out=at("circulation", steps=("k=+100", "k=-100", "k=+300", "k=-300", "x1e+100", "x1e-100"),
                                   reason="in single precision"))),
    # Master equation
    Row(M + "topological_kernel"),
    formula(M + "geometric_gate_factor", lambda lambda_c, r_c, gate=2: (lambda_c / (r_c * PI)) ** gate,
            {"lambda_c": WIDE, "r_c": WIDE}, args={"gate": 2}, scale=("lambda_c", "r_c"), degree=0),
    formula(M + "clock_impedance", lambda swirl_clock: 1 / swirl_clock ** 2, {"swirl_clock": (1e-150, 1e150)},
            scale=("swirl_clock",), degree=-2),
    formula(M + "weak_swirl_clock_impedance", lambda v_norm, c: 1 + (v_norm / c) ** 2,
            {"v_norm": SIGNED, "c": WIDE}, scale=("v_norm", "c"), degree=0),
    *(formula(M + name, lambda r_c, lambda_c, L_tot, **density: r_c ** 5 * next(iter(density.values())) *
              TWO_PI_CUBED / lambda_c ** 2 * L_tot,
              {density: WIDE, "r_c": (1e-60, 1e60), "lambda_c": WIDE, "L_tot": SIGNED},
              scale=("r_c", "lambda_c"), degree=3)
      for name, density in (("geometric_baseline_mass", "rho_m"), ("geometric_baseline_mass_from_rho_m", "rho_m"),
                            ("geometric_horn_baseline_mass", "rho_horn"))),
    # rho_E, rho_m and rho_m r_c^3 carry their exponents into the mass: every argument scaled by 2^600 gave rho_m inf
    # for 1.93e169 and the zero kernel's mass NaN for 0.0; now held at every scale.
    Row(M + "evaluate", names={"v_norm": ("swirl_clock",), "c": ("swirl_clock",)}),
    # Chronos-Kelvin transport
    formula(C + "kelvin_invariant", lambda R, omega: R ** 2 * omega, {"R": FULL, "omega": FULL_SIGNED},
            cases=({"R": 3.966805901086537e239, "omega": -1.7235547226326136e-236},
                   {"R": 1.1450279843524484e-249, "omega": 1.8545179016892132e230}),
            scale=("R",), degree=2),
    formula(C + "omega_from_invariant", lambda invariant, R: invariant / R ** 2, {"invariant": FULL_SIGNED, "R": FULL},
            cases=({"invariant": -1.0107915566170941e-162, "R": 3.7351343134488525e-204},
                   {"invariant": -3.446373207507941e200, "R": 1.40026015118299e179}),
            scale=("R",), degree=-2),
    formula(C + "clock_radius_derivative", lambda S_t, R, dR_dt: 2 * (1 - S_t ** 2) / S_t * (dR_dt / R), {},
            sample=lambda rng: {"S_t": clock_sample(rng)["S_t"], "R": log_uniform(rng, *FULL),
                                "dR_dt": log_uniform(rng, *FULL_SIGNED)},
            cases=({"S_t": 1.3565187217147675e-299, "R": 2.3381380349896095e183, "dR_dt": 1.1478465628892772e-224},),
            scale=("R", "dR_dt"), degree=0),
    formula(C + "omega_from_swirl_clock", lambda S_t, r_c, c: clock_q(S_t) * (c / r_c), {}, sample=clock_sample,
            args={"S_t": 0.5, "r_c": 1e-15}, scale=("r_c", "c"), degree=0),
    formula(C + "vorticity_from_swirl_clock", lambda S_t, r_c, c: 2 * clock_q(S_t) * (c / r_c), {},
            sample=clock_sample, cases=({"S_t": 0.9999464406945655, "r_c": 3.3464196946109875e-292,
                                         "c": 1.8176043329833165e18},),
            args={"S_t": 0.5, "r_c": 1e-15}, scale=("r_c", "c"), degree=0),
    formula(C + "swirl_clock_from_omega", lambda omega, r_c, c: mpmath.sqrt(1 - (omega * r_c / (2 * c)) ** 2), {},
            sample=omega_sample, args={"omega": 1e20, "r_c": 1e-15}, scale=("omega", "c"), degree=0),
    formula(C + "chronos_kelvin_invariant", lambda R, S_t, r_c, c: R ** 2 * (2 * clock_q(S_t) * (c / r_c)), {},
            sample=lambda rng: {**clock_sample(rng), "R": log_uniform(rng, *FULL)},
            args={"R": 2.0, "S_t": 0.5, "r_c": 1e-15}, scale=("R",), degree=2),
    formula(C + "radius_from_clock_invariant",
            lambda invariant, S_t, r_c, c: mpmath.sqrt(invariant / (2 * clock_q(S_t) * (c / r_c))), {},
            sample=lambda rng: {**clock_sample(rng), "invariant": log_uniform(rng, *FULL)},
            cases=({"invariant": 1.0677645648332063e-297, "S_t": 0.25585786796772214, "r_c": 2.7620166759955706e161,
                    "c": 2.9686167385564056e203},),
            args={"invariant": 1e-9, "S_t": 0.5, "r_c": 1e-15}, names={"r_c": ("omega",), "S_t": ("omega",)},
            scale=("invariant",), degree=0.5, ks=EVEN_KS),
    # Tension scales
    formula(T + "gravitational_fine_structure", lambda G, m_e, hbar, c: G * m_e ** 2 / (hbar * c),
            {"G": FULL, "m_e": FULL, "hbar": FULL, "c": FULL}, scale=("m_e",), degree=2,
            refusals=POSITIVE_REFUSALS),
    formula(T + "F_swirl_max", lambda hbar, omega_c, r_c: hbar * omega_c / (2 * r_c),
            {"hbar": WIDE, "omega_c": WIDE, "r_c": WIDE}, scale=("r_c",), degree=-1),
    # c^4 keeps its exponent apart: c and G scaled by 2^300 together gave inf for 2.64e269, both 1e100 inf for
    # 2.5e299. The closed form is held where c^4 leaves the double range and the force does not.
    formula(T + "F_gr_max", lambda c, G: c ** 4 / (4 * G), {"c": (1e-150, 1e150), "G": FULL}, scale=("G",), degree=-1,
            cases=({"c": 1e100, "G": 1e100}, {"c": 1e-100, "G": 1e-100})),
    formula(T + "tension_ratio_from_couplings", lambda alpha_g, alpha: 4 * alpha_g / alpha,
            {"alpha_g": SIGNED, "alpha": WIDE}, scale=("alpha_g", "alpha"), degree=0),
    formula(T + "coulomb_force_at_core", lambda e_charge, epsilon_0, r_c: e_charge ** 2 / (FOUR_PI * epsilon_0 *
                                                                                         r_c ** 2),
            {"e_charge": FULL_SIGNED, "epsilon_0": FULL, "r_c": FULL}, scale=("r_c",),
            degree=-2),
    formula(T + "electron_spring_constant", lambda F_swirl_max, r_c, n: F_swirl_max / (r_c * n),
            {"F_swirl_max": WIDE, "r_c": WIDE, "n": WIDE}, scale=("F_swirl_max",)),
    formula(T + "electron_spring_frequency", lambda F_swirl_max, r_c, m_e, n: mpmath.sqrt(F_swirl_max / (r_c * n) /
                                                                                           m_e),
            {"F_swirl_max": WIDE, "r_c": WIDE, "m_e": WIDE, "n": WIDE}, scale=("F_swirl_max", "m_e"), degree=0),
    formula(T + "electron_spring_energy", lambda F_swirl_max, r_c, n: F_swirl_max / (r_c * n) * r_c ** 2 / 2,
            {"F_swirl_max": WIDE, "r_c": WIDE, "n": WIDE}, scale=("F_swirl_max",)),
    formula(T + "rydberg_from_zuv", lambda v_swirl, r_c, c: v_swirl ** 3 / (r_c * PI * c ** 3),
            {"v_swirl": WIDE, "r_c": WIDE, "c": WIDE}, scale=("v_swirl", "c"), degree=0),
    formula(T + "swirl_impedance", lambda P_K, v_K: P_K / v_K, {"P_K": SIGNED, "v_K": WIDE}, scale=("P_K",)),
    formula(T + "dimensionless_stiffness_ratio", lambda P_K, V_K, hbar, omega: P_K * V_K / (hbar * omega),
            {"P_K": FULL_SIGNED, "V_K": FULL, "hbar": FULL, "omega": FULL}, scale=("P_K",)),
    # Atomic bridge
    formula(A + "eta0", lambda v_swirl, c: v_swirl / c, {"v_swirl": SIGNED, "c": WIDE}, scale=("v_swirl", "c"),
            degree=0),
    formula(A + "bohr_radius_zuv", lambda r_c, alpha: 2 * r_c / alpha ** 2, {"r_c": FULL, "alpha": FULL},
            scale=("r_c",)),
    formula(A + "rydberg_energy", lambda hbar, reduced_mass, a0: hbar ** 2 / (2 * reduced_mass * a0 ** 2),
            {"hbar": FULL, "reduced_mass": FULL, "a0": FULL}, scale=("a0",), degree=-2),
    formula(A + "lambda_zuv", lambda rho_core, v_swirl, r_c: r_c ** 4 * (FOUR_PI * rho_core * v_swirl ** 2),
            {"rho_core": (1e-160, 1e160), "v_swirl": (1e-160, 1e160), "r_c": (1e-80, 1e80)}, scale=("r_c",), degree=4),
    formula(A + "soft_core_potential", lambda r, Lambda, r_c: -Lambda / mpmath.sqrt(r ** 2 + r_c ** 2),
            {"r": SIGNED, "Lambda": SIGNED, "r_c": WIDE}, scale=("r", "r_c"), degree=-1),
    formula(A + "soft_core_force", lambda r, Lambda, r_c: -Lambda * r / (r ** 2 + r_c ** 2) ** 1.5,
            {"r": SIGNED, "Lambda": SIGNED, "r_c": WIDE}, scale=("r", "r_c"), degree=-2),
    formula(A + "clock_branch_factor", lambda sigma, eta0, gamma: 1 + sigma * eta0 * gamma,
            {"sigma": (1e-40, 1e40, "signed"), "eta0": (1e-40, 1e40, "signed"), "gamma": (1e-40, 1e40, "signed")},
            why="1 + sigma eta0 gamma cancels where the product is near -1: within 1e-12 of the terms' size",
            absolute=1e-15),
    formula(A + "scalar_clock_potential_linear", lambda sigma, E_R, eta0, gamma: -2 * sigma * E_R * eta0 * gamma,
            {"sigma": FULL_SIGNED, "E_R": FULL_SIGNED, "eta0": FULL_SIGNED,
             "gamma": FULL_SIGNED}, scale=("E_R",)),
    formula(A + "orbit_coupling_energy",
            lambda sigma, E_R, eta0, anticommutator_value: sigma * (E_R * eta0 / 2) * anticommutator_value,
            {"sigma": FULL_SIGNED, "E_R": FULL_SIGNED, "eta0": FULL_SIGNED,
             "anticommutator_value": FULL_SIGNED}, scale=("E_R",)),
    formula(A + "frozen_linear_interaction",
            lambda sigma, E_R, eta0, gamma, anticommutator_value: sigma * (E_R * eta0 / 2) * anticommutator_value -
            2 * sigma * E_R * eta0 * gamma,
            {"sigma": FULL_SIGNED, "E_R": FULL_SIGNED, "eta0": FULL_SIGNED,
             "gamma": FULL_SIGNED, "anticommutator_value": FULL_SIGNED}, scale=("E_R",),
            why="a sum of two terms that cancels where they nearly agree: within 1e-12 of the larger term",
            absolute=1e-15),
    formula(A + "pauli_barrier_scale",
            lambda rho_f, Gamma0, L, a_cut, shape_factor=1.0: shape_factor * (rho_f * Gamma0 ** 2 / FOUR_PI) * (L / a_cut),
            {"rho_f": FULL, "Gamma0": FULL, "L": FULL, "a_cut": FULL}, scale=("L", "a_cut"), degree=0),
    formula(A + "omega_z_from_displacement_gradient", lambda Omega, dxi_dz: 2 * Omega * dxi_dz,
            {"Omega": SIGNED, "dxi_dz": SIGNED}, scale=("Omega",)),
    formula(A + "u_theta_uniform_vorticity", lambda r, omega_z: omega_z * r / 2, {"r": SIGNED, "omega_z": SIGNED},
            scale=("r",)),
    formula(A + "gamma_from_uniform_vorticity", lambda r, omega_z, Gamma0: omega_z * PI * r ** 2 / Gamma0,
            {"r": FULL_SIGNED, "omega_z": FULL_SIGNED, "Gamma0": FULL}, scale=("r",), degree=2),
    formula(A + "helical_packet_gamma", helical, {}, sample=packet_sample, scale=("A_gamma",), absolute=1e-14,
            why="the envelopes and the cosine of the rounded phase, within 1e-12 and 1e-14 of A_gamma"),
    # Spectroscopic gap
    formula(G + "kelvin_gap_joule", lambda hbar, v_swirl, r_c, multiplier: v_swirl * hbar * multiplier / r_c,
            {"hbar": FULL, "v_swirl": FULL, "r_c": FULL, "multiplier": FULL}, scale=("r_c",), degree=-1,
            refusals=POSITIVE_REFUSALS),
    formula(G + "kelvin_gap_ev", lambda hbar, v_swirl, r_c, multiplier: v_swirl * hbar * multiplier / r_c /
            JOULE_PER_EV,
            {"hbar": FULL, "v_swirl": FULL, "r_c": FULL, "multiplier": FULL}, scale=("r_c",), degree=-1,
            refusals=POSITIVE_REFUSALS),
    formula(G + "joule_to_ev", lambda E_joule: E_joule / JOULE_PER_EV, {"E_joule": (1e-280, 1e280, "signed")},
            scale=("E_joule",)),
    formula(G + "ev_to_joule", lambda E_ev: E_ev * JOULE_PER_EV, {"E_ev": (1e-280, 1e280, "signed")},
            scale=("E_ev",)),
    formula(G + "boltzmann_suppression", lambda gap_joule, temperature_K, k_B: mpmath.exp(-gap_joule /
                                                                                          (temperature_K * k_B)),
            {"gap_joule": (1e-300, 300.0, "signed"), "temperature_K": (1e-100, 1e100)},
            args={"k_B": 1.0}, scale=("gap_joule", "temperature_K"), degree=0, rel=1e-13 * 700,
            why="exp of a quotient of size up to 700 carries its rounding 700 times: within 7e-11"),
    formula(G + "gap_ratio", lambda transition_ev, gap_ev: gap_ev / transition_ev,
            {"transition_ev": SIGNED, "gap_ev": SIGNED}, scale=("transition_ev", "gap_ev"), degree=0),
    Row(G + "is_decoupled_from_atomic_transition", args={"transition_ev": 0.01, "gap_ev": 1.0},
        refusals=("invalid arguments.",)),
    # Vortex ring and the golden closure
    Row("lamb_oseen_velocity", args={"arg0": 1.0, "arg1": 0.5, "arg2": 1.0, "arg3": 1.0},
        scale=Scale(("arg0", "arg1", "arg2", "arg3"), degree=0),
        closed_form=ClosedForm(lamb_oseen, sample=lamb_oseen_sample,
                               cases=({"arg0": 1.0, "arg1": 0.0, "arg2": 1.0, "arg3": 1.0},
                                      {"arg0": 1.0, "arg1": 1e-8, "arg2": 1.0, "arg3": 1.0},
                                      {"arg0": 1.0, "arg1": 0.5, "arg2": 1.0, "arg3": 1.0}))),
    # Lengths, viscosity and time together: the exponent r^2/(4 nu t) stays, Gamma/(4 pi nu t) goes as 2^-2k.
    formula("lamb_oseen_vorticity", lambda arg0, arg1, arg2, arg3: arg0 / (FOUR_PI * arg2 * arg3) *
            mpmath.exp(-arg1 ** 2 / (4 * arg2 * arg3)), {}, sample=lamb_oseen_sample,
            scale=("arg1", "arg2", "arg3"), degree=-2, rel=1e-13 * 700,
            why="exp of an exponent of size up to 700 carries its rounding 700 times: within 7e-11"),
    formula("hill_circulation", lambda arg0, arg1: arg1 ** 3 * (TWO_PI * arg0) / 3,
            {"arg0": SIGNED, "arg1": (1e-80, 1e80, "signed")}, scale=("arg1",), degree=3),
    formula("hill_velocity", lambda arg0, arg1: arg0 / (5 * arg1), {"arg0": SIGNED, "arg1": SIGNED},
            scale=("arg1",), degree=-1),
    formula("hill_streamfunction", hill_psi, {}, sample=hill_sample, scale=("arg1", "arg2", "arg3"), degree=3,
            args={"arg0": 1.0, "arg1": 0.3, "arg2": 0.4, "arg3": 1.0},
            why="x4^2 - (x2^2 + x3^2) cancels near the sphere: within 1e-12 of x1 x2 x4^2", absolute=1e-15,
            result=lambda value: value),
    formula("hill_vorticity", hill_omega, {}, sample=hill_sample, scale=("arg1", "arg2", "arg3"), degree=2,
            args={"arg0": 1.0, "arg1": 0.3, "arg2": 0.4, "arg3": 1.0},
            why="4 x3^2 + x2^2 - x4^2 cancels: within 1e-12 of x1 x4^2", absolute=1e-15),
    formula(N + "calculate_loop_energy", loop_energy_reference(mpmath.mpf(182.54856741884876)),
            {"R": (1e-200, 1e200)}, instance=closure, args={"R": 1e-15}, absolute=1e-15,
            why="ln(8R/r_c) - PHI cancels near R = r_c e^PHI / 8: within 1e-12 of k R (ln + PHI)"),
    formula(N + "calculate_loop_mass", lambda R: loop_energy_reference(mpmath.mpf(182.54856741884876))(R) /
            mpmath.mpf(8.987551787368176e16), {"R": (1e-200, 1e200)}, instance=closure, args={"R": 1e-15},
            absolute=1e-15, why="as the loop energy"),
    formula(N + "calculate_screened_mass", lambda bare_mass, double_k: PHI ** -double_k * bare_mass,
            {"bare_mass": (1e-280, 1e280, "signed")}, args={"bare_mass": 1e-30, "double_k": 2}, instance=closure,
            scale=("bare_mass",)),
    *rows(N + "infer_geometric_ratio", N + "infer_geometric_ratio_safe", instance=closure,
          default=Default(all=False, why="a target mass, a ratio's bracket and its tolerances: no common factor")),
    formula(N + "geometric_ratio_residual", residual_reference, {"x": (1e-280, 1e280)}, instance=closure,
            absolute=1e-15, why="(ln 8x - PHI) x cancels against the mass term near the root: within 1e-12 of the "
                                "terms' size"),
    formula(N + "infer_effective_base", lambda ratio, exponent_n: ratio ** (1 / exponent_n),
            {"ratio": (1e-300, 1e300), "exponent_n": (1e-2, 1e3)}, args={"ratio": 2.0, "exponent_n": 3.0}),
    formula(N + "predicted_ratio_from_base", lambda base, exponent_n: base ** exponent_n, {"base": (1e-40, 1e40)},
            args={"base": 1.5, "exponent_n": 3}, scale=("base",), degree=3, scale_rel=1e-15,
            scale_why="pow rounds once, not as the product of its factors: within an ulp"),
    formula(N + "relative_error", lambda predicted, observed: abs((predicted - observed) / observed),
            {"predicted": SIGNED, "observed": SIGNED}, args={"predicted": 1.5, "observed": 2.0},
            scale=("predicted", "observed"), degree=0, absolute=1e-15,
            why="predicted - observed cancels where they agree: within 1e-12 of the larger's relative size"),
    # Filament mass integral, core torsion and the link-field gate
    # The two masses apart, each held to its own degree: m_core is the length times a constant (degree 1); m_fluid is
    # near degree 2 from size 1 up, where the physical core radius 1.409e-15 m is small against the points' spacing.
    # m_core is held to the bit at every power of two (the edges summed as norm_past_range: the plain roots gave inf
    # at 2^600 for 2.89e171 and 0.0 at 2^-600 for 1.68e-190).
    Row("compute_zuv_mass", args={"points": LOOP, "chi_spin": 2.0},
        read=lambda result, obj: {"m_core": result[0], "m_fluid": result[1]}, default=Default(
            opt_out=at("lengths", steps=("k=-30", "k=-100", "k=-300", "x1e-100"),
                       reason="so the masses have no single degree in the points"))),
    formula("CoreTorsionAPI.torsion_inertial_mass", lambda E0, I, c_T: E0 * I / c_T ** 2,
            {"E0": FULL, "I": FULL, "c_T": FULL}, result=lambda r: r.mass, args={"E0": 1.0, "I": 2.0, "c_T": 3.0},
            cases=TORSION_MASS_CASES),
    formula("CoreTorsionAPI.torsion_inertial_mass_legacy_factor2", lambda E0, I, c_T: 2 * E0 * I / c_T ** 2,
            {"E0": FULL, "I": FULL, "c_T": FULL}, result=lambda r: r.mass, args={"E0": 1.0, "I": 2.0, "c_T": 3.0},
            cases=TORSION_MASS_CASES),
    # chi_hat = c_T^2 tr / (3 E0) is of degree 2 under all the arguments together: 2 at size 1, 2^1201 at 2^600, which
    # no double holds, so its inf there is right and so is ok False. c_T^2 and the squares now keep their exponents
    # apart where chi_hat and delta_aniso are ordinary numbers (test_core_torsion.py holds such cases).
    Row("CoreTorsionAPI.anisotropy_residuals",
        args={"M_row_major": [2.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 2.0], "E0": 1.0, "c_T": 1.0},
        default=Default(opt_out=at("all", steps=("k=+600", "k=+900"), reason=(
            "`ok` turns False where chi_hat leaves the double range")))),
    Row("LinkFieldGateAPI.evaluate",
        args={"rho_star": 1.0, "Gamma_star": 1.0, "r_star": 1.0, "phase_residual": 0.0}),
]


def tail_config() -> _native.TailApproxConfig:
    config = _native.TailApproxConfig()
    config.enabled, config.radial_samples, config.azimuth_samples = True, 4, 4
    return config

# ---- found by the sweep ----
# Each fault is a strict expected failure: mend it, then remove its entry. A table equal to an earlier row's
# (the same function registered twice, or alike) is written as that row's.

FAULTS = {
}

NOT_READ = {
    'ZUVMasterEquation.topological_kernel': ('input.phi=nan',),
    'ZUVMasterEquation.evaluate': ('input.lambda_c=nan', 'input.topology.phi=nan', 'input.explicit_swirl_clock=nan'),
}

ROWS = found(ROWS, FAULTS, NOT_READ)
