// Points, polylines and the 3-vector helpers every subsystem shares.
//
// A `Polyline` is read as a closed curve (vertex i joins vertex i+1, the last
// joins the first) unless the operation that takes it says otherwise.
#ifndef ZUV_COMMON_VEC3_HPP
#define ZUV_COMMON_VEC3_HPP

#include <array>
#include <cmath>
#include <vector>

namespace zuv {

using Vec3 = std::array<double, 3>;
using Polyline = std::vector<Vec3>;
using PolylineSet = std::vector<Polyline>;

inline Vec3 v_add(const Vec3& a, const Vec3& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }

inline Vec3 v_sub(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

inline Vec3 v_mul(const Vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

inline double v_dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline Vec3 v_cross(const Vec3& a, const Vec3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

inline double v_norm(const Vec3& a) { return std::sqrt(v_dot(a, a)); }

// Unit vector along `a`; (1, 0, 0) below 1e-30 so a degenerate edge still
// yields a usable direction instead of NaN.
inline Vec3 v_unit(const Vec3& a) {
    const double n = v_norm(a);
    if (n < 1e-30) {
        return {1.0, 0.0, 0.0};
    }
    return {a[0] / n, a[1] / n, a[2] / n};
}

// Found by ordinary lookup from code inside namespace zuv; argument-dependent
// lookup would search only std for the std::array alias.
inline Vec3 operator-(const Vec3& a, const Vec3& b) { return v_sub(a, b); }

}  // namespace zuv

#endif  // ZUV_COMMON_VEC3_HPP
