/*
 * Answers whether a closed polygon is length-critical under its tube contacts: it takes the length
 * gradient and tries to balance it by a nonnegative combination of strut and kink constraint
 * gradients, the columns of a rigidity matrix. The ContactStressMap members up to the NNLS solvers
 * only forward to free functions in zuv with the same arguments. diagnose_length_criticality
 * checks its arguments, then either stops at a zero gradient, counts columns without building
 * them, or builds a dense or sparse matrix and hands it to fill_from_matrix. fill_from_matrix
 * solves for multipliers and derives weight sums and an entropy from them.
 */
#include "core/tube/contact_stress_map.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/tube/tube_detail.hpp"

namespace zuv {

// The zuv:: qualifier is required: inside a ContactStressMap member, the unqualified name would be
// found in class scope first, so the call would reach this member itself and recurse.
RigidityMatrix ContactStressMap::build_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube,
                                                       bool include_struts, bool include_kinks,
                                                       double kink_finite_difference_step,
                                                       bool use_analytic_kink_gradient) {
    return zuv::build_rigidity_matrix(points, tube, include_struts, include_kinks, kink_finite_difference_step,
                                      use_analytic_kink_gradient);
}

SparseRigidityMatrix ContactStressMap::build_sparse_rigidity_matrix(const Polyline& points,
                                                                    const ResolvedTubeMetrics& tube,
                                                                    bool include_struts, bool include_kinks,
                                                                    double kink_finite_difference_step,
                                                                    bool use_analytic_kink_gradient) {
    return zuv::build_sparse_rigidity_matrix(points, tube, include_struts, include_kinks, kink_finite_difference_step,
                                             use_analytic_kink_gradient);
}

// Expands a sparse rigidity matrix to the dense RigidityMatrix form.
RigidityMatrix ContactStressMap::sparse_to_dense(const SparseRigidityMatrix& sparse) {
    return zuv::sparse_to_dense(sparse);
}

// one_based selects the index base written to the Matrix Market file; path and poll are passed
// through unchanged.
void ContactStressMap::write_sparse_matrix_market(const SparseRigidityMatrix& sparse, const std::string& path,
                                                  bool one_based, const InterruptPoll& poll) {
    zuv::write_sparse_matrix_market(sparse, path, one_based, poll);
}

void ContactStressMap::write_vector_market(const std::vector<double>& vector, const std::string& path,
                                           const InterruptPoll& poll) {
    zuv::write_vector_market(vector, path, poll);
}

void ContactStressMap::write_vector_csv(const std::vector<double>& vector, const std::string& path,
                                        const InterruptPoll& poll) {
    zuv::write_vector_csv(vector, path, poll);
}

}  // namespace zuv

namespace zuv {

// The plain solvers come in dense and sparse forms. The active-set variants below take an extra
// ridge argument; all four return an NNLSResult.
NNLSResult ContactStressMap::solve_nonnegative_least_squares(const RigidityMatrix& matrix,
                                                             const std::vector<double>& target,
                                                             std::size_t max_iterations, double tolerance,
                                                             const InterruptPoll& poll) {
    return zuv::solve_nonnegative_least_squares(matrix, target, max_iterations, tolerance, poll);
}

NNLSResult ContactStressMap::solve_nonnegative_least_squares_sparse(const SparseRigidityMatrix& matrix,
                                                                    const std::vector<double>& target,
                                                                    std::size_t max_iterations, double tolerance,
                                                                    const InterruptPoll& poll) {
    return zuv::solve_nonnegative_least_squares_sparse(matrix, target, max_iterations, tolerance, poll);
}

NNLSResult ContactStressMap::solve_nonnegative_least_squares_active_set(const RigidityMatrix& matrix,
                                                                        const std::vector<double>& target,
                                                                        std::size_t max_iterations,
                                                                        double tolerance, double ridge,
                                                                        const InterruptPoll& poll) {
    return zuv::solve_nonnegative_least_squares_active_set(matrix, target, max_iterations, tolerance, ridge, poll);
}

NNLSResult ContactStressMap::solve_nonnegative_least_squares_sparse_active_set(const SparseRigidityMatrix& matrix,
                                                                               const std::vector<double>& target,
                                                                               std::size_t max_iterations,
                                                                               double tolerance, double ridge,
                                                                               const InterruptPoll& poll) {
    return zuv::solve_nonnegative_least_squares_sparse_active_set(matrix, target, max_iterations, tolerance, ridge,
                                                                  poll);
}

namespace {

// No solve: nothing balances the length gradient.
void fill_unsolved(ContactStressDiagnostics& diag, std::size_t column_count) {
    diag.rigidity_columns = column_count;
    diag.solved_nnls = false;
    diag.residual_norm = diag.gradient_norm;
    diag.contact_residual = 1.0;
}

// Shared by RigidityMatrix and SparseRigidityMatrix; it needs only their column_count and their
// columns, each carrying a kind string.
template <typename MatrixForm>
void fill_from_matrix(ContactStressDiagnostics& diag, const MatrixForm& matrix, const std::vector<double>& g,
                      bool solve_nnls, std::size_t max_iterations, double tolerance, bool use_active_set_solver,
                      const InterruptPoll& poll) {
    // A matrix with no columns offers nothing to combine, so it is reported as if no solve had
    // been asked for. column_count is still recorded.
    if (!solve_nnls || matrix.columns.empty()) {
        fill_unsolved(diag, matrix.column_count);
        return;
    }
    diag.rigidity_columns = matrix.column_count;
    NNLSResult solved =
        tube::detail::solve_contact_multipliers(matrix, g, max_iterations, tolerance, use_active_set_solver, poll);
    diag.solved_nnls = true;
    // A non-finite residual (an infinite coordinate makes the length gradient
    // NaN) is never a converged balance, whatever the solver says.
    diag.nnls_converged = solved.converged && std::isfinite(solved.relative_residual);
    diag.nnls_iterations = solved.iterations;
    diag.nnls_active_set_size = solved.active_set_size;
    diag.nnls_algorithm = std::move(solved.algorithm);
    diag.nnls_objective = solved.objective;
    diag.residual_norm = solved.residual_norm;
    diag.contact_residual = solved.relative_residual;
    diag.multipliers = std::move(solved.multipliers);

    double total = 0.0;
    // Bounded by both sizes, so a multiplier list and a column list of different lengths never
    // index past either.
    const std::size_t count = std::min(diag.multipliers.size(), matrix.columns.size());
    for (std::size_t i = 0; i < count; ++i) {
        // Negative multipliers are clamped to zero for the sums. A column whose kind is neither
        // "strut" nor "kink" still adds to total but to neither sum.
        const double weight = std::max(diag.multipliers[i], 0.0);
        if (matrix.columns[i].kind == "strut") {
            diag.strut_weight_sum += weight;
        } else if (matrix.columns[i].kind == "kink") {
            diag.kink_weight_sum += weight;
        }
        total += weight;
    }
    // Shannon entropy of the positive multipliers, normalised to sum to one. For example,
    // multipliers {2, 2, 0} give p = 0.5 twice and an entropy of ln 2 ≈ 0.693, while a single
    // positive multiplier gives 0. A zero total leaves the entropy untouched.
    if (total > 0.0) {
        for (const double lambda : diag.multipliers) {
            if (lambda > 0.0) {
                const double p = lambda / total;
                diag.contact_entropy -= p * std::log(p);
            }
        }
    }
}

}  // namespace

ContactStressDiagnostics ContactStressMap::diagnose_length_criticality(const Polyline& points,
                                                                       const ResolvedTubeMetrics& tube,
                                                                       bool solve_nnls, std::size_t max_iterations,
                                                                       double tolerance, bool use_sparse_solver,
                                                                       bool use_analytic_kink_gradient,
                                                                       bool use_active_set_solver,
                                                                       const InterruptPoll& poll) {
    // Both checks run before any gradient or matrix work. The 1e-6 passed here is the same kink
    // finite-difference step that the matrix builds below use.
    tube::detail::check_solver_tolerance(tolerance);
    tube::detail::check_contact_arguments(points, tube, 1e-6, use_analytic_kink_gradient);
    ContactStressDiagnostics diag;
    diag.strut_count = tube.struts.size();
    diag.kink_count = tube.kinks.size();
    // Three rows per vertex, one per coordinate, matching the 3N length of the flat gradient.
    diag.rigidity_rows = 3 * points.size();
    const std::vector<double> g = ResolvedTubeGeometry::length_gradient_flat(points);
    diag.gradient_norm = tube::detail::flat_norm(g);
    // A gradient already at zero (within eps_d) is critical with no contact forces. It is reported
    // as converged with zero residual, and no matrix is built or counted.
    if (diag.gradient_norm <= tube::detail::eps_d) {
        diag.contact_residual = 0.0;
        diag.residual_norm = 0.0;
        diag.nnls_converged = true;
        return diag;
    }
    if (!solve_nnls) {
        // Only the column count is reported, so no matrix is held: a tube
        // analysed with a wide contact_tol can have millions of struts.
        InterruptGate gate(poll);
        // The column count is taken under an InterruptGate built from poll, with the same sparse
        // and analytic-kink choices a full build would use.
        fill_unsolved(diag, tube::detail::contact_column_count(points, tube, use_sparse_solver, 1e-6,
                                                               use_analytic_kink_gradient, gate));
        return diag;
    }
    if (use_sparse_solver) {
        // Struts and kinks are always both included here. solve_nnls is true on this path, so
        // fill_from_matrix skips the unsolved branch unless the matrix has no columns.
        fill_from_matrix(diag, zuv::build_sparse_rigidity_matrix(points, tube, true, true, 1e-6,
                                                                 use_analytic_kink_gradient),
                         g, solve_nnls, max_iterations, tolerance, use_active_set_solver, poll);
    } else {
        fill_from_matrix(diag, zuv::build_rigidity_matrix(points, tube, true, true, 1e-6, use_analytic_kink_gradient),
                         g, solve_nnls, max_iterations, tolerance, use_active_set_solver, poll);
    }
    return diag;
}

}  // namespace zuv
