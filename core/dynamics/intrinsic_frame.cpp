#include "core/dynamics/intrinsic_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "core/common/exact_frame.hpp"

namespace zuv::analysis {

namespace {

constexpr double kWeightFloor = 1e-30;
constexpr double kLengthFloor = 1e-30;
constexpr double kEnergyFloor = 1e-300;
constexpr double kPivotFloor = 1e-30;
constexpr int kMaxRotations = 48;

// Unit vector along v; (0, 0, 1) when |v| <= 1e-30.
Vec3 unit_or_z(const Vec3& v) {
    const double length = v_norm(v);
    if (length <= kLengthFloor) {
        return {0.0, 0.0, 1.0};
    }
    return {v[0] / length, v[1] / length, v[2] / length};
}

bool usable_frame_weights(const Polyline& points, const std::vector<double>* weights) {
    return weights != nullptr && weights->size() == points.size();
}

// The weights of the first `count` points as the means use them: the given
// ones (or all 1) times the power of two that brings the largest magnitude
// into [1, 2). A weighted mean divides by the weight sum, which the common
// factor leaves to the bit while nothing under- or overflows; so weights of
// 1e-31 are no longer below the 1e-30 floor of that sum (which made their
// centroid 0.3 of the right one), nor do weights of 1e300 overflow their
// products.
class MeanWeights {
public:
    MeanWeights(const std::vector<double>* given, std::size_t count) : given_(given) {
        double largest = 0.0;
        for (std::size_t i = 0; i < count && given_ != nullptr; ++i) {
            largest = std::max(largest, std::abs((*given_)[i]));
        }
        // Subnormal weights are brought up as far as 2^1022 goes.
        factor_ = given_ == nullptr ? 1.0 : std::ldexp(1.0, -std::max(binary_exponent(largest), -1022));
    }

    double operator[](std::size_t i) const { return given_ == nullptr ? 1.0 : (*given_)[i] * factor_; }

    // The weight sum a mean divides by: the sum itself where it is positive,
    // else (a zero, negative or NaN sum) the floor 1e-30 of the original
    // weights' sum, the rescaled sum being taken back to their scale.
    double divisor(double rescaled_total) const {
        if (rescaled_total > 0.0) {
            return rescaled_total;
        }
        return std::max(kWeightFloor * factor_, rescaled_total);
    }

private:
    const std::vector<double>* given_;
    double factor_ = 1.0;
};

// The weights `IntrinsicFrame` uses: one per point, else none.
MeanWeights frame_weights(const Polyline& points, const std::vector<double>* weights) {
    return {usable_frame_weights(points, weights) ? weights : nullptr, points.size()};
}

// Weighted centroid in the frame's coordinates (`weighted_centroid`'s rule).
Vec3 centroid_of(const Polyline& points, const MeanWeights& weights) {
    Vec3 sum{0.0, 0.0, 0.0};
    double total = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        sum = v_add(sum, v_mul(points[i], weights[i]));
        total += weights[i];
    }
    const double divisor = weights.divisor(total);
    return {sum[0] / divisor, sum[1] / divisor, sum[2] / divisor};
}

struct Eig {
    double value;
    Vec3 vector;
};

}  // namespace

Vec3 IntrinsicFrame::weighted_centroid(const Polyline& points, const std::vector<double>* weights) {
    if (points.empty()) {
        return {0.0, 0.0, 0.0};
    }
    const ExactFrame frame = cloud_frame({points});
    return frame.point_from_frame(centroid_of(frame.to_frame(points), frame_weights(points, weights)));
}

void IntrinsicFrame::symmetric_eigen3(const double a[9], double values[3], double vectors[9]) {
    double m[3][3], v[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = a[3 * i + j];
        }
    }
    for (int rotation = 0; rotation < kMaxRotations; ++rotation) {
        const double off01 = std::abs(m[0][1]), off02 = std::abs(m[0][2]), off12 = std::abs(m[1][2]);
        // Relative to the diagonal alone: against max(1, |diagonal|) a matrix
        // of entries below 1e-14 counted as diagonal (a cloud of size 1e-8
        // gave eigenvalues 30 times off and an axis 45 degrees off). Every
        // rotation depends only on ratios of entries, so the decomposition of
        // the matrix scaled by a power of two is the same bits, scaled.
        const double scale = std::max({std::abs(m[0][0]), std::abs(m[1][1]), std::abs(m[2][2])});
        const double largest_off = std::max({off01, off02, off12});
        if (largest_off < 1e-14 * scale || largest_off == 0.0) {
            break;
        }
        int p = 0, q = 1;
        if (off12 > off01 && off12 > off02) {
            p = 1;
            q = 2;
        } else if (off02 > off01) {
            p = 0;
            q = 2;
        }
        const double theta = std::atan2(2.0 * m[p][q], m[q][q] - m[p][p]);
        const double c = std::cos(theta / 2.0), s = std::sin(theta / 2.0);
        for (int j = 0; j < 3; ++j) {
            const double mp = m[p][j], mq = m[q][j];
            m[p][j] = c * mp - s * mq;
            m[q][j] = s * mp + c * mq;
        }
        for (int i = 0; i < 3; ++i) {
            const double mp = m[i][p], mq = m[i][q];
            m[i][p] = c * mp - s * mq;
            m[i][q] = s * mp + c * mq;
        }
        m[p][q] = 0.0;
        m[q][p] = 0.0;
        for (int i = 0; i < 3; ++i) {
            const double vp = v[i][p], vq = v[i][q];
            v[i][p] = c * vp - s * vq;
            v[i][q] = s * vp + c * vq;
        }
    }
    std::array<Eig, 3> pairs;
    for (int k = 0; k < 3; ++k) {
        const double length = std::sqrt(v[0][k] * v[0][k] + v[1][k] * v[1][k] + v[2][k] * v[2][k]);
        Vec3 e = length <= kLengthFloor ? Vec3{0.0, 0.0, 1.0}
                                        : Vec3{v[0][k] / length, v[1][k] / length, v[2][k] / length};
        // The largest-magnitude component (z only when strictly the largest,
        // then y over x) is made non-negative, fixing each vector's sign.
        const double ax = std::abs(e[0]), ay = std::abs(e[1]), az = std::abs(e[2]);
        const int largest = (az > ax && az > ay) ? 2 : (ay > ax ? 1 : 0);
        if (e[largest] < 0.0) {
            e = {-e[0], -e[1], -e[2]};
        }
        pairs[k] = {m[k][k], e};
    }
    // Stable: equal eigenvalues keep their diagonal order. NaN sorts last, so the
    // comparison stays a strict weak order when the input carries NaN.
    std::stable_sort(pairs.begin(), pairs.end(), [](const Eig& x, const Eig& y) {
        return x.value < y.value || (std::isnan(y.value) && !std::isnan(x.value));
    });
    for (int k = 0; k < 3; ++k) {
        values[k] = pairs[k].value;
        for (int c = 0; c < 3; ++c) {
            vectors[3 * k + c] = pairs[k].vector[c];
        }
    }
}

IntrinsicFrameResult IntrinsicFrame::compute(const Polyline& points, const std::vector<double>* weights) {
    IntrinsicFrameResult result;
    if (points.empty()) {
        return result;
    }
    // Measured in the cloud's frame (moved near the origin when far out, and
    // rescaled by a power of two): the covariance of a cloud of size 1e160
    // overflowed, and one of 1e-160 underflowed.
    const ExactFrame frame = cloud_frame({points});
    const Polyline local = frame.to_frame(points);
    const MeanWeights weight = frame_weights(points, weights);
    const Vec3 centroid = centroid_of(local, weight);
    result.centroid = frame.point_from_frame(centroid);
    double covariance[9] = {};
    double total = 0.0;
    for (std::size_t i = 0; i < local.size(); ++i) {
        const double w = weight[i];
        const Vec3 d = v_sub(local[i], centroid);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                covariance[3 * r + c] += w * d[r] * d[c];
            }
        }
        total += w;
    }
    const double divisor = weight.divisor(total);
    for (double& entry : covariance) {
        entry /= divisor;
    }
    double values[3], vectors[9];
    symmetric_eigen3(covariance, values, vectors);
    const Vec3 e0{vectors[0], vectors[1], vectors[2]};
    const Vec3 e2{vectors[6], vectors[7], vectors[8]};
    result.axis_z = e0;
    const Vec3 x_dir = unit_or_z(v_sub(e2, v_mul(e0, v_dot(e2, e0))));
    result.axis_y = unit_or_z(v_cross(result.axis_z, x_dir));
    result.axis_x = unit_or_z(v_cross(result.axis_y, result.axis_z));
    result.eigenvalues = {frame.from_frame(values[0], 2), frame.from_frame(values[1], 2),
                          frame.from_frame(values[2], 2)};
    return result;
}

RigidMotionResult RigidMotion::fit(const Polyline& points, const Polyline& velocity,
                                   const std::vector<double>* weights) {
    RigidMotionResult result;
    const std::size_t n = std::min(points.size(), velocity.size());
    if (n == 0) {
        return result;
    }
    result.translation_field.resize(n);
    result.rotation_field.resize(n);
    result.deformation_field.resize(n);
    // Positions in the cloud's frame, velocities rescaled by the power of two
    // of their largest component, weights as the means take them: the normal
    // equations of a cloud of size 1e160 overflowed (omega NaN), and their
    // 1e-30 pivot floor was absolute. omega is a velocity over a length.
    const ExactFrame frame = cloud_frame({points});
    const Polyline x = frame.to_frame(points);
    double fastest = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        fastest = std::max({fastest, std::abs(velocity[i][0]), std::abs(velocity[i][1]), std::abs(velocity[i][2])});
    }
    const ExactFrame speed({0.0, 0.0, 0.0}, binary_exponent(fastest));
    Polyline v(n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = speed.to_frame(velocity[i]);
    }
    const Vec3 c = centroid_of(x, frame_weights(points, weights));
    result.centroid = frame.point_from_frame(c);
    const MeanWeights weight(weights != nullptr && weights->size() >= n ? weights : nullptr, n);

    Vec3 momentum{0.0, 0.0, 0.0};
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        momentum = v_add(momentum, v_mul(v[i], weight[i]));
        total += weight[i];
    }
    const double divisor = weight.divisor(total);
    const Vec3 u{momentum[0] / divisor, momentum[1] / divisor, momentum[2] / divisor};
    result.translation = speed.point_from_frame(u);

    // Normal equations A ω = b of the rotation about c.
    double a[3][3] = {};
    Vec3 b{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weight[i];
        const Vec3 r = v_sub(x[i], c);
        const double r2 = v_dot(r, r);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                a[row][col] += w * ((row == col ? r2 : 0.0) - r[row] * r[col]);
            }
        }
        b = v_add(b, v_mul(v_cross(r, v_sub(v[i], u)), w));
    }

    // Gauss–Jordan elimination with partial pivoting, on copies.
    double m[3][3];
    std::copy(&a[0][0], &a[0][0] + 9, &m[0][0]);
    Vec3 rhs = b;
    bool solved = true;
    for (int k = 0; k < 3 && solved; ++k) {
        int pivot = k;
        for (int row = k + 1; row < 3; ++row) {
            if (std::abs(m[row][k]) > std::abs(m[pivot][k])) {
                pivot = row;
            }
        }
        if (std::abs(m[pivot][k]) < kPivotFloor) {
            solved = false;
            break;
        }
        for (int col = k; col < 3; ++col) {
            std::swap(m[k][col], m[pivot][col]);
        }
        std::swap(rhs[k], rhs[pivot]);
        const double divisor_k = m[k][k];
        for (int col = k; col < 3; ++col) {
            m[k][col] /= divisor_k;
        }
        rhs[k] /= divisor_k;
        for (int row = 0; row < 3; ++row) {
            if (row == k) {
                continue;
            }
            const double factor = m[row][k];
            for (int col = k; col < 3; ++col) {
                m[row][col] -= factor * m[k][col];
            }
            rhs[row] -= factor * rhs[k];
        }
    }
    const Vec3 omega = solved ? rhs : Vec3{0.0, 0.0, 0.0};
    // ω in the frames is the true one times 2^(length exponent − speed exponent).
    const ExactFrame rate({0.0, 0.0, 0.0}, speed.exponent() - frame.exponent());
    result.omega = rate.point_from_frame(omega);

    double energy = 0.0;
    double residual = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weight[i];
        const Vec3 rotation = v_cross(omega, v_sub(x[i], c));
        const Vec3 deformation = v_sub(v_sub(v[i], u), rotation);
        const Vec3 rebuilt = v_add(v_add(u, rotation), deformation);
        const Vec3 miss = v_sub(v[i], rebuilt);
        result.translation_field[i] = result.translation;
        result.rotation_field[i] = speed.point_from_frame(rotation);
        result.deformation_field[i] = speed.point_from_frame(deformation);
        energy += w * v_dot(v[i], v[i]);
        residual += w * v_dot(miss, miss);
    }
    const double energy_floor = std::max(kEnergyFloor, energy);
    result.reconstruction_relative_error = std::sqrt(residual / energy_floor);
    result.deformation_relative_norm = std::sqrt(std::max(0.0, energy - v_dot(omega, b)) / energy_floor);
    return result;
}

}  // namespace zuv::analysis
