// Plain scalar forms of the Biot–Savart kernels, one target at a time, written
// straight from the formulas. The fast kernels must agree with them to the bit.
//
// A term whose products could leave the double range (a source farther than
// 2^300, a segment or line element with a coordinate beyond 2^300) is the same
// formula on its two vectors brought to a largest coordinate in [1, 2) by
// powers of two, scaled back.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/common/vec3.hpp"
#include "core/dynamics/biot_savart.hpp"

namespace zuv::reference {

inline bool beyond_2_300(const Vec3& v) {
    return std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}) > 0x1p300;
}

inline bool finite(const Vec3& v) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// v = v' 2^e with the largest |coordinate| of v' in [1, 2); e = 0 for zero.
inline int exponent_of(const Vec3& v) {
    const double largest = std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])});
    int e = 1;
    if (largest != 0.0) {
        std::frexp(largest, &e);
    }
    return e - 1;
}

inline Vec3 times_power_of_two(const Vec3& v, int e) {
    return {std::ldexp(v[0], e), std::ldexp(v[1], e), std::ldexp(v[2], e)};
}

// (dl × R) / (|R|³ + 1e-12) at any scale: R = R' 2^e, dl = dl' 2^f.
inline Vec3 framed_polyline_term(const Vec3& dl, const Vec3& r) {
    const int e = exponent_of(r), f = exponent_of(dl);
    const Vec3 rs = times_power_of_two(r, -e);
    const Vec3 c = v_cross(times_power_of_two(dl, -f), rs);
    const double cube = detail::three_halves_power(v_dot(rs, rs));
    // Far: the constant scaled into the frame; near: the cube scaled out of it.
    const double denom = e >= 0 ? cube + std::ldexp(1e-12, -3 * e) : std::ldexp(cube, 3 * e) + 1e-12;
    return times_power_of_two({c[0] / denom, c[1] / denom, c[2] / denom}, e >= 0 ? f - 2 * e : f + e);
}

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
            if ((v_dot(r, r) > 0x1p600 || beyond_2_300(dl)) && finite(r) && finite(dl)) {
                out[g] = v_add(out[g], framed_polyline_term(dl, r));
                continue;
            }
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
        if ((dist > 0x1p300 || beyond_2_300(tangents[i])) && finite(r) && finite(tangents[i])) {
            // (t × R)/(4π)·Γ/|R|³ at any scale: R = R' 2^e, t = t' 2^f.
            const int e = exponent_of(r), f = exponent_of(tangents[i]);
            const Vec3 rs = times_power_of_two(r, -e);
            const double ds = std::sqrt(rs[0] * rs[0] + rs[1] * rs[1] + rs[2] * rs[2]);
            if (ds > std::ldexp(1e-6, -e)) {
                const Vec3 c = v_cross(times_power_of_two(tangents[i], -f), rs);
                const Vec3 term = v_mul(v_mul(c, 0.07957747154594767), circulation / (ds * ds * ds));
                sum = v_add(sum, times_power_of_two(term, f - 2 * e));
            }
            continue;
        }
        if (dist > 1e-6) {
            const Vec3 c = v_cross(tangents[i], r);
            const double scale = circulation / (dist * dist * dist);
            sum = v_add(sum, v_mul(v_mul(c, 0.07957747154594767), scale));
        }
    }
    return sum;
}

}  // namespace zuv::reference
