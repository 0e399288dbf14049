// How far a tube is from length-critical: whether the gradient of its length
// is a non-negative combination of its contact gradients (the multipliers
// being the contact stresses). `ContactStressMap` is also the one facade over
// the contact machinery; its other members forward to the free functions of
// the same names.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/tube/matrix_market.hpp"
#include "core/tube/nonnegative_least_squares.hpp"
#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/rigidity_matrix.hpp"

namespace zuv {

struct ContactStressDiagnostics {
    double contact_residual = 0.0;  // |A l - g| / max(1e-14, |g|); 1 unsolved, 0 for g = 0
    double strut_weight_sum = 0.0;
    double kink_weight_sum = 0.0;
    double contact_entropy = 0.0;  // -sum p ln p over the positive multipliers
    double gradient_norm = 0.0;    // |g|, g the length gradient
    double residual_norm = 0.0;
    double nnls_objective = 0.0;
    std::size_t strut_count = 0;
    std::size_t kink_count = 0;
    std::size_t rigidity_rows = 0;  // 3N
    std::size_t rigidity_columns = 0;
    std::size_t nnls_iterations = 0;
    std::size_t nnls_active_set_size = 0;
    std::string nnls_algorithm;  // empty when not solved
    bool solved_nnls = false;
    bool nnls_converged = false;  // never with a non-finite contact_residual
    std::vector<double> multipliers;  // one per rigidity column, struts then kinks
};

class ContactStressMap {
public:
    ContactStressMap() = delete;

    static RigidityMatrix build_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube,
                                                bool include_struts, bool include_kinks,
                                                double kink_finite_difference_step, bool use_analytic_kink_gradient);
    static SparseRigidityMatrix build_sparse_rigidity_matrix(const Polyline& points, const ResolvedTubeMetrics& tube,
                                                             bool include_struts, bool include_kinks,
                                                             double kink_finite_difference_step,
                                                             bool use_analytic_kink_gradient);
    static RigidityMatrix sparse_to_dense(const SparseRigidityMatrix& sparse);

    static void write_sparse_matrix_market(const SparseRigidityMatrix& sparse, const std::string& path,
                                           bool one_based, const InterruptPoll& poll = {});
    static void write_vector_market(const std::vector<double>& vector, const std::string& path,
                                    const InterruptPoll& poll = {});
    static void write_vector_csv(const std::vector<double>& vector, const std::string& path,
                                 const InterruptPoll& poll = {});

    static NNLSResult solve_nonnegative_least_squares(const RigidityMatrix& matrix, const std::vector<double>& target,
                                                      std::size_t max_iterations, double tolerance,
                                                      const InterruptPoll& poll = {});
    static NNLSResult solve_nonnegative_least_squares_sparse(const SparseRigidityMatrix& matrix,
                                                             const std::vector<double>& target,
                                                             std::size_t max_iterations, double tolerance,
                                                             const InterruptPoll& poll = {});
    static NNLSResult solve_nonnegative_least_squares_active_set(const RigidityMatrix& matrix,
                                                                 const std::vector<double>& target,
                                                                 std::size_t max_iterations, double tolerance,
                                                                 double ridge, const InterruptPoll& poll = {});
    static NNLSResult solve_nonnegative_least_squares_sparse_active_set(const SparseRigidityMatrix& matrix,
                                                                        const std::vector<double>& target,
                                                                        std::size_t max_iterations, double tolerance,
                                                                        double ridge, const InterruptPoll& poll = {});

    // `tube` is the caller's analysis of `points`, used as passed; `poll` is
    // handed to the solver.
    static ContactStressDiagnostics diagnose_length_criticality(const Polyline& points,
                                                                const ResolvedTubeMetrics& tube, bool solve_nnls,
                                                                std::size_t max_iterations, double tolerance,
                                                                bool use_sparse_solver,
                                                                bool use_analytic_kink_gradient,
                                                                bool use_active_set_solver,
                                                                const InterruptPoll& poll = {});
};

}  // namespace zuv
