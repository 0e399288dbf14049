#include "core/tube/contact_stress_map.hpp"

namespace zuv {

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

RigidityMatrix ContactStressMap::sparse_to_dense(const SparseRigidityMatrix& sparse) {
    return zuv::sparse_to_dense(sparse);
}

}  // namespace zuv
