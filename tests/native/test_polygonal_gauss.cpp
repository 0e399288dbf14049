// The polygonal Gauss integrals: the solid angle against a plain transcription
// of its formula and rules (no screen), the row kernels and the evaluation at
// every instruction-set level against plain loops over it (bit for bit,
// degenerate, touching and non-finite input included), the exact triple
// product against integer arithmetic, the project's arctangent against the C
// library's and its vector form against its scalar form, and the exact zeros,
// the scale invariance and the audit rounding.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/polygonal_gauss.hpp"
#include "core/dynamics/polygonal_gauss_kernels.hpp"
#include "core/knot_data/sha256.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::knot::PolygonalGaussInvariants;
using zuv::knot::PolygonalGaussResult;
using zuv::testing_support::at_every_level;
using zuv::testing_support::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The solid angle as its rules read, one scalar step at a time and every rule
// checked for every pair (the kernels skip what a screen proves), with the
// library's scalar arctangent and exact triple product (checked against the C
// library and integer arithmetic below). N_k = v_k × v_(k+1) (corners v = r13,
// r14, r24, r23) is formed as the shorter corner times the edge e_k between
// the two. m is the largest |coordinate|, the points are scaled by the power
// of two that brings it into [1, 2), and δ = 2^-47 of it: 0 where a face
// normal has |N_k|² <= δ² min(|v_k|² + |v_(k+1)|², |e_k|²), where an end point
// is within 1.25 δ of the other segment, or where every exterior angle's
// cosine is positive, |a × b|² > 4δ² max(|a|², |b|²) and T² <= δ²|a × b|²;
// else 2 atan2(T S, Q) (the two triangles of Van Oosterom and Strackee in one)
// where Q > |r13||r14||r24||r23|/4, or 2π less the exterior angles
// atan2(|v_k||T|, N_(k−1)·N_k) with the sign of T; T = (b × a)·r13 as
// computed where T² > 2^-20 |r13|²|a|²|b|², or for the first kind where
// |r13|²|a|²|b|² S² <= 2^13 Q², else exact.
double plain_omega(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    const auto sub = [](const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    const auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    double largest = 0.0;
    for (const Vec3* p : {&p1, &p2, &p3, &p4}) {
        for (const double c : *p) {
            if (!std::isfinite(c)) {
                return kNaN;
            }
            largest = std::max(largest, std::fabs(c));
        }
    }
    const double factor =
        largest >= 0x1p-1022 ? std::ldexp(1.0, -std::ilogb(std::min(largest, 0x1p1022))) : 0x1p1023;
    const auto scaled = [factor](const Vec3& p) { return Vec3{p[0] * factor, p[1] * factor, p[2] * factor}; };
    const Vec3 q1 = scaled(p1), q2 = scaled(p2), q3 = scaled(p3), q4 = scaled(p4);
    const double m = largest * factor;
    const Vec3 r13 = sub(q3, q1), r14 = sub(q4, q1), r23 = sub(q3, q2), r24 = sub(q4, q2);
    const Vec3 a = sub(q2, q1), b = sub(q4, q3);
    const std::array<Vec3, 4> corner = {r13, r14, r24, r23};
    std::array<double, 4> length2, length, turn;
    for (std::size_t k = 0; k < 4; ++k) {
        length2[k] = dot(corner[k], corner[k]);
        length[k] = std::sqrt(length2[k]);
    }
    // Each normal from the shorter of its two corners and the edge between them.
    const auto shorter = [&](std::size_t k) {
        return length2[k] <= length2[(k + 1) % 4] ? corner[k] : corner[(k + 1) % 4];
    };
    const std::array<Vec3, 4> normal = {cross(shorter(0), b), cross(a, shorter(1)), cross(b, shorter(2)),
                                        cross(shorter(3), a)};
    for (std::size_t k = 0; k < 4; ++k) {
        turn[k] = dot(normal[(k + 3) % 4], normal[k]);
    }
    const double contact = 0x1p-47 * m;
    const std::array<double, 4> edge2 = {dot(b, b), dot(a, a), dot(b, b), dot(a, a)};
    for (std::size_t k = 0; k < 4; ++k) {
        const double reach2 = std::min(length2[k] + length2[(k + 1) % 4], edge2[k]);
        if (dot(normal[k], normal[k]) <= (0x1p-47 * 0x1p-47) * (m * m) * reach2) {
            return 0.0;
        }
    }
    const double &lx = length[0], &ly = length[1], &lz = length[2], &lw = length[3];
    const double xy = dot(r13, r14), xz = dot(r13, r24), xw = dot(r13, r23);
    const double yz = dot(r14, r24), yw = dot(r14, r23), zw = dot(r24, r23);
    const double q = ((((lx * ly) * (lz * lw) + (xy * (lz * lw) + zw * (lx * ly))) +
                       (xw * (ly * lz) + yz * (lx * lw))) +
                      (xz * (ly * lw) + yw * (lx * lz))) +
                     ((xy * zw - xz * yw) + xw * yz);
    const bool far = q > 0.25 * ((lx * ly) * (lz * lw));
    const Vec3 area = cross(b, a);
    const double computed = dot(area, r13), a2 = dot(a, a), b2 = dot(b, b);
    const double volume2 = (length2[0] * a2) * b2, s = ((lx + ly) + lz) + lw;
    const double orientation = (far && volume2 * (s * s) <= 0x1p13 * (q * q)) ||
                                       computed * computed > 0x1p-20 * volume2
                                   ? computed
                                   : zuv::knot::detail::exact_triple_product(q1, q2, q3, q4);
    const auto distance2 = [&](const Vec3& p, const Vec3& s0, const Vec3& s1) {
        const Vec3 edge = sub(s1, s0), offset = sub(p, s0);
        const double t = dot(edge, edge) > 0.0 ? std::clamp(dot(offset, edge) / dot(edge, edge), 0.0, 1.0) : 0.0;
        const Vec3 apart = sub(offset, {t * edge[0], t * edge[1], t * edge[2]});
        return dot(apart, apart);
    };
    const double reach2 = (1.25 * contact) * (1.25 * contact);
    if (distance2(q1, q3, q4) <= reach2 || distance2(q2, q3, q4) <= reach2 || distance2(q3, q1, q2) <= reach2 ||
        distance2(q4, q1, q2) <= reach2) {
        return 0.0;
    }
    const double area2 = dot(area, area);
    if (turn[0] > 0.0 && turn[1] > 0.0 && turn[2] > 0.0 && turn[3] > 0.0 &&
        area2 > (4.0 * (contact * contact)) * std::max(a2, b2) &&
        orientation * orientation <= (contact * contact) * area2) {
        return 0.0;
    }
    if (far) {
        return 2.0 * zuv::knot::detail::arctangent2(orientation * s, q);
    }
    std::array<double, 4> exterior;
    for (std::size_t k = 0; k < 4; ++k) {
        exterior[k] = zuv::knot::detail::arctangent2(length[k] * std::fabs(orientation), turn[k]);
    }
    const double total = ((exterior[0] + exterior[1]) + exterior[2]) + exterior[3];
    return std::copysign(6.283185307179586 - total, orientation);
}

// The definition: pairs in (i, j) order, one scalar contribution each.
PolygonalGaussResult plain_evaluate(const Polyline& a, const Polyline& b, bool same_curve) {
    PolygonalGaussResult r;
    if (a.size() < 3 || b.size() < 3) {
        return r;
    }
    const Polyline& other = same_curve ? a : b;
    const std::size_t m = a.size(), n = other.size();
    double s = 0.0, t = 0.0;
    for (std::size_t i = 0; i < m; ++i) {
        for (std::size_t j = same_curve ? i + 2 : 0; j < n; ++j) {
            if (same_curve && i == 0 && j == m - 1) {
                continue;
            }
            const double w = plain_omega(a[i], a[(i + 1) % m], other[j], other[(j + 1) % n]);
            s += w;
            t += std::fabs(w);
        }
    }
    const double divisor = same_curve ? 6.283185307179586 : 12.566370614359172;
    r.signed_integral = s / divisor;
    r.absolute_integral = t / divisor;
    return r;
}

void expect_same_result(const PolygonalGaussResult& fast, const PolygonalGaussResult& plain) {
    EXPECT_TRUE(same_bits(fast.signed_integral, plain.signed_integral))
        << fast.signed_integral << " vs " << plain.signed_integral;
    EXPECT_TRUE(same_bits(fast.absolute_integral, plain.absolute_integral))
        << fast.absolute_integral << " vs " << plain.absolute_integral;
}

Polyline random_curve(std::mt19937_64& rng, std::size_t n) {
    std::normal_distribution<double> g(0.0, 1.0);
    Polyline p(n);
    for (Vec3& v : p) {
        v = {g(rng), g(rng), g(rng)};
    }
    return p;
}

// Points that make the formula's edge cases: copies of the segment's own end
// points and of earlier points (shared end points, zero-length segments),
// points on the segment's line or on an earlier segment's, coordinates that
// are NaN, infinite, ±0 or subnormal, points off the segment's line or off
// the plane of it and an earlier point by about the degeneracy bounds (2^-52
// to 2^-40 of the largest coordinate, on both sides of them), points that far
// from a point of the segment (touching or not), and clouds
// scaled by powers of ten from 1e-160 to 1e160 (products underflowing and
// overflowing), next to plain random points. The random points lie about
// `centre`: far from the origin the bounds, which grow with the coordinates,
// outgrow the segments.
Polyline awkward_points(std::mt19937_64& rng, std::size_t n, const Vec3& p1, const Vec3& p2,
                        const Vec3& centre = {0, 0, 0}) {
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 12);
    std::uniform_int_distribution<int> decade(-16, 16);
    const int magnitude = std::max(0, std::ilogb(std::max({std::fabs(centre[0]), std::fabs(centre[1]),
                                                            std::fabs(centre[2]), 1.0})));
    std::uniform_int_distribution<int> near_bound(magnitude - 52, magnitude - 40);
    constexpr std::array<double, 6> special = {kNaN, kInf, -kInf, 0.0, -0.0, 4.9e-324};
    Polyline p(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Vec3 random = {centre[0] + g(rng), centre[1] + g(rng), centre[2] + g(rng)};
        const Vec3& earlier = k > 0 ? p[std::uniform_int_distribution<std::size_t>(0, k - 1)(rng)] : p1;
        const double along = g(rng);
        switch (kind(rng)) {
            case 0:
                p[k] = p1;
                break;
            case 1:
                p[k] = p2;
                break;
            case 2:
                p[k] = earlier;
                break;
            case 3:
                p[k] = {p1[0] + along * (p2[0] - p1[0]), p1[1] + along * (p2[1] - p1[1]),
                        p1[2] + along * (p2[2] - p1[2])};
                break;
            case 4:
                p[k] = {earlier[0] + along * (earlier[0] - random[0]), earlier[1] + along * (earlier[1] - random[1]),
                        earlier[2] + along * (earlier[2] - random[2])};
                break;
            case 5:
                p[k] = random;
                p[k][std::uniform_int_distribution<std::size_t>(0, 2)(rng)] =
                    special[std::uniform_int_distribution<std::size_t>(0, special.size() - 1)(rng)];
                break;
            case 6:
            case 7: {
                const double scale = std::pow(10.0, 10 * decade(rng));
                p[k] = {random[0] * scale, random[1] * scale, random[2] * scale};
                break;
            }
            case 8: {
                // Near the bound: off a line through p1 (along the segment or
                // towards an earlier point) by about the bound.
                const Vec3& towards = g(rng) < 0.0 ? p2 : earlier;
                const double off = std::ldexp(1.0 + 0.5 * g(rng), near_bound(rng));
                p[k] = {p1[0] + along * (towards[0] - p1[0]) + off * random[0],
                        p1[1] + along * (towards[1] - p1[1]) + off * random[1],
                        p1[2] + along * (towards[2] - p1[2]) + off * random[2]};
                break;
            }
            case 9: {
                // Near the bound: off the plane of the segment and the
                // previous point, so the pair ending here is nearly flat.
                const Vec3& previous = k > 0 ? p[k - 1] : p1;
                const double beta = g(rng), off = std::ldexp(1.0 + 0.5 * g(rng), near_bound(rng));
                p[k] = {p1[0] + along * (p2[0] - p1[0]) + beta * (previous[0] - p1[0]) + off * random[0],
                        p1[1] + along * (p2[1] - p1[1]) + beta * (previous[1] - p1[1]) + off * random[1],
                        p1[2] + along * (p2[2] - p1[2]) + beta * (previous[2] - p1[2]) + off * random[2]};
                break;
            }
            case 10: {
                // Near the bound: that far from a point of the segment, so
                // the pair ending or starting here nearly touches it.
                const double t = std::uniform_real_distribution<double>(0.0, 1.0)(rng);
                const double off = std::ldexp(1.0, near_bound(rng));
                p[k] = {p1[0] + t * (p2[0] - p1[0]) + off * g(rng), p1[1] + t * (p2[1] - p1[1]) + off * g(rng),
                        p1[2] + t * (p2[2] - p1[2]) + off * g(rng)};
                break;
            }
            default:
                p[k] = random;
        }
    }
    return p;
}

TEST(PolygonalGauss, SolidAngleIsThePlainFormulaToTheBit) {
    std::mt19937_64 rng(5);
    std::normal_distribution<double> g(0.0, 1.0);
    for (int trial = 0; trial < 400; ++trial) {
        const Vec3 p1 = {g(rng), g(rng), g(rng)}, p2 = {g(rng), g(rng), g(rng)};
        const Polyline q = awkward_points(rng, 12, p1, p2);
        for (std::size_t j = 0; j < q.size(); ++j) {
            const Vec3 &p3 = q[j], &p4 = q[(j + 1) % q.size()];
            ASSERT_TRUE(same_bits(PolygonalGaussInvariants::segment_pair_omega(p1, p2, p3, p4),
                                  plain_omega(p1, p2, p3, p4)))
                << "trial " << trial << " pair " << j;
        }
    }
}

// Every row length from 1 to 19 at every offset parity, so each vector width
// ends on every remainder; nothing is written past the row.
TEST(PolygonalGauss, RowKernelsMatchThePlainFormulaPerPair) {
    std::mt19937_64 rng(11);
    std::normal_distribution<double> g(0.0, 1.0);
    constexpr double kSentinel = 12345.0;
    at_every_level([&] {
        const auto& kernels = zuv::knot::detail::polygonal_gauss_kernels(zuv::simd::active_level());
        for (int trial = 0; trial < 600; ++trial) {
            // Every other trial about a centre 2^21 from the origin, where the
            // bounds grow with the coordinates and outgrow the segments.
            const Vec3 centre = trial % 2 == 0 ? Vec3{0, 0, 0} : Vec3{0x1p21, -0x1p20, 0x1p19};
            const Vec3 p1 = {centre[0] + g(rng), centre[1] + g(rng), centre[2] + g(rng)};
            const Vec3 p2 = {centre[0] + g(rng), centre[1] + g(rng), centre[2] + g(rng)};
            const std::size_t n = 3 + trial % 18;
            const Polyline q = trial % 3 == 0 ? random_curve(rng, n) : awkward_points(rng, n, p1, p2, centre);
            const zuv::knot::detail::PolygonColumns columns(q);
            for (std::size_t first = 0; first < std::min<std::size_t>(n, 2); ++first) {
                std::vector<double> out(n + 1, kSentinel);
                kernels.row(p1, p2, columns, first, n, out.data());
                for (std::size_t j = first; j < n; ++j) {
                    ASSERT_TRUE(same_bits(out[j - first], plain_omega(p1, p2, q[j], q[(j + 1) % n])))
                        << "trial " << trial << " n " << n << " pair " << j << ": " << out[j - first];
                }
                for (std::size_t k = n - first; k < out.size(); ++k) {
                    ASSERT_EQ(out[k], kSentinel) << "written past the row at " << k;
                }
            }
        }
    });
}

// Polygons in one plane, where the vector form settles pairs whose triple
// product lies within its rounding: scattered points, rings, star polygons
// and zigzags of nearly parallel strands, in random planes and in coordinate
// planes, at scales from 2^-20 to 2^20, some lifted off their plane by 2^-60
// to 1 of their size, and in every other one a few points moved to within
// 6 δ of another segment or of its end points (within the plane where it is
// a coordinate plane). Every level's rows give the plain formula's bits.
TEST(PolygonalGauss, RowsOfPlanePolygonsMatchThePlainFormula) {
    std::mt19937_64 rng(43);
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    for (int trial = 0; trial < 240; ++trial) {
        const int plane = trial % 4;  // random, random, the xy-plane, a plane x = const
        Vec3 e1{g(rng), g(rng), g(rng)}, e2{g(rng), g(rng), g(rng)};
        if (plane == 2) {
            e1 = {1, 0, 0};
            e2 = {0, 1, 0};
        } else if (plane == 3) {
            e1 = {0, g(rng), g(rng)};
            e2 = {0, g(rng), g(rng)};
        }
        const double scale = std::ldexp(1.0, static_cast<int>(u(rng) * 40) - 20);
        const Vec3 centre{plane == 3 ? 0.3 : g(rng), g(rng), trial % 3 == 0 ? 1e3 : g(rng)};
        const int shape = trial / 4 % 4;                   // scatter, ring, star, zigzag
        const std::size_t n = (5 + rng() % 30) | (shape == 2);  // odd for a star: {n/(n−1)/2}, every pair crossing
        const double lift = trial % 8 >= 6 ? std::ldexp(1.0, -static_cast<int>(u(rng) * 60)) : 0.0;
        const Vec3 normal{g(rng), g(rng), g(rng)};
        Polyline p(n);
        for (std::size_t k = 0; k < n; ++k) {
            const double s = 2.0 * 3.141592653589793 * static_cast<double>(shape == 2 ? k * (n / 2) % n : k) /
                             static_cast<double>(n);
            const double along = shape == 0 ? g(rng) : shape == 3 ? static_cast<double>(k % 2) : std::cos(s);
            const double across = shape == 0 ? g(rng) : shape == 3 ? 1e-3 * static_cast<double>(k) : std::sin(s);
            const double off = lift * g(rng);
            for (std::size_t axis = 0; axis < 3; ++axis) {
                p[k][axis] = centre[axis] + scale * ((along * e1[axis] + across * e2[axis]) + off * normal[axis]);
            }
        }
        if (trial % 2 == 0) {
            for (int move = 0; move < 4; ++move) {
                const std::size_t k = rng() % n, j = rng() % n;
                const Vec3 &s0 = p[j], &s1 = p[(j + 1) % n];
                const double largest = std::max({std::fabs(s0[0]), std::fabs(s0[1]), std::fabs(s0[2]),
                                                 std::fabs(s1[0]), std::fabs(s1[1]), std::fabs(s1[2])});
                const double h = 0x1p-47 * largest * 6.0 * u(rng);
                const double t = move % 2 == 0 ? u(rng) : static_cast<double>(rng() % 2);
                Vec3 moved;
                for (std::size_t axis = 0; axis < 3; ++axis) {
                    const bool in_plane = (plane == 2 && axis == 2) || (plane == 3 && axis == 0);
                    moved[axis] = s0[axis] + t * (s1[axis] - s0[axis]) + (in_plane ? 0.0 : h * g(rng));
                }
                p[k] = moved;
            }
        }
        const zuv::knot::detail::PolygonColumns columns(p);
        std::vector<double> plain(n * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t j = 0; j < n; ++j) {
                plain[i * n + j] = plain_omega(p[i], p[(i + 1) % n], p[j], p[(j + 1) % n]);
            }
        }
        at_every_level([&] {
            const auto& kernels = zuv::knot::detail::polygonal_gauss_kernels(zuv::simd::active_level());
            std::vector<double> row(n);
            for (std::size_t i = 0; i < n; ++i) {
                kernels.row(p[i], p[(i + 1) % n], columns, 0, n, row.data());
                for (std::size_t j = 0; j < n; ++j) {
                    ASSERT_TRUE(same_bits(row[j], plain[i * n + j]))
                        << "trial " << trial << " pair " << i << ", " << j << ": " << row[j] << " vs "
                        << plain[i * n + j];
                }
            }
        });
    }
}

TEST(PolygonalGauss, EvaluationMatchesThePlainLoopAtEveryLevel) {
    std::mt19937_64 rng(23);
    at_every_level([&] {
        for (std::size_t m : {3u, 4u, 5u, 10u, 11u, 12u, 13u, 19u, 40u}) {
            const Polyline a = random_curve(rng, m);
            const Polyline b = awkward_points(rng, m + 2, a[0], a[1]);
            expect_same_result(PolygonalGaussInvariants::writhe(a), plain_evaluate(a, a, true));
            expect_same_result(PolygonalGaussInvariants::writhe(b), plain_evaluate(b, b, true));
            expect_same_result(PolygonalGaussInvariants::linking(a, b), plain_evaluate(a, b, false));
            expect_same_result(PolygonalGaussInvariants::linking(b, a), plain_evaluate(b, a, false));
        }
    });
}

TEST(PolygonalGauss, RowsMatchThePlainLoopToTheBit) {
    std::mt19937_64 rng(17);
    for (std::size_t m : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 16u, 33u}) {
        for (std::size_t n : {3u, 4u, 5u, 12u}) {
            Polyline a = random_curve(rng, m), b = random_curve(rng, n);
            if (m == 9) {
                a[4] = a[3];       // a zero-length segment
                a[6][1] = kNaN;  // NaN propagates
            }
            if (n == 5) {
                b[2] = {b[1][0] * 2 - b[0][0], b[1][1] * 2 - b[0][1], b[1][2] * 2 - b[0][2]};  // collinear run
            }
            at_every_level([&] {
                SCOPED_TRACE(std::to_string(m) + " x " + std::to_string(n));
                expect_same_result(PolygonalGaussInvariants::writhe(a), plain_evaluate(a, a, true));
                expect_same_result(PolygonalGaussInvariants::linking(a, b), plain_evaluate(a, b, false));
            });
        }
    }
}

TEST(PolygonalGauss, DegeneratePairsContributeExactlyZero) {
    const Vec3 o{0.3, -0.2, 0.1}, p{1.1, 0.4, -0.7}, q{-0.5, 2.0, 0.9};
    const Vec3 on_line{o[0] + 2.5 * (p[0] - o[0]), o[1] + 2.5 * (p[1] - o[1]), o[2] + 2.5 * (p[2] - o[2])};
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(o, p, p, q), 0.0);  // shared end point
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(o, p, q, o), 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(o, p, on_line, p), 0.0);  // collinear
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(o, o, p, q), 0.0);        // a point
    // Segments in one plane: crossing or touching (distance 0, a solid angle
    // without a sign, 0 by rule) or parallel and apart (a solid angle of
    // exactly ±0: the exterior angles are exactly 0 and π).
    const Vec3 x0{-1, 0, 0}, x1{1, 0, 0};
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0, -1, 0}, {0, 1, 0}), 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0.25, 0, 0}, {0.3, 0.5, 0.8}), 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0, 1, 1}, {2, 1, 1}), 0.0);
    // Lifted off that plane the crossing counts: seen from almost any
    // direction the two segments cross, a solid angle near 2π.
    EXPECT_NEAR(std::fabs(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0, -1, 1e-6}, {0, 1, 1e-6})),
                2.0 * 3.141592653589793, 1e-5);
}

// An end point 1.1 δ from the middle of the other segment (δ = 2^-47 for
// coordinates of order 1), the segment it starts leaving the plane: the end
// point rule (its distance from the other line against δ|r|/|a|, here
// 0.74 δ) lets it through, and the touching rule zeroes it; at 2.5 δ it keeps
// its solid angle, which tends to a limit as the end point nears the segment
// from that side (within 1e-8 of it at 1e-9).
TEST(PolygonalGauss, AnEndPointTouchingTheOtherSegmentIsZero) {
    const Vec3 p1{-1, 0, 0}, p2{1, 0, 0}, p4{0.2, 0.5, 0.9};
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(p1, p2, {0.3, 1.1 * 0x1p-47, 0}, p4), 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(p4, {0.3, 1.1 * 0x1p-47, 0}, p1, p2), 0.0);
    const double apart = PolygonalGaussInvariants::segment_pair_omega(p1, p2, {0.3, 2.5 * 0x1p-47, 0}, p4);
    EXPECT_NEAR(apart, PolygonalGaussInvariants::segment_pair_omega(p1, p2, {0.3, 1e-9, 0}, p4), 1e-8);
    EXPECT_GT(std::fabs(apart), 1.0);
}

// p1 off the line of a short segment p3 -> p4 (length 2^-10 at distance 1,
// coordinates of order 1) by h: the face p1 p3 p4 has a normal of length
// h·2^-10 against a bound of 2^-47·2^-10, so the pair is 0 for h = 2^-48 (in
// one plane within rounding) and a solid angle for h = 2^-45, although the
// line the short segment's end points fix is only known to about 2^-36 out
// there. Two crossing segments 2^-49 apart touch (within the rounding of
// coordinates of order 1), 2^-44 apart they cross.
// Scaled by any power of two that keeps the coordinates normal, the decision
// and every bit stay (every pair is evaluated at its own scale), where an
// absolute cut would have zeroed the small copies and products of lengths
// would under- or overflow at 2^±300; so do the linking sums of two triangles
// made of such pairs.
TEST(PolygonalGauss, TheDegeneracyBoundScalesWithTheCoordinates) {
    const Vec3 p2{0.3, 0.7, -0.4}, p3{1, 0, 0}, p4{1 + 0x1p-10, 0, 0};
    const Vec3 below{0, 0x1p-48, 0}, above{0, 0x1p-45, 0};
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(below, p2, p3, p4), 0.0);
    EXPECT_NE(PolygonalGaussInvariants::segment_pair_omega(above, p2, p3, p4), 0.0);
    const auto scaled = [](const Vec3& p, int e) {
        return Vec3{std::ldexp(p[0], e), std::ldexp(p[1], e), std::ldexp(p[2], e)};
    };
    const Vec3 o{0.3, -0.2, 0.1}, p{1.1, 0.4, -0.7}, q{-0.5, 2.0, 0.9};
    const Vec3 x0{-1, 0, 0}, x1{1, 0, 0}, y0{0, -1, 0x1p-49}, y1{0, 1, 0x1p-49};
    const Vec3 z0{0, -1, 0x1p-44}, z1{0, 1, 0x1p-44};
    const std::vector<std::array<Vec3, 4>> pairs = {
        {below, p2, p3, p4}, {above, p2, p3, p4}, {o, p, q, {0.2, 0.1, 1.3}}, {o, q, p, {-0.8, 0.3, 0.2}},
        {x0, x1, y0, y1},    {x0, x1, z0, z1},
    };
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, y0, y1), 0.0);
    // The rectangle's solid angle from 2^-44 over its centre: 2π − 8·2^-44/√2.
    EXPECT_NEAR(std::fabs(PolygonalGaussInvariants::segment_pair_omega(x0, x1, z0, z1)),
                2.0 * 3.141592653589793 - 8.0 * 0x1p-44 / std::sqrt(2.0), 4e-15);
    for (const auto& [a, b, c, d] : pairs) {
        const double reference = PolygonalGaussInvariants::segment_pair_omega(a, b, c, d);
        const Polyline first = {a, b, {-0.6, 0.2, 0.9}}, second = {c, d, {1.3, -0.8, 0.4}};
        const PolygonalGaussResult linked = PolygonalGaussInvariants::linking(first, second);
        for (const int e : {-960, -300, -260, -60, 60, 260, 300, 1000}) {
            EXPECT_TRUE(same_bits(PolygonalGaussInvariants::segment_pair_omega(scaled(a, e), scaled(b, e),
                                                                               scaled(c, e), scaled(d, e)),
                                  reference))
                << "scale 2^" << e << ", pair starting " << a[0] << " " << a[1] << " " << a[2];
            Polyline first_scaled = first, second_scaled = second;
            for (Vec3& point : first_scaled) point = scaled(point, e);
            for (Vec3& point : second_scaled) point = scaled(point, e);
            at_every_level([&] {
                SCOPED_TRACE("triangles at scale 2^" + std::to_string(e));
                expect_same_result(PolygonalGaussInvariants::linking(first_scaled, second_scaled), linked);
            });
        }
    }
}

// Non-finite coordinates reach the result as NaN, never as a degenerate 0:
// with an infinite end point a face normal and its bound are both infinite.
TEST(PolygonalGauss, NonFiniteCoordinatesGiveNaN) {
    const Vec3 p1{0, 0, 0}, p2{0.3, 0.7, -0.4}, p4{1.2, -0.3, 0.9};
    for (const double bad : {kInf, -kInf, kNaN}) {
        for (std::size_t axis = 0; axis < 3; ++axis) {
            Vec3 p3{0.9, 0.5, 0.2};
            p3[axis] = bad;
            EXPECT_TRUE(std::isnan(PolygonalGaussInvariants::segment_pair_omega(p1, p2, p3, p4)))
                << bad << " on axis " << axis;
            EXPECT_TRUE(std::isnan(PolygonalGaussInvariants::segment_pair_omega(p3, p2, p1, p4)))
                << bad << " on axis " << axis << ", first segment";
        }
    }
}

// A simple polygon in a coordinate plane: every triple product is exactly 0
// and every face normal lies along the plane's axis, so a far pair's single
// angle is exactly ±0 and a near pair's exterior angles are exactly 0 and π,
// 2π less their sum exactly 0, whatever the number of points and at every
// level.
TEST(PolygonalGauss, SimplePolygonInACoordinatePlaneHasExactlyZeroWrithe) {
    for (const std::size_t n : {30u, 301u}) {
        for (const std::size_t axis : {0u, 1u, 2u}) {
            Polyline flower(n);
            for (std::size_t k = 0; k < n; ++k) {
                const double s = 2.0 * 3.141592653589793 * static_cast<double>(k) / static_cast<double>(n);
                const double r = 1.0 + 0.3 * std::cos(3.0 * s);
                flower[k][axis] = 0.7;
                flower[k][(axis + 1) % 3] = r * std::cos(s);
                flower[k][(axis + 2) % 3] = r * std::sin(s);
            }
            at_every_level([&] {
                SCOPED_TRACE(std::to_string(n) + " points, axis " + std::to_string(axis));
                const PolygonalGaussResult result = PolygonalGaussInvariants::writhe(flower);
                EXPECT_EQ(result.signed_integral, 0.0);
                EXPECT_EQ(result.absolute_integral, 0.0);
            });
        }
    }
}

// A zigzag of 1000 strands of length 1 side by side, 1e-5 apart, in an
// oblique plane: its points are off the plane by their rounding, and nearly
// every pair is two nearly parallel strands whose solid angle takes the sign
// and size of the exact triple product, so the vector form leaves it to
// settle_pair, at a thirtieth to an eightieth of its own rate. The interrupt
// budget counts such a pair as 64 pairs of the vector form: the half million
// pairs poll at least twice, where counting each as one polled never (and
// 20001 such points polled every 4 to 10 seconds). The poll leaves every bit
// as it was.
TEST(PolygonalGauss, PairsSettledInScalarCodeCountForTheInterruptBudget) {
    constexpr std::size_t n = 1001;
    const Vec3 e1{2.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0}, e2{1.0 / 3.0, 2.0 / 3.0, -2.0 / 3.0};
    Polyline zigzag(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double across = static_cast<double>(k % 2), along = 1e-5 * static_cast<double>(k);
        for (std::size_t axis = 0; axis < 3; ++axis) {
            zigzag[k][axis] = across * e1[axis] + along * e2[axis];
        }
    }
    int polls = 0;
    const PolygonalGaussResult polled = PolygonalGaussInvariants::writhe(zigzag, [&polls] { ++polls; });
    EXPECT_GE(polls, 2);
    expect_same_result(polled, PolygonalGaussInvariants::writhe(zigzag));
}

TEST(PolygonalGauss, SignFollowsTheCrossingAndTheTripleProduct) {
    // Two unit segments crossing at right angles, one above the other: the
    // viewing directions in which they cross cover a positive solid angle;
    // reversing one segment flips the sign.
    const Vec3 a0{-1, 0, 0}, a1{1, 0, 0}, b0{0, -1, 1}, b1{0, 1, 1};
    const double w = PolygonalGaussInvariants::segment_pair_omega(a0, a1, b0, b1);
    EXPECT_NE(w, 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(a0, a1, b1, b0), -w);
    // By symmetry each face normal meets the next at 60 degrees, so the solid
    // angle is 4 asin(1/2) = 2π/3 (a Gauss-Legendre quadrature of the double
    // integral gives the same to 1e-15).
    EXPECT_NEAR(std::fabs(w), 2.0943951023931953, 1e-15);
}

// Segments (-a, 0, 0)->(a, 0, 0) and (0, -b, h)->(0, b, h) cross at right
// angles h apart. The Gauss integrand of two perpendicular segments is the
// solid-angle element of the rectangle they span seen from height h, so the
// pair's solid angle is that of a 2a × 2b rectangle seen from h over its
// centre: 4 atan(ab / (h √(a² + b² + h²))). The cases are crossings a sine of
// 2^-32 of the segments' own vectors took for touching: an X 1e-10 of its
// length apart, and segments 1e-10 and 1e-9 of the other's length over its
// middle. Each keeps the sign of the same crossing lifted to h = 1, and
// reversing one segment flips it.
TEST(PolygonalGauss, CloseCrossingsTakeTheRectanglesSolidAngle) {
    struct Crossing {
        double a, b, h;
    };
    for (const Crossing& c : {Crossing{1, 1, 2e-10}, Crossing{1, 5e-11, 2.5e-11}, Crossing{1, 1e-9, 1e-11},
                              Crossing{1, 1e-9, 1e-9}}) {
        SCOPED_TRACE("a " + std::to_string(c.a) + ", b " + std::to_string(c.b) + ", h " + std::to_string(c.h));
        const double reference = 4.0 * std::atan(c.a * c.b / (c.h * std::sqrt(c.a * c.a + c.b * c.b + c.h * c.h)));
        const Vec3 a0{-c.a, 0, 0}, a1{c.a, 0, 0};
        const double lifted = PolygonalGaussInvariants::segment_pair_omega(a0, a1, {0, -c.b, 1}, {0, c.b, 1});
        const double w = PolygonalGaussInvariants::segment_pair_omega(a0, a1, {0, -c.b, c.h}, {0, c.b, c.h});
        // The exterior angles are small and well conditioned: a few ulps of 2π.
        EXPECT_NEAR(w, std::copysign(reference, lifted), 4e-15);
        EXPECT_NEAR(PolygonalGaussInvariants::segment_pair_omega(a0, a1, {0, c.b, c.h}, {0, -c.b, c.h}), -w, 4e-15);
    }
}

TEST(PolygonalGauss, AuditRoundsHalvesAwayFromZeroAndMapsNaNToZero) {
    Polyline square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    square[2][2] = kNaN;
    const auto nan_result = PolygonalGaussInvariants::writhe(square);
    EXPECT_TRUE(std::isnan(nan_result.signed_integral));
    EXPECT_EQ(nan_result.linking_integer_audit, 0);
}

// ---- recorded bits -------------------------------------------------------------

// Inputs built from the raw output of std::mt19937_64 (fixed by the standard)
// and IEEE operations alone, so that every point has the same bits wherever
// the test runs: the library's distributions and the C library's sine and
// cosine differ between platforms.
double unit_draw(std::mt19937_64& rng) { return static_cast<double>(rng() >> 11) * 0x1p-53; }

double signed_draw(std::mt19937_64& rng) { return 2.0 * unit_draw(rng) - 1.0; }

Vec3 random_direction(std::mt19937_64& rng) {
    const Vec3 v{signed_draw(rng), signed_draw(rng), signed_draw(rng)};
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / length, v[1] / length, v[2] / length};
}

// (cos, sin) of 2πk/n for k = 0 .. n − 1: powers of the turn by 2π/n, whose
// cosine and sine are summed from 24 terms of their Taylor series.
std::vector<std::array<double, 2>> roots_of_unity(std::size_t n) {
    const double angle = 6.283185307179586 / static_cast<double>(n);
    double c = 0.0, s = 0.0, term = 1.0;  // term = angle^k / k!
    for (int k = 0; k < 24; ++k) {
        double& part = k % 2 == 0 ? c : s;
        part = k % 4 < 2 ? part + term : part - term;
        term = term * angle / static_cast<double>(k + 1);
    }
    std::vector<std::array<double, 2>> z(n);
    z[0] = {1.0, 0.0};
    for (std::size_t k = 1; k < n; ++k) {
        z[k] = {z[k - 1][0] * c - z[k - 1][1] * s, z[k - 1][0] * s + z[k - 1][1] * c};
    }
    return z;
}

Vec3 along(const Vec3& centre, double u, const Vec3& e1, double v, const Vec3& e2) {
    return {centre[0] + (u * e1[0] + v * e2[0]), centre[1] + (u * e1[1] + v * e2[1]),
            centre[2] + (u * e1[2] + v * e2[2])};
}

// Point k at the root k·step mod n in the plane of e1 and e2 through centre:
// a ring for step 1, the star polygon {n/step} (every pair of edges crossing
// for step (n − 1)/2) otherwise.
Polyline plane_polygon(std::size_t n, std::size_t step, const Vec3& e1, const Vec3& e2, const Vec3& centre) {
    const auto z = roots_of_unity(n);
    Polyline p(n);
    for (std::size_t k = 0; k < n; ++k) {
        p[k] = along(centre, z[k * step % n][0], e1, z[k * step % n][1], e2);
    }
    return p;
}

// n random points of the square [−1, 1]² in that plane: crossings at every
// angle, and pairs in one plane near and far.
Polyline plane_scatter(std::mt19937_64& rng, std::size_t n, const Vec3& e1, const Vec3& e2, const Vec3& centre) {
    Polyline p(n);
    for (Vec3& point : p) {
        const double u = signed_draw(rng);
        point = along(centre, u, e1, signed_draw(rng), e2);
    }
    return p;
}

// A walk of n points on the integer lattice by steps of one or two axes:
// pairs that share points, lie on one line or in one plane (exactly, in
// coordinate planes and others), touch and cross, and points with two or
// three coordinates in common.
Polyline lattice_walk(std::mt19937_64& rng, std::size_t n) {
    Polyline p(n, Vec3{0, 0, 0});
    for (std::size_t k = 1; k < n; ++k) {
        p[k] = p[k - 1];
        const std::uint64_t draw = rng();
        p[k][draw % 3] += draw / 3 % 2 == 0 ? 1.0 : -1.0;
        if (draw / 6 % 3 == 0) {
            p[k][(draw % 3 + 1) % 3] += draw / 18 % 2 == 0 ? 1.0 : -1.0;
        }
    }
    return p;
}

// The torus knot T(2,3) on the torus of radii 2 and 1 at n points, moved by
// eps along the tube's radial direction.
Polyline torus_knot(std::size_t n, double eps) {
    const auto z = roots_of_unity(n);
    Polyline p(n);
    for (std::size_t k = 0; k < n; ++k) {
        const auto &twice = z[2 * k % n], &thrice = z[3 * k % n];
        const double radial = thrice[0] * (1.0 + eps);
        p[k] = {(2.0 + radial) * twice[0], (2.0 + radial) * twice[1], thrice[1] * (1.0 + eps)};
    }
    return p;
}

// Segments aimed at the band where p1 -> p2 touches them, alternating with
// random links: segments crossing its line near a random point of it, h from
// 0 to 6 δ apart (δ = 2^-47 of the largest |coordinate|, about), at angles
// from a right angle down to 1e-9, segments ending h from a point of it, and
// segments ending h from one of its end points. With flat_axis 0, 1 or 2 (p1
// and p2 sharing that coordinate) every point keeps that coordinate: pairs in
// a coordinate plane, whose triple product is exactly 0.
Polyline touching_band(std::mt19937_64& rng, const Vec3& p1, const Vec3& p2, std::size_t count,
                       std::size_t flat_axis = 3) {
    const double largest = std::max({std::fabs(p1[0]), std::fabs(p1[1]), std::fabs(p1[2]), std::fabs(p2[0]),
                                     std::fabs(p2[1]), std::fabs(p2[2])});
    const double delta = 0x1p-47 * largest;
    const Vec3 a{p2[0] - p1[0], p2[1] - p1[1], p2[2] - p1[2]};
    const double a_length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    const Vec3 unit{a[0] / a_length, a[1] / a_length, a[2] / a_length};
    const auto direction = [&] {
        Vec3 d = random_direction(rng);
        if (flat_axis < 3) {
            d[flat_axis] = 0.0;
        }
        return d;
    };
    const auto link = [&](const Vec3& from) {
        Vec3 to{from[0] + signed_draw(rng), from[1] + signed_draw(rng), from[2] + signed_draw(rng)};
        if (flat_axis < 3) {
            to[flat_axis] = from[flat_axis];
        }
        return to;
    };
    constexpr std::array<double, 9> heights = {0.0, 0.5, 0.9, 1.2, 1.6, 2.2, 3.0, 4.0, 6.0};
    constexpr std::array<double, 10> angles = {1.0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8, 1e-9};
    Polyline p;
    for (std::size_t k = 0; k < count; ++k) {
        const double t = k % 3 == 2 ? static_cast<double>(k / 3 % 2) : unit_draw(rng);
        const Vec3 on{p1[0] + t * a[0], p1[1] + t * a[1], p1[2] + t * a[2]};
        const Vec3 off = direction();
        const double h = heights[k / 3 % heights.size()] * delta * (signed_draw(rng) < 0.0 ? -1.0 : 1.0);
        const Vec3 near{on[0] + h * off[0], on[1] + h * off[1], on[2] + h * off[2]};
        if (k % 3 == 0) {
            // Through `near`, at an angle to p1 -> p2.
            const double angle = angles[k / 3 % angles.size()];
            const Vec3 turn = direction();
            const Vec3 d{unit[0] + angle * turn[0], unit[1] + angle * turn[1], unit[2] + angle * turn[2]};
            const double reach = 0.3 + unit_draw(rng);
            p.push_back({near[0] - reach * d[0], near[1] - reach * d[1], near[2] - reach * d[2]});
            p.push_back({near[0] + reach * d[0], near[1] + reach * d[1], near[2] + reach * d[2]});
        } else {
            p.push_back(near);
            p.push_back(link(near));
        }
    }
    return p;
}

// Digest of the solid angles of every segment of `a` with every segment of
// `b` (rows of a, all pairs, neighbours and the segment itself included), the
// 8 bytes of each least significant first; checked on the way to be the bits
// of the plain formula and of every level's row kernel.
std::string pair_digest(const Polyline& a, const Polyline& b) {
    std::vector<double> values;
    for (std::size_t i = 0; i < a.size(); ++i) {
        for (std::size_t j = 0; j < b.size(); ++j) {
            const Vec3 &p1 = a[i], &p2 = a[(i + 1) % a.size()], &p3 = b[j], &p4 = b[(j + 1) % b.size()];
            values.push_back(PolygonalGaussInvariants::segment_pair_omega(p1, p2, p3, p4));
            EXPECT_TRUE(same_bits(values.back(), plain_omega(p1, p2, p3, p4))) << "pair " << i << ", " << j;
        }
    }
    const zuv::knot::detail::PolygonColumns columns(b);
    at_every_level([&] {
        const auto& kernels = zuv::knot::detail::polygonal_gauss_kernels(zuv::simd::active_level());
        std::vector<double> row(b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            kernels.row(a[i], a[(i + 1) % a.size()], columns, 0, b.size(), row.data());
            for (std::size_t j = 0; j < b.size(); ++j) {
                EXPECT_TRUE(same_bits(row[j], values[i * b.size() + j])) << "row " << i << ", pair " << j;
            }
        }
    });
    std::vector<unsigned char> bytes;
    for (const double value : values) {
        std::uint64_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int k = 0; k < 8; ++k) {
            bytes.push_back(static_cast<unsigned char>(bits >> (8 * k)));
        }
    }
    return zuv::sha256_hex(bytes.data(), bytes.size());
}

// Polygons in one plane or nearly, pairs that pass close or touch, and the
// close-passing curves of the Python tests: every pair's solid angle is the
// plain formula's at every level, and the SHA-256 digests of them all were
// recorded while the vector kernel still left every pair whose triple product
// lies within its rounding to settle_pair. Deciding such pairs in the vector
// form keeps every bit, signed zeros included.
TEST(PolygonalGauss, PlanarAndTouchingPairsKeepTheirRecordedBits) {
    const Vec3 origin{0, 0, 0}, x{1, 0, 0}, y{0, 1, 0}, z{0, 0, 1};
    const Vec3 e1{2.0 / 3.0, 1.0 / 3.0, 2.0 / 3.0}, e2{1.0 / 3.0, 2.0 / 3.0, -2.0 / 3.0};
    // The xy-plane turned by 1e-3 about the x axis (cos and sin to the last bit).
    const Vec3 tilted{0, 0.9999995000000417, 0.0009999998333333417};
    std::mt19937_64 rng(79);
    struct Case {
        std::string name;
        Polyline a, b;
        std::string digest;
    };
    std::vector<Case> cases;
    const auto same = [&](std::string name, Polyline p, std::string digest) {
        Polyline copy = p;
        cases.push_back({std::move(name), std::move(p), std::move(copy), std::move(digest)});
    };
    same("ring in the xy-plane", plane_polygon(96, 1, x, y, origin),
         "0e349455fb52bcff129fe4814edf760123bf729f6b7607491d71f9326785cafe");
    same("ring in x = 0.7", plane_polygon(97, 1, y, z, {0.7, 0.1, -0.2}),
         "ece640ef006a1490b62451f3a70a7b3291fa9b5f24fe0c5d6fd8200c10c2d8a6");
    same("ring in an oblique plane", plane_polygon(96, 1, e1, e2, origin),
         "1172adc4c8998259e6fde6330bacb711c639c0f8238f31ffeeda1f1fdbc3dc18");
    same("ring tilted by 1e-3", plane_polygon(96, 1, x, tilted, origin),
         "b3c2bf0befed5957eefcfdf17ae8166b3ac5fb5d462090ea2af219fc5d72b582");
    same("ring in an oblique plane away from the origin", plane_polygon(80, 1, e1, e2, {1e3, -2e3, 5e2}),
         "a2501879425c538603c3a0eed0c6c2b5878909345633e6bf00e4b2263793fe93");
    same("star {97/48} in an oblique plane", plane_polygon(97, 48, e1, e2, origin),
         "c27b721dfcac898078df19f8ef4f9ca38e018ef8de6c17d32d98f09be7c40090");
    same("star {97/48} in the xy-plane", plane_polygon(97, 48, x, y, {0, 0, 0.25}),
         "c27b721dfcac898078df19f8ef4f9ca38e018ef8de6c17d32d98f09be7c40090");
    same("star {61/20} in an oblique plane", plane_polygon(61, 20, e1, e2, {0.1, 0.2, 0.3}),
         "68f0b987b352b074199b84ec24e088c951e2c1d3ff7ff4b0643374c266f6648c");
    same("scatter in an oblique plane", plane_scatter(rng, 60, e1, e2, origin),
         "d53adae89215bac7874d9624b89e98a3f49bd411789e98590f265b60b871ce8c");
    same("scatter in the xz-plane", plane_scatter(rng, 60, x, z, {0, -0.5, 0}),
         "97331dca94492e6a92e5a75fb0d6c9abdf6b3790369effcbd608bf19e1b97985");
    same("scatter tilted by 1e-3", plane_scatter(rng, 60, x, tilted, origin),
         "bc0ce44b117c5daf61ffb9b776def723a860cf0a584c0a9b5857278e40f06bcd");
    {
        Polyline wobble = plane_polygon(90, 1, e1, e2, origin);
        const auto roots = roots_of_unity(90);
        const Vec3 normal{2.0 / 3.0, -2.0 / 3.0, -1.0 / 3.0};
        for (std::size_t k = 0; k < wobble.size(); ++k) {
            const double lift = 1e-12 * roots[3 * k % 90][1];
            for (std::size_t axis = 0; axis < 3; ++axis) {
                wobble[k][axis] += lift * normal[axis];
            }
        }
        same("ring in an oblique plane with a wobble of 1e-12", wobble,
             "e777b7888fb615f1ad6587a845818c2e93b782e622f8144d041ceaf705d3f957");
    }
    {
        // Every fifth point lifted off the plane by 1e-15: pairs with three
        // points in it and one just off it.
        std::mt19937_64 lifts(5);
        const std::array<std::pair<std::size_t, const char*>, 2> lifted_digests = {{
            {2, "d1ad1314d2b85fa9389d5745d2761c39429d7cf518f0479d2e59c13bf32ab400"},
            {0, "e753b633be5748d32b7bb65d862c07648e621b725a2d096e0abaa9781b5121a7"},
        }};
        for (const auto& [axis, digest] : lifted_digests) {
            const Vec3 base = {axis == 0 ? 0.25 : 0.0, 0.0, 0.0};
            Polyline lifted = plane_scatter(lifts, 60, axis == 0 ? y : x, axis == 0 ? z : y, base);
            for (std::size_t k = 0; k < lifted.size(); k += 5) {
                lifted[k][axis] += 1e-15 * signed_draw(lifts);
            }
            same(std::string("scatter in a coordinate plane, a fifth of it lifted by 1e-15 along ") + "xyz"[axis],
                 lifted, digest);
        }
    }
    {
        std::mt19937_64 steps(3);
        same("walk on the integer lattice", lattice_walk(steps, 80),
             "7782d5ce8d60296ed1dac0d7756f3cb0030afecf4de9d34f22948c3814a40294");
    }
    same("torus knot T(2,3)", torus_knot(60, 0.0),
         "3aac98ec7ee7f1aac8565a27c52609a0722a9afe5fc38ac7cc8101cb347971cf");
    cases.push_back({"torus knot T(2,3) and its push-off by 1e-8", torus_knot(60, 0.0), torus_knot(60, 1e-8),
                     "5fd74cd9bf7d77360c457316fd36e84d650748f84e9be5aae04b52ea997c4277"});
    {
        Polyline a = {{-1, 0, 0}, {1, 0, 0}, {0, 0, -2}}, b;
        for (const auto& [s, d] : std::vector<std::array<double, 2>>{
                 {1e-1, 1e-12}, {1e-5, 1e-8}, {1e-9, 1e-9}, {1e-13, 1e-13}, {0.3, 0.0}, {1e-3, 2e-16}}) {
            for (const Vec3& point : Polyline{{1, s, d}, {-1, -s, d}, {0, -1, -1}, {0, 1, -1}}) {
                b.push_back(point);
            }
        }
        cases.push_back({"Hopf links with close passes", a, b,
                         "e5be05bb247ccf651e9db752b30e9d7f6bf1ea8ae8ad317828f77f407b86c0ef"});
    }
    // Each trial's pairs with the segment first and second: in space, about
    // a centre far from the origin, and in a plane of constant z.
    const std::array<std::array<const char*, 2>, 3> band_digests = {{
        {"efa426eebc29a93a3656590e2f8c3b492c06243863c7e439935d0828bf63584c",
         "81a1814656d7bc72a0e640b66ff3db962f636224742cd713fbb07f0ee4773cbb"},
        {"2a277184541c225804d6fa7210bac6317632daa43b188af876c624559c0513ec",
         "99b63eac2f3c96c06d17a2b14083150bb01d1edc59aec4fcdd1a4d6c69f265a3"},
        {"cd829d29cfd1f7e5998ace787ad1bf33a8a509698b768ed05c7f8d0cb0905b9c",
         "46418d9efb475cd98a406f9f4e4a9b8bbffb308b73306216160d868274363ab7"},
    }};
    for (std::size_t trial = 0; trial < 3; ++trial) {
        const Vec3 centre = trial == 1 ? Vec3{0x1p21, -0x1p20, 0x1p19} : Vec3{0, 0, 0};
        const double u = signed_draw(rng), v = signed_draw(rng);
        const Vec3 p1 = along(centre, u, e1, v, e2);
        Vec3 p2 = {p1[0] + signed_draw(rng), p1[1] + signed_draw(rng), p1[2] + signed_draw(rng)};
        std::size_t flat_axis = 3;
        if (trial == 2) {
            p2[2] = p1[2];
            flat_axis = 2;
        }
        const Polyline band = touching_band(rng, p1, p2, 150, flat_axis);
        cases.push_back({"segments touching a segment, trial " + std::to_string(trial), {p1, p2}, band,
                         band_digests[trial][0]});
        cases.push_back({"a segment touching segments, trial " + std::to_string(trial), band, {p1, p2},
                         band_digests[trial][1]});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pair_digest(c.a, c.b), c.digest);
    }
}

// ---- the exact triple product ------------------------------------------------

// Integer coordinates times a power of two: the triple product is an integer
// of at most 6·2^(3·41) in magnitude, exact in __int128. Points nearly in one
// plane (the fourth a rounded combination of the others) make the products
// cancel to a few units. (Differences that are inexact in double meet the
// exact path in the Python tests, against 50-digit references.)
TEST(ExactTripleProduct, MatchesIntegerArithmetic) {
    std::mt19937_64 rng(41);
    std::uniform_int_distribution<std::int64_t> coordinate(-(std::int64_t{1} << 40), std::int64_t{1} << 40);
    std::uniform_int_distribution<std::int64_t> small(-3, 3);
    for (int trial = 0; trial < 20000; ++trial) {
        std::array<std::array<std::int64_t, 3>, 4> p;
        for (std::size_t i = 0; i < 3; ++i) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                p[i][axis] = coordinate(rng);
            }
        }
        for (std::size_t axis = 0; axis < 3; ++axis) {
            p[3][axis] = trial % 2 == 0 ? coordinate(rng)
                                         : p[0][axis] + (p[1][axis] - p[0][axis]) * 3 / 7 +
                                               (p[2][axis] - p[0][axis]) * 5 / 11 + small(rng);
        }
        const auto diff = [&](std::size_t i, std::size_t axis) { return __int128(p[i][axis]) - p[0][axis]; };
        // a · (r13 × r14) with a = p2 − p1, r13 = p3 − p1, r14 = p4 − p1.
        const __int128 exact = diff(1, 0) * (diff(2, 1) * diff(3, 2) - diff(2, 2) * diff(3, 1)) -
                               diff(1, 1) * (diff(2, 0) * diff(3, 2) - diff(2, 2) * diff(3, 0)) +
                               diff(1, 2) * (diff(2, 0) * diff(3, 1) - diff(2, 1) * diff(3, 0));
        const int e = -40 + static_cast<int>(trial % 7);
        std::array<Vec3, 4> points;
        for (std::size_t i = 0; i < 4; ++i) {
            for (std::size_t axis = 0; axis < 3; ++axis) {
                points[i][axis] = std::ldexp(static_cast<double>(p[i][axis]), e);
            }
        }
        const double value = zuv::knot::detail::exact_triple_product(points[0], points[1], points[2], points[3]);
        const double reference = std::ldexp(static_cast<double>(exact), 3 * e);  // rounded once
        ASSERT_EQ(value == 0.0, exact == 0) << "trial " << trial;
        ASSERT_EQ(value < 0.0, exact < 0) << "trial " << trial;
        ASSERT_LE(std::fabs(value - reference), std::fabs(reference) * 0x1p-52) << "trial " << trial;
    }
}

// ---- the arctangent ------------------------------------------------------------

// |a - b| in units in the last place of b.
double ulps_apart(double a, double b) {
    const double magnitude = std::fabs(b);
    return std::fabs(a - b) / (std::nextafter(magnitude, 1e300) - magnitude);
}

// Every octant and both reduction seams (tan π/8, tan 3π/8), ratios from
// 1e-300 to 1e300, against the C library's atan2 (within 1 ulp of the true
// value).
TEST(Arctangent, StaysWithinTwoUlpsOfTheLibraryArctangent) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> seam(-0.02, 0.02);
    std::uniform_real_distribution<double> exponent(-300.0, 300.0);
    double worst = 0.0;
    for (int k = 0; k < 300000; ++k) {
        double y = u(rng), x = u(rng);
        if (k % 4 == 1) {
            y = std::copysign(std::fabs(x) * (0.41421356237309503 + seam(rng)), y);
        } else if (k % 4 == 2) {
            y = std::copysign(std::fabs(x) * (2.414213562373095 + seam(rng)), y);
        } else if (k % 4 == 3) {
            y = x * std::pow(10.0, exponent(rng));
        }
        const double ours = zuv::knot::detail::arctangent2(y, x);
        const double reference = std::atan2(y, x);
        if (reference != 0.0) {
            worst = std::max(worst, ulps_apart(ours, reference));
        }
        ASSERT_TRUE(same_bits(zuv::knot::detail::arctangent2(-y, x), -ours)) << "odd in y at " << y << ", " << x;
    }
    // The C library is within 1 ulp of the true value, ours within 2.5 (next
    // to the seam at π/8 from a diagonal, where the angle is π/4 less about
    // π/8 and rounds at the ulp of π/4).
    EXPECT_LE(worst, 2.0);
}

TEST(Arctangent, SpecialValues) {
    using zuv::knot::detail::arctangent2;
    EXPECT_EQ(arctangent2(0.0, 1.0), 0.0);
    EXPECT_TRUE(std::signbit(arctangent2(-0.0, 1.0)));
    EXPECT_EQ(arctangent2(0.0, -1.0), 3.141592653589793);
    EXPECT_EQ(arctangent2(-0.0, -1.0), -3.141592653589793);
    EXPECT_EQ(arctangent2(0.0, -0.0), 3.141592653589793);
    EXPECT_EQ(arctangent2(0.0, 0.0), 0.0);
    EXPECT_EQ(arctangent2(1.0, 0.0), 1.5707963267948966);
    EXPECT_EQ(arctangent2(-1.0, -0.0), -1.5707963267948966);
    EXPECT_EQ(arctangent2(1.0, 1.0), 0.7853981633974483);
    EXPECT_EQ(arctangent2(1e-300, 1.0), 1e-300);
    EXPECT_EQ(arctangent2(4.9e-324, 1.0), 4.9e-324);
    EXPECT_EQ(arctangent2(1.0, kInf), 0.0);
    EXPECT_EQ(arctangent2(kInf, 1.0), 1.5707963267948966);
    EXPECT_TRUE(std::isnan(arctangent2(kNaN, 1.0)));
    EXPECT_TRUE(std::isnan(arctangent2(1.0, kNaN)));
    EXPECT_TRUE(std::isnan(arctangent2(kInf, kInf)));
}

// The series taken at z no less than 2^-60 (the form of the second path and
// settle_pair, which keeps the tiny angles of pairs in one plane clear of
// subnormal powers) gives the plain series' bits: reduced tangents s from the
// least subnormal up through 2^-30 and past, both signs, in every place the
// reduction puts them (about 0, a diagonal, the y axis, π).
TEST(Arctangent, FlooredSeriesGivesThePlainBits) {
    using zuv::knot::detail::arctangent_lanes;
    for (int e = -1074; e <= -1; ++e) {
        for (const double mantissa : {1.0, 1.4142135623730951, 1.9999999999999998}) {
            const double s = std::ldexp(mantissa, e);
            const std::array<std::array<double, 2>, 8> arguments = {{
                {s, 1.0}, {-s, 1.0}, {s, -1.0}, {-s, -1.0},  // s, −s, π − s, −(π − s)
                {1.0, s}, {1.0, -s},                          // π/2 ∓ s
                {1.0 + s, 1.0}, {1.0, 1.0 + s},               // π/4 ± about s/2
            }};
            for (const auto& [y, x] : arguments) {
                ASSERT_TRUE(same_bits(arctangent_lanes<true>(y, x), arctangent_lanes(y, x)))
                    << "y = " << y << ", x = " << x;
            }
        }
    }
}

// Every quadrant, both seams, signed zeros, tiny and subnormal arguments,
// infinities and NaN, then random ones; every count up to the widest vector's
// two lengths and one more, so each width meets every tail.
TEST(Arctangent, VectorFormsGiveTheScalarBits) {
    std::vector<double> y = {0.0, -0.0, 0.0, -0.0, 1.0, -1.0, 0.41421356237309503, 2.414213562373095, 1e-300,
                             -4.9e-324, kInf, 1.0, kNaN, 1.0, -kInf, 3.0, -0.25, 7.0};
    std::vector<double> x = {1.0, 1.0, -1.0, -0.0, 0.0, -0.0, 1.0, 1.0, 1.0,
                             -1.0, 1.0, kInf, 1.0, kNaN, -kInf, -2.0, -0.75, 1e-300};
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; k < 3000; ++k) {
        y.push_back(u(rng));
        x.push_back(k % 2 == 0 ? u(rng) : u(rng) * 1e-9);
    }
    at_every_level([&] {
        std::vector<std::size_t> counts(18);
        std::iota(counts.begin(), counts.end(), std::size_t{0});
        counts.push_back(x.size());
        for (const std::size_t count : counts) {
            std::vector<double> out(count);
            zuv::knot::detail::arctangents2(std::span<const double>(y.data(), count),
                                            std::span<const double>(x.data(), count), out);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_TRUE(same_bits(out[k], zuv::knot::detail::arctangent2(y[k], x[k])))
                    << "y = " << y[k] << ", x = " << x[k] << " at " << k << " of " << count << ": " << out[k];
            }
        }
    });
    std::vector<double> short_out(2);
    EXPECT_THROW(zuv::knot::detail::arctangents2(y, x, short_out), std::invalid_argument);
}

}  // namespace
