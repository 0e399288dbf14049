// 3-vector products whose intermediate products may leave the double range
// while the result does not (the cross product of two vectors of size 1e200,
// the squared norm of a velocity of 1e160 in a sum weighted by a density of
// 1e-300). Each is written in the association order of v_dot and v_cross, so
// by the rule of ScaledDouble its bits are the plain product's wherever no
// intermediate overflows or meets a subnormal.
#pragma once

#include <array>
#include <cmath>
#include <limits>

#include "core/common/scaled_double.hpp"
#include "core/common/vec3.hpp"

namespace zuv {

using ScaledVec3 = std::array<ScaledDouble, 3>;

inline ScaledDouble scaled_dot(const Vec3& a, const Vec3& b) {
    return ScaledDouble(a[0]) * b[0] + ScaledDouble(a[1]) * b[1] + ScaledDouble(a[2]) * b[2];
}

inline ScaledVec3 scaled_cross(const Vec3& a, const Vec3& b) {
    return {ScaledDouble(a[1]) * b[2] - ScaledDouble(a[2]) * b[1], ScaledDouble(a[2]) * b[0] - ScaledDouble(a[0]) * b[2],
            ScaledDouble(a[0]) * b[1] - ScaledDouble(a[1]) * b[0]};
}

inline Vec3 values_of(const ScaledVec3& a) { return {a[0].value(), a[1].value(), a[2].value()}; }

// v_dot's bits where they are a normal double (or both vectors are zero);
// else the scaled dot product, which differs only where the plain one
// overflowed, underflowed or made inf − inf of finite products.
inline ScaledDouble dot_past_range(const Vec3& a, const Vec3& b) {
    const double plain = v_dot(a, b);
    return std::isnormal(plain) ? ScaledDouble(plain) : scaled_dot(a, b);
}

// |a| with v_norm's bits where |a|² is a normal double: a vector of size 1e160
// gave inf and one of size 1e-170 gave 0. There the root is taken of the plain
// square itself, which is the scaled root's bits (the root of m 2^e, e made
// even, is that of m scaled exactly by 2^(e/2), and a root of a normal double
// is normal) without its splitting and scaling, on every edge of a polygon.
inline double norm_past_range(const Vec3& a) {
    const double plain = v_dot(a, a);
    if (std::isnormal(plain)) {
        return std::sqrt(plain);
    }
    return sqrt(scaled_dot(a, a)).value();
}

// A sum of vector lengths, `sum(norm)` summing norm(v) over its vectors in
// its own order: the plain sum with v_norm first, kept where it lies within
// 2^-400 ... DBL_MAX, else formed again with norm_past_range. A squared
// length past the double range makes the plain sum inf (edges of 1e160), and
// one below it loses a length under 2^-511, which can move a sum only below
// about 2^-400 (edges of 1e-170 gave 0). Ordinary sums keep v_norm's bits
// and speed (a test per vector had made a polygon's length 5x slower).
template <class Sum>
double norm_sum_past_range(Sum&& sum) {
    const double plain = sum([](const Vec3& v) { return v_norm(v); });
    if (plain >= 0x1p-400 && plain <= std::numeric_limits<double>::max()) {
        return plain;
    }
    return sum([](const Vec3& v) { return norm_past_range(v); });
}

}  // namespace zuv
