#include "core/dynamics/frenet_helicity.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/common/scaled_vec3.hpp"
#include "core/common/size_checks.hpp"

namespace zuv {

namespace {

// Row 0 takes row 1 and then the last row takes the one before it, in this
// order, so with two rows both end up holding what row 1 held.
template <class Row>
void copy_end_rows(std::vector<Row>& rows) {
    const std::size_t n = rows.size();
    rows[0] = rows[1];
    rows[n - 1] = rows[n - 2];
}

// Fewer than two rows have no neighbour to copy from: they are zeroed.
template <class Row>
void resize_for(std::vector<Row>& rows, std::size_t n) {
    rows.resize(n);
    if (n < 2) {
        std::fill(rows.begin(), rows.end(), Row{});
    }
}

}  // namespace

Vec3 normalize(const Vec3& v) {
    // The length past the range of the squares: differences of size 1e160
    // gave a length of inf (a zero frame) and of 1e-170 one of 0 (an infinite
    // one). A zero vector still gives 0 / 0.
    const double length = norm_past_range(v);
    return {v[0] / length, v[1] / length, v[2] / length};
}

void FrenetHelicity::compute_frenet_frames(const Polyline& points, std::vector<Vec3>& T, std::vector<Vec3>& N,
                                           std::vector<Vec3>& B) {
    const std::size_t n = points.size();
    resize_for(T, n);
    resize_for(N, n);
    resize_for(B, n);
    if (n < 2) {
        return;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const Vec3 d1 = v_sub(points[i + 1], points[i - 1]);
        const Vec3 d2 = v_sub(v_sub(points[i + 1], points[i]), v_sub(points[i], points[i - 1]));
        T[i] = normalize(d1);
        N[i] = normalize(d2);
        B[i] = v_cross(T[i], N[i]);
    }
    copy_end_rows(T);
    copy_end_rows(N);
    copy_end_rows(B);
}

void FrenetHelicity::compute_curvature_torsion(const std::vector<Vec3>& T, const std::vector<Vec3>& N,
                                               std::vector<double>& curvature, std::vector<double>& torsion) {
    require_partner_length(T, N, "T", "N");
    const std::size_t n = T.size();
    resize_for(curvature, n);
    resize_for(torsion, n);
    if (n < 2) {
        return;
    }
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // Past the range of the square, as `normalize`: tangents of size
        // 2^600 gave inf, and of 2^-600 gave 0.
        curvature[i] = 0.5 * norm_past_range(v_sub(T[i + 1], T[i - 1]));
        torsion[i] = 0.5 * v_dot(v_cross(T[i], N[i]), v_sub(N[i + 1], N[i - 1]));
    }
    copy_end_rows(curvature);
    copy_end_rows(torsion);
}

float FrenetHelicity::compute_helicity(const std::vector<Vec3>& v, const std::vector<Vec3>& w) {
    require_partner_length(v, w, "v", "w");
    float sum = 0.0f;
    for (std::size_t i = 0; i < v.size(); ++i) {
        sum += static_cast<float>(v_dot(v[i], w[i]));
    }
    return sum / static_cast<float>(v.size());
}

std::vector<Vec3> FrenetHelicity::rk4_integrate(const std::vector<Vec3>& positions,
                                                const std::vector<Vec3>& velocities, double a, double b) {
    require_partner_length(positions, velocities, "positions", "velocities");
    const double h = a * b;
    std::vector<Vec3> moved(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            moved[i][k] = velocities[i][k] * h + positions[i][k];
        }
    }
    return moved;
}

std::vector<Vec3> FrenetHelicity::evolve_vortex_knot(const std::vector<Vec3>& positions,
                                                     const std::vector<Vec3>& velocities, double a, double b) {
    return rk4_integrate(positions, velocities, a, b);
}

}  // namespace zuv
