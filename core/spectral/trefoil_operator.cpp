/*
 * Builds a potential on the grid in one of two ways, then sends it through one shared helper that
 * assembles the Schrödinger matrix, refuses it if any entry is not finite, and hands it to the
 * Jacobi solver. The two public methods differ only in how the potential is made and in the
 * operation name carried into the error message. The same interrupt poll reaches both the
 * potential builder and the solver, so either stage can be stopped.
 */
#include "core/spectral/trefoil_operator.hpp"

#include <stdexcept>
#include <string>
#include <vector>

namespace zuv {

namespace {

// `operation` names the caller in the message that refuses a non-finite H
// (a non-finite number of the caller's, or one that overflows on the way).
SpectralResult solve_with_potential(const char* operation, const Grid1D& grid, const BoundaryOptions& boundary,
                                    const std::vector<double>& potential, double kinetic_prefactor,
                                    std::uint64_t max_sweeps, double tol, bool sort_ascending,
                                    const InterruptPoll& poll) {
    const std::vector<double> h =
        spectral::assemble_schrodinger_matrix(grid, boundary, potential.data(), kinetic_prefactor);
    // The check runs before the solver so that a NaN or infinity, whether passed in or produced by
    // overflow during assembly, is reported under the caller's name instead of reaching the Jacobi
    // sweeps.
    spectral::require_finite_matrix(h.data(), grid.n, std::string(operation) + ": H must be finite");
    return spectral::jacobi_eigen_solve_symmetric(h.data(), grid.n, true, max_sweeps, tol, sort_ascending, poll);
}

}  // namespace

SpectralResult TrefoilOperator::buildAndSolveNodeAnchoredOperator(
    const Grid1D& grid, const BoundaryOptions& boundary, const double* target_nodes, std::size_t node_count,
    double well_amplitude, double well_sigma, double harmonic_coeff, double quartic_coeff, double constant_shift,
    double kinetic_prefactor, std::uint64_t max_sweeps, double tol, bool sort_ascending, const InterruptPoll& poll) {
    // The nodes are independent of the grid: any node_count, including zero, gives a potential
    // sampled on the grid's points.
    const std::vector<double> potential =
        spectral::build_potential_from_nodes(grid, target_nodes, node_count, well_amplitude, well_sigma,
                                             harmonic_coeff, quartic_coeff, constant_shift, poll);
    return solve_with_potential("TrefoilOperator::buildAndSolveNodeAnchoredOperator", grid, boundary, potential,
                                kinetic_prefactor, max_sweeps, tol, sort_ascending, poll);
}

SpectralResult TrefoilOperator::buildAndSolveTraceAnchoredOperator(
    const Grid1D& grid, const BoundaryOptions& boundary, const double* trace_density, std::size_t trace_count,
    double trace_scale, double smooth_strength, double constant_shift, double kinetic_prefactor,
    std::uint64_t max_sweeps, double tol, bool sort_ascending, const InterruptPoll& poll) {
    // The potential is built from trace_count samples but is read by the assembly as one value per
    // grid point. The lengths are therefore compared before anything is built.
    if (trace_count != grid.n) {
        throw std::runtime_error("TrefoilOperator::buildAndSolveTraceAnchoredOperator: n_trace must equal grid.n");
    }
    const std::vector<double> potential = spectral::build_potential_from_phi_abs(
        trace_density, trace_count, trace_scale, smooth_strength, constant_shift, poll);
    return solve_with_potential("TrefoilOperator::buildAndSolveTraceAnchoredOperator", grid, boundary, potential,
                                kinetic_prefactor, max_sweeps, tol, sort_ascending, poll);
}

}  // namespace zuv
