// The row kernel shared by the discrete Gauss double sums (writhe, linking
// number, Gauss-integral writhe): for one fixed point p with direction s, the
// terms (s × d_j)·r_j/|r_j|³ with r_j = p − q_j over sources j in order, added
// one by one to a running sum.
//
// The terms of several sources are formed at once in a vector of V lanes (a
// GCC vector type; the lane count is sizeof(V)/sizeof(double)), every lane
// running the operations of the plain scalar formula in its order, and are
// then added to the one running sum lane by lane. So the sum is the bits of the
// plain i-major, j-minor loop whatever V is: each instruction-set level
// instantiates `gauss_row` with its own vector type in a unit compiled for it
// (GaussKernels below).
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>
#include <vector>

#include "core/common/simd.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/common/vec3.hpp"

namespace zuv::detail {

// Pairs nearer than this carry no usable direction and would divide by ~0. A
// length: the sums pass it to the kernel in the unit of the points they read.
inline constexpr double kGaussMinDistance = 1e-6;

// Positions and directions (segment vectors or tangents) of the sources, one
// array per coordinate so that consecutive sources load as one vector.
struct GaussSources {
    std::vector<double> x, y, z, dx, dy, dz;

    void push_back(const Vec3& position, const Vec3& direction) {
        x.push_back(position[0]);
        y.push_back(position[1]);
        z.push_back(position[2]);
        dx.push_back(direction[0]);
        dy.push_back(direction[1]);
        dz.push_back(direction[2]);
    }
};

typedef double f64x2 __attribute__((vector_size(16)));

// One level's row kernel: gauss_row for that level's widest vector
// (simd_dispatch.hpp). The baseline table lives in knot_dynamics.cpp, the
// wider ones in gauss_pair_kernel_avx2.cpp and gauss_pair_kernel_avx512.cpp.
struct GaussKernels {
    double (*row)(double sum, const Vec3& p, const Vec3& s, const GaussSources& q, std::size_t begin,
                  std::size_t end, double min_distance);
};

extern const GaussKernels kGaussSse2;
extern const GaussKernels kGaussAvx2;
extern const GaussKernels kGaussAvx512;

const GaussKernels& gauss_kernels(simd::Level level);

inline namespace ZUV_SIMD_TARGET {

// Pairs nearer than this (in the frame's unit) are formed at unit size: the
// frame makes the curves' longest edge about 1 long, so a curve with one vertex
// 1e104 times its size away has terms whose |r|³ and numerator fall below the
// normal range (NaN, or a pair taken for a near one: a writhe of 0 or NaN
// where it is near 1e110).
inline constexpr double kUnitScaledDistance = 0x1p-300;

// The exponent of the largest of |x|, |y|, |z|; 0 for a zero vector.
inline int largest_exponent(double x, double y, double z) {
    const double largest = std::fmax(std::fabs(x), std::fmax(std::fabs(y), std::fabs(z)));
    return largest == 0.0 ? 0 : std::ilogb(largest);
}

// The plain term, with the cut, formed with r, s and d each brought to unit
// size by its own power of two and given its size back: the same value
// wherever the plain products are normal doubles, and that value where they
// are not.
inline double unit_scaled_gauss_term(const Vec3& p, const Vec3& s, double qx, double qy, double qz, double dx,
                                     double dy, double dz, double min_distance) {
    const double rx = p[0] - qx;
    const double ry = p[1] - qy;
    const double rz = p[2] - qz;
    const int r_exponent = largest_exponent(rx, ry, rz);
    const int s_exponent = largest_exponent(s[0], s[1], s[2]);
    const int d_exponent = largest_exponent(dx, dy, dz);
    const double ux = std::ldexp(rx, -r_exponent), uy = std::ldexp(ry, -r_exponent), uz = std::ldexp(rz, -r_exponent);
    const double sx = std::ldexp(s[0], -s_exponent), sy = std::ldexp(s[1], -s_exponent);
    const double sz = std::ldexp(s[2], -s_exponent);
    const double ex = std::ldexp(dx, -d_exponent), ey = std::ldexp(dy, -d_exponent), ez = std::ldexp(dz, -d_exponent);
    const double distance = std::sqrt(ux * ux + uy * uy + uz * uz);
    if (distance < std::ldexp(min_distance, -r_exponent)) return -0.0;
    const double cx = sy * ez - sz * ey;
    const double cy = sz * ex - sx * ez;
    const double cz = sx * ey - sy * ex;
    const double term = (ux * cx + uy * cy + uz * cz) / (distance * distance * distance);
    return std::ldexp(term, s_exponent + d_exponent - 2 * r_exponent);
}

// The term of the sources at q, d; a pair nearer than min_distance gives −0.0,
// which leaves any running sum unchanged (−0 included), so adding it is the
// plain loop's skip. A NaN distance is not skipped: the NaN reaches the sum as
// in the plain loop.
template <class V>
inline V gauss_term(const Vec3& p, const Vec3& s, V qx, V qy, V qz, V dx, V dy, V dz, double min_distance) {
    const V rx = p[0] - qx;
    const V ry = p[1] - qy;
    const V rz = p[2] - qz;
    const V distance = simd::sqrt(rx * rx + ry * ry + rz * rz);
    const V cx = s[1] * dz - s[2] * dy;
    const V cy = s[2] * dx - s[0] * dz;
    const V cz = s[0] * dy - s[1] * dx;
    V term = (rx * cx + ry * cy + rz * cz) / (distance * distance * distance);
    // Near and tiny pairs are rare: testing for them first is cheaper than
    // selecting in every lane. A tiny pair decides the cut on its own, at unit
    // size (its plain distance may have fallen to 0).
    const auto near = distance < min_distance;
    const auto tiny = distance < kUnitScaledDistance;
    if constexpr (std::is_same_v<V, double>) {
        if (__builtin_expect(near || tiny, 0)) {
            term = tiny ? unit_scaled_gauss_term(p, s, qx, qy, qz, dx, dy, dz, min_distance) : -0.0;
        }
    } else if (__builtin_expect(simd::any_lane(near | tiny), 0)) {
        term = near ? simd::splat<V>(-0.0) : term;
        for (std::size_t lane = 0; lane < simd::lanes_of<V>; ++lane) {
            if (tiny[lane]) {
                term[lane] = unit_scaled_gauss_term(p, s, qx[lane], qy[lane], qz[lane], dx[lane], dy[lane], dz[lane],
                                                    min_distance);
            }
        }
    }
    return term;
}

// sum + the terms of sources [begin, end), in source order. V is a vector type
// of two or more lanes; the sources past the last full step take the scalar
// form of the same term.
template <class V>
inline double gauss_row(double sum, const Vec3& p, const Vec3& s, const GaussSources& q, std::size_t begin,
                        std::size_t end, double min_distance = kGaussMinDistance) {
    constexpr std::size_t lanes = sizeof(V) / sizeof(double);
    std::size_t j = begin;
    // Two vectors per step give the out-of-order core more independent square
    // roots and divisions to overlap with the serial additions.
    constexpr std::size_t unroll = 2;
    for (; j + unroll * lanes <= end; j += unroll * lanes) {
        V term[unroll];
        for (std::size_t u = 0; u < unroll; ++u) {
            const std::size_t k = j + u * lanes;
            term[u] = gauss_term<V>(p, s, simd::load_lanes<V>(&q.x[k]), simd::load_lanes<V>(&q.y[k]),
                                    simd::load_lanes<V>(&q.z[k]), simd::load_lanes<V>(&q.dx[k]),
                                    simd::load_lanes<V>(&q.dy[k]), simd::load_lanes<V>(&q.dz[k]), min_distance);
        }
        for (std::size_t u = 0; u < unroll; ++u) {
            for (std::size_t lane = 0; lane < lanes; ++lane) {
                sum += term[u][lane];
            }
        }
    }
    for (; j < end; ++j) {
        sum += gauss_term<double>(p, s, q.x[j], q.y[j], q.z[j], q.dx[j], q.dy[j], q.dz[j], min_distance);
    }
    return sum;
}

// The table of one level, V its widest vector.
template <class V>
constexpr GaussKernels gauss_kernels_of() {
    return {&gauss_row<V>};
}

}  // namespace ZUV_SIMD_TARGET

}  // namespace zuv::detail
