// Sampled smooth closed curves whose geometry is known in closed form, shared
// by the spline, pair-search and reach tests.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "core/common/vec3.hpp"

namespace zuv::test_curves {

inline constexpr double kPi = 3.141592653589793;

// Parameter of sample i of n on [0, 2 pi).
inline double sample_angle(std::size_t i, std::size_t n) {
    return 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
}

// (semi_x cos t, semi_y sin t, z): a circle when the semi-axes agree.
inline Polyline ellipse(std::size_t n, double semi_x, double semi_y, double z = 0.0) {
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = sample_angle(i, n);
        out[i] = {semi_x * std::cos(t), semi_y * std::sin(t), z};
    }
    return out;
}

inline Polyline circle(std::size_t n, double radius, double z = 0.0) { return ellipse(n, radius, radius, z); }

// The (2, 3) torus knot on a torus of radii 4 and 1: strands of one longitude
// are 2 apart through the tube's core.
inline Polyline torus_knot(std::size_t n) {
    Polyline out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = sample_angle(i, n);
        const double rho = 4.0 + std::cos(3.0 * s);
        out[i] = {rho * std::cos(2.0 * s), rho * std::sin(2.0 * s), std::sin(3.0 * s)};
    }
    return out;
}

// Distance of two parameters on a closed curve of the given period.
inline double cyclic_distance(double u, double v, double period) {
    const double d = std::fabs(u - v);
    return std::min(d, period - d);
}

}  // namespace zuv::test_curves
