"""Python surface of the spectral registrations: names in registration order, constructors, fields (read-only or
read-write), static methods with their argument names and defaults, doc strings. Argument types are left to the
binding layer; unnamed arguments (positional only) read as arg0, arg1, ...
"""

from __future__ import annotations

import pytest

SECTOR = "t_values, nu, theta_nu, ell_trefoil, truncation_M, completion_mode=0, alpha=0.0, beta=0.0"
LOG_SUM = "t_values, sectors, thetas, sector_weights=None, ell_trefoil, truncation_M"
MULTISECTOR = (
    "t_values, sectors, thetas, sector_weights=None, ell_trefoil, truncation_M, completion_mode=0, alpha=0.0, "
    "beta=0.0"
)
NEAR_NODES = MULTISECTOR + ", target_nodes, node_weights=None"
SUPPRESSED = (
    NEAR_NODES + ", lambda_extra=0.5, sigma_extra=0.05, lambda_reg=0.01, target_halfwidth=0.35, "
    "penalize_all_extra_minima=True"
)

# (registration function, module names it registers in order, surface lines)
SURFACES = [
    ("bind_multisector_fitter", ['MultisectorFitter', 'NodeAnalyzer', 'TraceFormula', 'MultisectorFitterV2'], [
        'class MultisectorFitter (no constructor)',
        "  static evaluate_sector(t_values, nu, theta_nu, ell_trefoil, truncation_M)"
        " doc='Evaluate one sector zeta Z_nu(1/2 + i t).'",
        f"  static evaluate_multisector({MULTISECTOR})"
        " doc='Evaluate the full multisector primitive-cycle product Phi_pc(t).'",
        f"  static evaluate_multisector_abs({MULTISECTOR})"
        " doc='Evaluate |Phi_pc(t)| for the full multisector primitive-cycle product.'",
        f"  static objective_near_nodes({NEAR_NODES})"
        " doc='Objective function for fitting multisector phases against near-node targets.'",
        'class NodeAnalyzer (no constructor)',
        '  static local_minima_indices(arg0)',
        '  static local_maxima_indices(arg0)',
        '  static strongest_minima_t(t, y, keep_count)',
        '  static strongest_minima_values(y, keep_count)',
        "  static strongest_minima_t_with_neighborhood_exclusion(t, y, target_nodes, target_halfwidth, "
        "keep_only_outside, keep_count)",
        "  static extra_minima_penalty(t, y, target_nodes, target_halfwidth, sigma_extra, "
        "penalize_all_extra_minima=True)",
        'class TraceFormula (no constructor)',
        f'  static evaluate_multisector_logz({LOG_SUM})',
        '  static phase_derivative_from_xi(t_values, xi_values)',
        f'  static evaluate_multisector_dlogz_ds({LOG_SUM})',
        'class MultisectorFitterV2 (no constructor)',
        '  static completion_factor(s, completion_mode=0, alpha=0.0, beta=0.0)',
        f'  static evaluate_sector({SECTOR})',
        f'  static evaluate_sector_abs({SECTOR})',
        f'  static evaluate_multisector({MULTISECTOR})',
        f'  static evaluate_multisector_abs({MULTISECTOR})',
        "  static evaluate_multisector_abs_batch_M(t_values, sectors, thetas, sector_weights=None, ell_trefoil, "
        "truncation_values, completion_mode=0, alpha=0.0, beta=0.0)",
        f'  static objective_near_nodes({NEAR_NODES})',
        f'  static objective_suppressed({SUPPRESSED})',
        f'  static objective_suppressed_breakdown({SUPPRESSED})',
        '  static phase_invariants(thetas)',
    ]),
    ("bind_trefoil_operator", [
        'Grid1D', 'BoundaryOptions', 'PotentialGaussianWell', 'PotentialOptions', 'TrefoilOperator',
    ], [
        'class Grid1D ()',
        '  .u_min rw',
        '  .u_max rw',
        '  .n rw',
        '  spacing()',
        'class BoundaryOptions ()',
        '  .mode rw',
        '  .force_center_dirichlet rw',
        'class PotentialGaussianWell ()',
        '  .center rw',
        '  .amplitude rw',
        '  .sigma rw',
        'class PotentialOptions ()',
        '  .harmonic_coeff rw',
        '  .quartic_coeff rw',
        '  .constant_shift rw',
        '  .gaussians rw',
        'class TrefoilOperator (no constructor)',
        '  static build_identity(n)',
        '  static build_uniform_grid(u_min, u_max, n)',
        '  static build_second_difference(u_min, u_max, n, boundary_mode=0, force_center_dirichlet=True)',
        "  static build_laplacian_schrodinger_kinetic(u_min, u_max, n, boundary_mode=0, force_center_dirichlet=True, "
        "kinetic_prefactor=1.0)",
        '  static build_potential_from_options(u_min, u_max, n, opts)',
        "  static build_potential_from_nodes(u_min, u_max, n, target_nodes, well_amplitude, well_sigma, "
        "harmonic_coeff=0.0, quartic_coeff=0.0, constant_shift=0.0)",
        '  static build_potential_from_trace_density(trace_density, scale, constant_shift=0.0, smooth_strength=0.0)',
        '  static build_potential_from_phi_abs(phi_abs, scale, smooth_strength=0.0, constant_shift=0.0)',
        "  static assemble_schrodinger_matrix(u_min, u_max, n, boundary_mode, force_center_dirichlet, potential, "
        "kinetic_prefactor=1.0)",
        '  static apply_diagonal_shift(matrix, shift)',
        "  static assemble_transfer_kernel(u_min, u_max, n, potential, diffusion_scale, potential_scale, "
        "normalize_rows=True)",
        '  static generator_from_transfer_kernel(kernel, dt, subtract_identity_first=True)',
        '  static matrix_vector_multiply(matrix, x)',
        '  static rayleigh_quotient(matrix, x)',
        '  static normalize_vector(x)',
        '  static residual_norm(matrix, x, lambda)',
        '  static eigenvalues(matrix, max_sweeps=100, tol=1e-12, sort_ascending=True)',
        '  static trace_from_diagonal(matrix)',
        '  static logdet_from_eigenvalues(eigenvalues, regularization=1e-15)',
        '  static spectral_density_histogram(eigenvalues, x_min, x_max, n_bins)',
        "  static jacobi_eigensolve_symmetric(matrix, compute_eigenvectors=True, max_sweeps=100, tol=1e-12, "
        "sort_ascending=True)",
        "  static build_and_solve_node_anchored_operator(u_min, u_max, n, boundary_mode, force_center_dirichlet, "
        "target_nodes, well_amplitude, well_sigma, harmonic_coeff=0.0, quartic_coeff=0.0, constant_shift=0.0, "
        "kinetic_prefactor=1.0, max_sweeps=100, tol=1e-12, sort_ascending=True)",
        "  static build_and_solve_trace_anchored_operator(u_min, u_max, n, boundary_mode, force_center_dirichlet, "
        "trace_density, trace_scale, smooth_strength=0.0, constant_shift=0.0, kinetic_prefactor=1.0, max_sweeps=100, "
        "tol=1e-12, sort_ascending=True)",
        '  static nearest_eigenvalues_to_targets(eigenvalues, targets)',
    ]),
]


@pytest.mark.parametrize("names, lines", [case[1:] for case in SURFACES], ids=[case[0] for case in SURFACES])
def test_registration_surface(check_registration, names, lines):
    check_registration(names, lines)
