"""Python surface of the closed-formula registrations: names in registration order, constructors, fields
(read-only or read-write), methods with their argument names and defaults, enumerations and their export, doc
strings. Argument types are left to the binding layer; unnamed arguments (positional only) read as arg0, arg1, ...
"""

from __future__ import annotations

import pytest

ZUV_MASS_DOC = (
    "\nCompute ZUV mass (core + fluid) for a closed polyline.\n\n"
    "Uses Rosenhead\u2013Moore regularized Neumann mutual inductance integral.\n"
    "points: list of [x,y,z] (closed curve by convention).\n"
    "chi_spin: spin factor (e.g. 2 for fermion).\n"
    "Returns: (m_core_kg, m_fluid_kg).\n"
)

# (registration function, module names it registers in order, surface lines)
SURFACES = [
    ("bind_zuv_master_equation", [
        'ZUVTopologyKernelInput', 'ZUVMasterEquationInput', 'ZUVMasterEquationOutput', 'ZUVMasterEquation',
    ], [
        'class ZUVTopologyKernelInput ()',
        '  .alpha_C rw',
        '  .beta_L rw',
        '  .gamma_H rw',
        '  .crossing rw',
        '  .ropelength rw',
        '  .helicity rw',
        '  .golden_layer rw',
        '  .phi rw',
        'class ZUVMasterEquationInput ()',
        '  .rho_f rw',
        '  .v_norm rw',
        '  .r_c rw',
        '  .lambda_c rw',
        '  .gate rw',
        '  .topology rw',
        '  .c rw',
        '  .explicit_swirl_clock rw',
        'class ZUVMasterEquationOutput ()',
        '  .rho_E rw',
        '  .rho_m rw',
        '  .swirl_clock rw',
        '  .clock_impedance rw',
        '  .geometric_gate rw',
        '  .topological_kernel rw',
        '  .bare_mass_scale_kg rw',
        '  .mass_kg rw',
        'class ZUVMasterEquation (no constructor)',
        '  static topological_kernel(input)',
        '  static geometric_gate_factor(lambda_c, r_c, gate)',
        '  static clock_impedance(swirl_clock)',
        '  static weak_swirl_clock_impedance(v_norm, c)',
        '  static geometric_baseline_mass(rho_m, r_c, lambda_c, L_tot)',
        '  static geometric_baseline_mass_from_rho_m(rho_m, r_c, lambda_c, L_tot)',
        '  static geometric_horn_baseline_mass(rho_horn, r_c, lambda_c, L_tot)',
        '  static evaluate(input)',
    ]),
    ("bind_chronos_kelvin_transport", ['ChronosKelvinTransport'], [
        'class ChronosKelvinTransport (no constructor)',
        '  static kelvin_invariant(R, omega)',
        '  static omega_from_invariant(invariant, R)',
        '  static omega_from_swirl_clock(S_t, r_c, c=299792458.0)',
        '  static vorticity_from_swirl_clock(S_t, r_c, c=299792458.0)',
        '  static swirl_clock_from_omega(omega, r_c, c=299792458.0)',
        '  static chronos_kelvin_invariant(R, S_t, r_c, c=299792458.0)',
        '  static clock_radius_derivative(S_t, R, dR_dt)',
        '  static radius_from_clock_invariant(invariant, S_t, r_c, c=299792458.0)',
    ]),
    ("bind_zuv_tension_scales", ['ZUVTensionScales'], [
        'class ZUVTensionScales (no constructor)',
        '  static F_swirl_max(hbar, omega_c, r_c)',
        '  static F_gr_max(c, G)',
        '  static gravitational_fine_structure(G, m_e, hbar, c)',
        '  static tension_ratio_from_couplings(alpha_g, alpha)',
        '  static coulomb_force_at_core(e_charge, epsilon_0, r_c)',
        '  static electron_spring_constant(F_swirl_max, r_c, n=2.0)',
        '  static electron_spring_frequency(F_swirl_max, r_c, m_e, n=2.0)',
        '  static electron_spring_energy(F_swirl_max, r_c, n=2.0)',
        '  static rydberg_from_zuv(v_swirl, r_c, c)',
        '  static swirl_impedance(P_K, v_K)',
        '  static dimensionless_stiffness_ratio(P_K, V_K, hbar, omega)',
    ]),
    ("bind_atomic_bridge_model", ['AtomicBridgeModel'], [
        'class AtomicBridgeModel (no constructor)',
        '  static eta0(v_swirl, c=299792458.0)',
        '  static bohr_radius_zuv(r_c, alpha)',
        '  static rydberg_energy(hbar, reduced_mass, a0)',
        '  static lambda_zuv(rho_core, v_swirl, r_c)',
        '  static soft_core_potential(r, Lambda, r_c)',
        '  static soft_core_force(r, Lambda, r_c)',
        '  static clock_branch_factor(sigma, eta0, gamma)',
        '  static scalar_clock_potential_linear(sigma, E_R, eta0, gamma)',
        '  static orbit_coupling_energy(sigma, E_R, eta0, anticommutator_value)',
        '  static frozen_linear_interaction(sigma, E_R, eta0, gamma, anticommutator_value)',
        '  static pauli_barrier_scale(rho_f, Gamma0, L, a_cut, shape_factor=1.0)',
        '  static omega_z_from_displacement_gradient(Omega, dxi_dz)',
        '  static u_theta_uniform_vorticity(r, omega_z)',
        '  static gamma_from_uniform_vorticity(r, omega_z, Gamma0)',
        '  static helical_packet_gamma(r, phi, z, t, A_gamma, w_r, w_z, v, m, k, omega)',
    ]),
    ("bind_spectroscopic_gap", ['SpectroscopicGap'], [
        'class SpectroscopicGap (no constructor)',
        '  static kelvin_gap_joule(hbar, v_swirl, r_c, multiplier=1.0)',
        '  static joule_to_ev(E_joule)',
        '  static ev_to_joule(E_ev)',
        '  static kelvin_gap_ev(hbar, v_swirl, r_c, multiplier=1.0)',
        '  static boltzmann_suppression(gap_joule, temperature_K, k_B=1.380649e-23)',
        '  static is_decoupled_from_atomic_transition(transition_ev, gap_ev, safety_factor=10.0)',
        '  static gap_ratio(transition_ev, gap_ev)',
    ]),
    ("bind_vortex_ring", [
        'lamb_oseen_velocity', 'lamb_oseen_vorticity', 'hill_streamfunction', 'hill_vorticity', 'hill_circulation',
        'hill_velocity', 'DensityRegime', 'EFFECTIVE_FLUID', 'CORE_DOMINATED', 'GoldenNLSClosure',
    ], [
        'def lamb_oseen_velocity(arg0, arg1, arg2, arg3)',
        'def lamb_oseen_vorticity(arg0, arg1, arg2, arg3)',
        'def hill_streamfunction(arg0, arg1, arg2, arg3)',
        'def hill_vorticity(arg0, arg1, arg2, arg3)',
        'def hill_circulation(arg0, arg1)',
        'def hill_velocity(arg0, arg1)',
        'enum DensityRegime.EFFECTIVE_FLUID=0 exported',
        'enum DensityRegime.CORE_DOMINATED=1 exported',
        'value EFFECTIVE_FLUID=DensityRegime.EFFECTIVE_FLUID',
        'value CORE_DOMINATED=DensityRegime.CORE_DOMINATED',
        'class GoldenNLSClosure (regime=<DensityRegime.CORE_DOMINATED: 1>)',
        '  set_regime(arg0)',
        '  get_active_density()',
        '  calculate_loop_energy(R)',
        '  calculate_loop_mass(R)',
        '  calculate_screened_mass(bare_mass, double_k)',
        '  infer_geometric_ratio(target_mass=9.10938356e-31, tolerance=1e-12, max_iter=100)',
        '  infer_geometric_ratio_safe(target_mass=9.10938356e-31, x0=1.0, x_min=1e-06, x_max=10.0, x_tol=1e-12, '
        'f_tol=1e-12, max_iter=100)',
        '  geometric_ratio_residual(x, target_mass=9.10938356e-31)',
        '  static infer_effective_base(ratio, exponent_n)',
        '  static predicted_ratio_from_base(base, exponent_n)',
        '  static relative_error(predicted, observed)',
    ]),
    ("bind_zuv_integrator", ['compute_zuv_mass'], [
        "def compute_zuv_mass(points, chi_spin) doc=" + repr(ZUV_MASS_DOC),
    ]),
    ("bind_core_torsion", [
        'TorsionMassResult', 'AnisotropyResiduals', 'CoreTorsionAPI', 'LinkGateFailure', 'LinkFieldGateResult',
        'LinkFieldGateAPI',
    ], [
        'class TorsionMassResult (no constructor)',
        '  .mass ro',
        '  .dimensional_residual ro',
        '  .convention ro',
        '  .ok ro',
        'class AnisotropyResiduals (no constructor)',
        '  .chi_hat ro',
        '  .delta_aniso ro',
        '  .normalization ro',
        '  .ok ro',
        '  .epistemic_status ro',
        'class CoreTorsionAPI (no constructor)',
        '  static torsion_inertial_mass(E0, I, c_T)',
        '  static torsion_inertial_mass_legacy_factor2(E0, I, c_T)',
        '  static anisotropy_residuals(M_row_major, E0, c_T)',
        'enum LinkGateFailure.None_=0',
        'enum LinkGateFailure.E=1',
        'enum LinkGateFailure.T=2',
        'enum LinkGateFailure.N=3',
        'enum LinkGateFailure.M=4',
        'class LinkFieldGateResult (no constructor)',
        '  .passed ro',
        '  .failure ro',
        '  .rho_star ro',
        '  .Gamma_star ro',
        '  .r_star ro',
        '  .phase_residual ro',
        '  .epistemic_status ro',
        'class LinkFieldGateAPI (no constructor)',
        '  static failure_name(arg0)',
        '  static evaluate(rho_star, Gamma_star, r_star, phase_residual, tol=1e-06)',
    ]),
]


@pytest.mark.parametrize("names, lines", [case[1:] for case in SURFACES], ids=[case[0] for case in SURFACES])
def test_registration_surface(check_registration, names, lines):
    check_registration(names, lines)
