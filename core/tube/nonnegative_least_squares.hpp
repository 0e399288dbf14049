// Non-negative least squares, min |A x - t| over x >= 0, for rigidity
// matrices: the contact multipliers that best balance a target (in practice
// the length gradient). Projected coordinate descent and an active-set method
// of the Lawson-Hanson kind, both on the m x m normal equations, never on the
// 3N rows.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/tube/rigidity_matrix.hpp"

namespace zuv {

struct NNLSResult {
    std::vector<double> multipliers;  // one per column
    double residual_norm = 0.0;       // |A x - t|
    double relative_residual = 0.0;   // residual_norm / max(1e-14, |t|)
    double objective = 0.0;           // residual_norm^2 / 2
    std::size_t iterations = 0;       // sweeps or outer iterations
    bool converged = false;           // the residual, or the KKT conditions at every column, within the tolerance
    std::string algorithm;  // "coordinate_descent", "coordinate_descent_sparse" or "active_set"
    std::size_t active_set_size = 0;  // multipliers above the effective tolerance
};

// A tolerance <= 0 means 1e-10 (except in the trivial cases' `converged`
// test, which compares |t| with the argument itself); a NaN or +inf one is
// refused (`tube::detail::check_solver_tolerance`); an iteration limit of 0
// allows one. Every solve ends: arithmetic that leaves the finite range (Gram
// products that overflow, a NaN entry) ends it unconverged at its last
// feasible point. `poll` is called between iterations and within the Gram
// products and the passive solves; it stops the solve by throwing.
NNLSResult solve_nonnegative_least_squares(const RigidityMatrix& matrix, const std::vector<double>& target,
                                           std::size_t max_iterations, double tolerance,
                                           const InterruptPoll& poll = {});
NNLSResult solve_nonnegative_least_squares_sparse(const SparseRigidityMatrix& matrix,
                                                  const std::vector<double>& target, std::size_t max_iterations,
                                                  double tolerance, const InterruptPoll& poll = {});
NNLSResult solve_nonnegative_least_squares_active_set(const RigidityMatrix& matrix, const std::vector<double>& target,
                                                      std::size_t max_iterations, double tolerance, double ridge,
                                                      const InterruptPoll& poll = {});
NNLSResult solve_nonnegative_least_squares_sparse_active_set(const SparseRigidityMatrix& matrix,
                                                             const std::vector<double>& target,
                                                             std::size_t max_iterations, double tolerance,
                                                             double ridge, const InterruptPoll& poll = {});
// The active-set method on G = A^T A (symmetric: G[i][j] and G[j][i] hold the
// same bits) and b = A^T t. Exactly one of `dense`
// and `sparse` is given; it serves only the final residual.
NNLSResult active_set_nnls_from_gram(const std::vector<std::vector<double>>& gram, const std::vector<double>& rhs,
                                     const std::vector<double>& target, std::size_t max_iterations,
                                     double tolerance, double ridge, const RigidityMatrix* dense,
                                     const SparseRigidityMatrix* sparse, const InterruptPoll& poll = {});

namespace tube::detail {

// Bounds on the contact solves: the normal equations hold columns x columns
// doubles (8192 columns: 512 MiB) and a dense matrix columns x 3N doubles.
// Callers refuse problems beyond them before building any matrix.
inline constexpr std::size_t max_contact_columns = 8192;
inline constexpr std::size_t max_dense_entries = std::size_t{1} << 27;

// Throws std::invalid_argument "tolerance must not be NaN or +inf.": a NaN
// tolerance failed "> 0" and was read as the default, and +inf met every
// stopping test at once, so both reported the solve converged.
void check_solver_tolerance(double tolerance);

// The multipliers of a tube's contact columns for the length gradient `g`:
// the active-set solver of the matrix's form with ridge 1e-12, or coordinate
// descent. The choice the diagnostics and the tightener share.
NNLSResult solve_contact_multipliers(const RigidityMatrix& matrix, const std::vector<double>& g,
                                     std::size_t max_iterations, double tolerance, bool use_active_set_solver,
                                     const InterruptPoll& poll = {});
NNLSResult solve_contact_multipliers(const SparseRigidityMatrix& matrix, const std::vector<double>& g,
                                     std::size_t max_iterations, double tolerance, bool use_active_set_solver,
                                     const InterruptPoll& poll = {});

}  // namespace tube::detail

}  // namespace zuv
