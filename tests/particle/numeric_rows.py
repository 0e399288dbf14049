"""Rows of the numeric sweep (tests/common/test_numeric_sweep.py) for the entry points registered under
core/particle: the ab initio evaluator, the master equation, tension scales, the atomic bridge and spectroscopic-gap
formulas, Chronos-Kelvin transport, core torsion (with the link-field gate it registers), the filament mass integral
and the vortex-ring closure."""

from __future__ import annotations

import mpmath

from entry_arguments import ring
from numeric_relations import ClosedForm, Row, Scale, each, found, log_uniform, rows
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

ROWS = [
    # The ab initio evaluator, built from a given filament; its methods on such an evaluator.
    Row("ParticleEvaluator.__init__#2", args={"input_filaments": [LOOP]},
        read=lambda result, obj: obj.get_physical_length_m()),
    Row("ParticleEvaluator.relax", args={"iterations": 3}, instance=evaluator,
        read=lambda result, obj: obj.get_filaments()),
    Row("ParticleEvaluator.get_dimless_ropelength", instance=evaluator),
    Row("ParticleEvaluator.set_tail_approx_config", args=lambda: {"arg0": tail_config()}, instance=evaluator,
        read=lambda result, obj: obj.compute_tail_energy_surrogate_J()),
    Row("ParticleEvaluator.compute_relativistic_metrics", instance=evaluator),
    # Master equation
    Row(M + "topological_kernel"),
    Row(M + "geometric_gate_factor", args={"lambda_c": 2.4e-12, "r_c": 1.4e-15, "gate": 1}),
    Row(M + "clock_impedance", args={"swirl_clock": 0.5}),
    Row(M + "weak_swirl_clock_impedance", args={"v_norm": 1e6, "c": 3e8}),
    *rows(M + "geometric_baseline_mass", M + "geometric_baseline_mass_from_rho_m", M + "geometric_horn_baseline_mass"),
    Row(M + "evaluate", names={"v_norm": ("swirl_clock",), "c": ("swirl_clock",)}),
    # Chronos-Kelvin transport
    *rows(C + "kelvin_invariant", C + "omega_from_invariant", C + "clock_radius_derivative"),
    *rows(C + "omega_from_swirl_clock", C + "vorticity_from_swirl_clock", args={"S_t": 0.5, "r_c": 1e-15}),
    Row(C + "swirl_clock_from_omega", args={"omega": 1e20, "r_c": 1e-15}),
    Row(C + "chronos_kelvin_invariant", args={"R": 2.0, "S_t": 0.5, "r_c": 1e-15}),
    Row(C + "radius_from_clock_invariant", args={"invariant": 1e-9, "S_t": 0.5, "r_c": 1e-15},
        names={"r_c": ("omega",)}),
    # Tension scales
    Row(T + "gravitational_fine_structure", refusals=("arguments must be positive.",)),
    *rows(T + "F_swirl_max", T + "F_gr_max", T + "tension_ratio_from_couplings",
          T + "coulomb_force_at_core", T + "electron_spring_constant", T + "electron_spring_frequency",
          T + "electron_spring_energy", T + "rydberg_from_zuv", T + "swirl_impedance",
          T + "dimensionless_stiffness_ratio"),
    # Atomic bridge
    *rows(A + "eta0", A + "bohr_radius_zuv", A + "rydberg_energy", A + "lambda_zuv", A + "soft_core_potential",
          A + "soft_core_force", A + "clock_branch_factor", A + "scalar_clock_potential_linear",
          A + "orbit_coupling_energy", A + "frozen_linear_interaction", A + "pauli_barrier_scale",
          A + "omega_z_from_displacement_gradient", A + "u_theta_uniform_vorticity", A + "gamma_from_uniform_vorticity",
          A + "helical_packet_gamma"),
    # Spectroscopic gap
    *rows(G + "kelvin_gap_joule", G + "kelvin_gap_ev", refusals=("invalid positive scale.",)),
    *rows(G + "joule_to_ev", G + "ev_to_joule", G + "boltzmann_suppression", G + "gap_ratio"),
    Row(G + "is_decoupled_from_atomic_transition", args={"transition_ev": 0.01, "gap_ev": 1.0},
        refusals=("invalid arguments.",)),
    # Vortex ring and the golden closure
    Row("lamb_oseen_velocity", args={"arg0": 1.0, "arg1": 0.5, "arg2": 1.0, "arg3": 1.0},
        scale=Scale(("arg0", "arg1", "arg2", "arg3"), degree=0),
        closed_form=ClosedForm(lamb_oseen, sample=lamb_oseen_sample,
                               cases=({"arg0": 1.0, "arg1": 0.0, "arg2": 1.0, "arg3": 1.0},
                                      {"arg0": 1.0, "arg1": 1e-8, "arg2": 1.0, "arg3": 1.0},
                                      {"arg0": 1.0, "arg1": 0.5, "arg2": 1.0, "arg3": 1.0}))),
    *rows("lamb_oseen_vorticity", "hill_circulation", "hill_velocity"),
    *rows("hill_streamfunction", "hill_vorticity", args={"arg0": 1.0, "arg1": 0.3, "arg2": 0.4, "arg3": 1.0}),
    *rows(N + "calculate_loop_energy", N + "calculate_loop_mass", args={"R": 1e-15}, instance=closure),
    Row(N + "calculate_screened_mass", args={"bare_mass": 1e-30, "double_k": 2}, instance=closure),
    *rows(N + "infer_geometric_ratio", N + "infer_geometric_ratio_safe", N + "geometric_ratio_residual",
          instance=closure),
    Row(N + "infer_effective_base", args={"ratio": 2.0, "exponent_n": 3.0}),
    Row(N + "predicted_ratio_from_base", args={"base": 1.5, "exponent_n": 3}),
    Row(N + "relative_error", args={"predicted": 1.5, "observed": 2.0}),
    # Filament mass integral, core torsion and the link-field gate
    Row("compute_zuv_mass", args={"points": LOOP, "chi_spin": 2.0}),
    *rows("CoreTorsionAPI.torsion_inertial_mass", "CoreTorsionAPI.torsion_inertial_mass_legacy_factor2",
          args={"E0": 1.0, "I": 2.0, "c_T": 3.0}),
    Row("CoreTorsionAPI.anisotropy_residuals",
        args={"M_row_major": [2.0, 0.0, 0.0, 0.0, 2.0, 0.0, 0.0, 0.0, 2.0], "E0": 1.0, "c_T": 1.0}),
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
