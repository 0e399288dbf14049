#include "core/dynamics/intrinsic_frame.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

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

struct Eig {
    double value;
    Vec3 vector;
};

}  // namespace

Vec3 IntrinsicFrame::weighted_centroid(const Polyline& points, const std::vector<double>* weights) {
    if (points.empty()) {
        return {0.0, 0.0, 0.0};
    }
    const bool weighted = usable_frame_weights(points, weights);
    Vec3 sum{0.0, 0.0, 0.0};
    double total = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = weighted ? (*weights)[i] : 1.0;
        sum = v_add(sum, v_mul(points[i], w));
        total += w;
    }
    const double divisor = std::max(kWeightFloor, total);
    return {sum[0] / divisor, sum[1] / divisor, sum[2] / divisor};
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
        const double scale = std::max({1.0, std::abs(m[0][0]), std::abs(m[1][1]), std::abs(m[2][2])});
        if (std::max({off01, off02, off12}) < 1e-14 * scale) {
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
    result.centroid = weighted_centroid(points, weights);
    const bool weighted = usable_frame_weights(points, weights);
    double covariance[9] = {};
    double total = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double w = weighted ? (*weights)[i] : 1.0;
        const Vec3 d = v_sub(points[i], result.centroid);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                covariance[3 * r + c] += w * d[r] * d[c];
            }
        }
        total += w;
    }
    const double divisor = std::max(kWeightFloor, total);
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
    result.eigenvalues = {values[0], values[1], values[2]};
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
    const Vec3 c = IntrinsicFrame::weighted_centroid(points, weights);
    result.centroid = c;
    const bool weighted = weights != nullptr && weights->size() >= n;
    auto weight = [&](std::size_t i) { return weighted ? (*weights)[i] : 1.0; };

    Vec3 momentum{0.0, 0.0, 0.0};
    double total = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        momentum = v_add(momentum, v_mul(velocity[i], weight(i)));
        total += weight(i);
    }
    const double divisor = std::max(kWeightFloor, total);
    const Vec3 u{momentum[0] / divisor, momentum[1] / divisor, momentum[2] / divisor};
    result.translation = u;

    // Normal equations A ω = b of the rotation about c.
    double a[3][3] = {};
    Vec3 b{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weight(i);
        const Vec3 r = v_sub(points[i], c);
        const double r2 = v_dot(r, r);
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 3; ++col) {
                a[row][col] += w * ((row == col ? r2 : 0.0) - r[row] * r[col]);
            }
        }
        b = v_add(b, v_mul(v_cross(r, v_sub(velocity[i], u)), w));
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
    result.omega = omega;

    double energy = 0.0;
    double residual = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double w = weight(i);
        const Vec3 rotation = v_cross(omega, v_sub(points[i], c));
        result.translation_field[i] = u;
        result.rotation_field[i] = rotation;
        result.deformation_field[i] = v_sub(v_sub(velocity[i], u), rotation);
        const Vec3 rebuilt = v_add(v_add(result.translation_field[i], result.rotation_field[i]),
                                   result.deformation_field[i]);
        const Vec3 miss = v_sub(velocity[i], rebuilt);
        energy += w * v_dot(velocity[i], velocity[i]);
        residual += w * v_dot(miss, miss);
    }
    const double energy_floor = std::max(kEnergyFloor, energy);
    result.reconstruction_relative_error = std::sqrt(residual / energy_floor);
    result.deformation_relative_norm = std::sqrt(std::max(0.0, energy - v_dot(omega, b)) / energy_floor);
    return result;
}

}  // namespace zuv::analysis
