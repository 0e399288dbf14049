// Principal frames and rigid motions of sampled points (an unordered cloud:
// point i pairs only with velocity i and weight i).
//
// IntrinsicFrame gives the weighted centroid and the principal axes of the
// cloud as a right-handed orthonormal frame, with the covariance eigenvalues,
// from a small Jacobi eigen-solver for symmetric 3×3 matrices. RigidMotion
// splits a velocity field into a translation, a rigid rotation about the
// weighted centroid and the remaining deformation by weighted least squares.
// Nothing is reported: degenerate input takes the stated fallbacks.
#pragma once

#include <array>
#include <vector>

#include "core/common/vec3.hpp"

namespace zuv {

struct RigidMotionResult {
    Vec3 centroid{0.0, 0.0, 0.0};     // weighted centroid of all the points
    Vec3 translation{0.0, 0.0, 0.0};  // weighted mean velocity U
    Vec3 omega{0.0, 0.0, 0.0};        // fitted angular velocity
    std::vector<Vec3> translation_field;  // U at each fitted point
    std::vector<Vec3> rotation_field;     // ω × (x_i − centroid)
    std::vector<Vec3> deformation_field;  // v_i − U − ω × (x_i − centroid)
    double reconstruction_relative_error = 0.0;
    // √(max(0, E − ω·b) / max(1e-300, E)), E = Σ w|v|²: the share of the
    // weighted velocity energy that the rotation does not carry.
    double deformation_relative_norm = 0.0;
};

namespace analysis {

struct IntrinsicFrameResult {
    Vec3 centroid{0.0, 0.0, 0.0};
    Vec3 axis_x{1.0, 0.0, 0.0};  // principal axis of the largest eigenvalue
    Vec3 axis_y{0.0, 1.0, 0.0};  // axis_z × axis_x
    Vec3 axis_z{0.0, 0.0, 1.0};  // principal axis of the smallest eigenvalue
    std::array<double, 3> eigenvalues{0.0, 0.0, 0.0};  // ascending
};

class IntrinsicFrame {
public:
    IntrinsicFrame() = delete;

    // Σ w_i x_i / max(1e-30, Σ w_i); the weights count only when given (not
    // null) with one per point, else every weight is 1. Empty: the origin.
    static Vec3 weighted_centroid(const Polyline& points, const std::vector<double>* weights);

    // Jacobi rotations of the largest off-diagonal element of the symmetric
    // matrix `a` (row-major, all nine read) until it is below 1e-14 of the
    // largest diagonal magnitude (at least 1), at most 48 rotations. Writes
    // the eigenvalues ascending (equal ones in diagonal order) and their unit
    // eigenvectors, each with a non-negative largest-magnitude component, at
    // vectors[3k .. 3k+2].
    static void symmetric_eigen3(const double a[9], double values[3], double vectors[9]);

    // Weighted centroid, and the eigen-decomposition of the weighted
    // covariance as a right-handed frame: axis_z the smallest eigenvalue's
    // vector, axis_x the largest's made orthogonal to it, axis_y = z × x.
    static IntrinsicFrameResult compute(const Polyline& points, const std::vector<double>* weights);
};

class RigidMotion {
public:
    RigidMotion() = delete;

    // Over the first N = min(points, velocities) pairs, with weights[i] when
    // at least N weights are given (else 1): U = weighted mean velocity,
    // ω solving Σ w(|r|² I − r rᵀ) ω = Σ w r × (v − U) by Gauss–Jordan
    // elimination with partial pivoting (ω = 0 below a pivot of 1e-30), about
    // the weighted centroid of all the points.
    static RigidMotionResult fit(const Polyline& points, const Polyline& velocity, const std::vector<double>* weights);
};

}  // namespace analysis

}  // namespace zuv
