// One facade over the contact machinery of a tube: the rigidity builders,
// with members forwarding to the free functions of the same names.
#pragma once

#include "core/common/vec3.hpp"
#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/rigidity_matrix.hpp"

namespace zuv {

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
};

}  // namespace zuv
