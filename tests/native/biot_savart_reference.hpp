// Plain scalar forms of the Biot–Savart kernels, one target at a time, written
// straight from the formulas. The fast kernels must agree with them to the bit.
#pragma once

#include <cmath>
#include <vector>

#include "core/common/vec3.hpp"
#include "core/dynamics/biot_savart.hpp"

namespace zuv::reference {

inline std::vector<Vec3> polyline_velocity(const Polyline& curve, const std::vector<Vec3>& grid, double circulation) {
    std::vector<Vec3> out(grid.size(), Vec3{0.0, 0.0, 0.0});
    const std::size_t n = curve.size();
    if (grid.empty() || n < 2) {
        return out;
    }
    for (std::size_t i = 0; i < n; ++i) {
        const Vec3& a = curve[i];
        const Vec3& b = curve[(i + 1) % n];
        const Vec3 dl = v_sub(b, a);
        const Vec3 mid = v_mul(v_add(a, b), 0.5);
        for (std::size_t g = 0; g < grid.size(); ++g) {
            const Vec3 r = v_sub(grid[g], mid);
            const double denom = detail::three_halves_power(v_dot(r, r)) + 1e-12;
            const Vec3 c = v_cross(dl, r);
            out[g] = {out[g][0] + c[0] / denom, out[g][1] + c[1] / denom, out[g][2] + c[2] / denom};
        }
    }
    const double factor = circulation / 12.566370614359172;
    for (Vec3& v : out) {
        v = v_mul(v, factor);
    }
    return out;
}

inline Vec3 point_velocity(const Vec3& target, const Polyline& points, const std::vector<Vec3>& tangents,
                           double circulation) {
    Vec3 sum{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Vec3 r = v_sub(target, points[i]);
        const double dist = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        if (dist > 1e-6) {
            const Vec3 c = v_cross(tangents[i], r);
            const double scale = circulation / (dist * dist * dist);
            sum = v_add(sum, v_mul(v_mul(c, 0.07957747154594767), scale));
        }
    }
    return sum;
}

}  // namespace zuv::reference
