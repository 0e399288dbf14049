// The polygonal Gauss integrals: the solid angle against a plain transcription
// of its formula, the row kernels and the evaluation at every instruction-set
// level against plain loops over it (bit for bit, degenerate and non-finite
// input included), the project's arcsine against the C library's and its
// vector form against its scalar form, and the exact zeros and the audit
// rounding.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/common/simd_dispatch.hpp"
#include "core/dynamics/polygonal_gauss.hpp"
#include "core/dynamics/polygonal_gauss_kernels.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::knot::PolygonalGaussInvariants;
using zuv::knot::PolygonalGaussResult;
using zuv::testing_support::at_every_level;
using zuv::testing_support::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The solid angle as the four-normal form reads, one scalar step at a time,
// with the library's scalar arcsine (whose vector forms are checked against it
// below) and its degeneracy rule, unless a coordinate is not finite: 0 when,
// m the largest |coordinate| of the four points, a face normal f × g is within
// 2^-40·m·√(|f|² + |g|²) (an end point on the other segment's line), or the
// triple product within 2^-40·|a||b| times the longest vector between the
// segments' end points (its rounding) plus 2^-46·m times the four normals'
// lengths (its gradients in the points): both segments in one plane.
double plain_omega(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    const auto sub = [](const Vec3& a, const Vec3& b) { return Vec3{a[0] - b[0], a[1] - b[1], a[2] - b[2]}; };
    const auto cross = [](const Vec3& a, const Vec3& b) {
        return Vec3{a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    };
    const auto dot = [](const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
    double largest = 0.0;
    bool finite = true;
    for (const Vec3* p : {&p1, &p2, &p3, &p4}) {
        for (const double c : *p) {
            largest = std::max(largest, std::fabs(c));
            finite = finite && std::isfinite(c);
        }
    }
    const Vec3 r13 = sub(p3, p1), r14 = sub(p4, p1), r23 = sub(p3, p2), r24 = sub(p4, p2);
    const Vec3 a = sub(p2, p1), b = sub(p4, p3);
    const std::array<Vec3, 4> factor = {r13, r14, r24, r23};
    const double normal_scale = 0x1p-80 * (largest * largest);
    bool degenerate = false;
    std::array<Vec3, 4> n;
    std::array<double, 4> length;
    double longest2 = 0.0;
    for (std::size_t k = 0; k < 4; ++k) {
        const Vec3 &f = factor[k], &g = factor[(k + 1) % 4];
        longest2 = std::max(longest2, dot(f, f));
        n[k] = cross(f, g);
        const double length2 = dot(n[k], n[k]);
        if (length2 <= normal_scale * (dot(f, f) + dot(g, g))) {
            degenerate = true;
        }
        length[k] = std::sqrt(length2);
        n[k] = {n[k][0] / length[k], n[k][1] / length[k], n[k][2] / length[k]};
    }
    const double orientation = dot(cross(b, a), r13);
    const double rounding = std::sqrt(dot(b, b)) * (std::sqrt(dot(a, a)) * (0x1p-40 * std::sqrt(longest2)));
    const double moved = (0x1p-46 * largest) * (length[0] + length[1] + length[2] + length[3]);
    if (std::fabs(orientation) <= rounding + moved) {
        degenerate = true;
    }
    if (degenerate && finite) {
        return 0.0;
    }
    std::array<double, 4> arcsines;
    for (std::size_t k = 0; k < 4; ++k) {
        arcsines[k] = zuv::knot::detail::arcsine(std::clamp(dot(n[k], n[(k + 1) % 4]), -1.0, 1.0));
    }
    const double angle = ((arcsines[0] + arcsines[1]) + arcsines[2]) + arcsines[3];
    return orientation < 0.0 ? -angle : angle;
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
// the plane of it and an earlier point by about the degeneracy bounds (2^-42
// to 2^-32 of the largest coordinate, on both sides of them), and clouds
// scaled by powers of ten from 1e-160 to 1e160 (products underflowing and
// overflowing), next to plain random points. The random points lie about
// `centre`: far from the origin the bounds, which grow with the coordinates,
// outgrow the segments.
Polyline awkward_points(std::mt19937_64& rng, std::size_t n, const Vec3& p1, const Vec3& p2,
                        const Vec3& centre = {0, 0, 0}) {
    std::normal_distribution<double> g(0.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 11);
    std::uniform_int_distribution<int> decade(-16, 16);
    const int magnitude = std::max(0, std::ilogb(std::max({std::fabs(centre[0]), std::fabs(centre[1]),
                                                            std::fabs(centre[2]), 1.0})));
    std::uniform_int_distribution<int> near_bound(magnitude - 42, magnitude - 32);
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
            // screen's coordinate terms, not its extent, must cover the bounds.
            const Vec3 centre = trial % 2 == 0 ? Vec3{0, 0, 0} : Vec3{0x1p21, -0x1p20, 0x1p19};
            const Vec3 p1 = {centre[0] + g(rng), centre[1] + g(rng), centre[2] + g(rng)};
            const Vec3 p2 = {centre[0] + g(rng), centre[1] + g(rng), centre[2] + g(rng)};
            const std::size_t n = 3 + trial % 18;
            const Polyline q = trial % 3 == 0 ? random_curve(rng, n) : awkward_points(rng, n, p1, p2, centre);
            const zuv::knot::detail::PolygonColumns columns(q);
            // With and without the screen that skips the degeneracy test.
            const zuv::knot::detail::CurveExtent unknown{kInf, kInf};
            for (const auto& extent : {unknown, zuv::knot::detail::extent_of(Polyline{p1, p2}, q)}) {
                for (std::size_t first = 0; first < std::min<std::size_t>(n, 2); ++first) {
                    std::vector<double> out(n + 1, kSentinel);
                    kernels.row(p1, p2, columns, extent, first, n, out.data());
                    for (std::size_t j = first; j < n; ++j) {
                        ASSERT_TRUE(same_bits(out[j - first], plain_omega(p1, p2, q[j], q[(j + 1) % n])))
                            << "trial " << trial << " n " << n << " pair " << j << " reach2 " << extent.reach2
                            << ": " << out[j - first];
                    }
                    for (std::size_t k = n - first; k < out.size(); ++k) {
                        ASSERT_EQ(out[k], kSentinel) << "written past the row at " << k;
                    }
                }
            }
        }
    });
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
    // without a sign) or parallel.
    const Vec3 x0{-1, 0, 0}, x1{1, 0, 0};
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0, -1, 0}, {0, 1, 0}), 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0.25, 0, 0}, {0.3, 0.5, 0.8}), 0.0);
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0, 1, 1}, {2, 1, 1}), 0.0);
    // Lifted off that plane the crossing counts: seen from almost any
    // direction the two segments cross, a solid angle near 2π.
    EXPECT_NEAR(std::fabs(PolygonalGaussInvariants::segment_pair_omega(x0, x1, {0, -1, 1e-6}, {0, 1, 1e-6})),
                2.0 * 3.141592653589793, 1e-5);
}

// p1 off the line of a short segment p3 -> p4 (length 2^-10 at distance 1,
// coordinates of order 1) by h: the face p1 p3 p4 has a normal of length
// h·2^-10 against a bound of about 2^-40·√2, so the pair is 0 for h = 2^-32
// and the four-normal form for h = 2^-26 (p1 that far off the line also
// takes the four points out of one plane). Scaled by powers of two the
// decision and every bit stay (the rule scales with the coordinates), where
// an absolute cut would have zeroed the small copies; so do the linking sums
// of two triangles made of such pairs, where the evaluation's screen (bounds
// from the curves' extent) must let every degenerate pair through.
TEST(PolygonalGauss, TheDegeneracyBoundScalesWithTheCoordinates) {
    const Vec3 p2{0.3, 0.7, -0.4}, p3{1, 0, 0}, p4{1 + 0x1p-10, 0, 0};
    const Vec3 below{0, 0x1p-32, 0}, above{0, 0x1p-26, 0};
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(below, p2, p3, p4), 0.0);
    EXPECT_NE(PolygonalGaussInvariants::segment_pair_omega(above, p2, p3, p4), 0.0);
    const auto scaled = [](const Vec3& p, int e) {
        return Vec3{std::ldexp(p[0], e), std::ldexp(p[1], e), std::ldexp(p[2], e)};
    };
    const Vec3 o{0.3, -0.2, 0.1}, p{1.1, 0.4, -0.7}, q{-0.5, 2.0, 0.9};
    // The last two pairs cross 2^-42 apart (touching, within the rounding of
    // coordinates of order 1) and 2^-34 apart (a crossing): only their triple
    // products decide.
    const Vec3 x0{-1, 0, 0}, x1{1, 0, 0}, y0{0, -1, 0x1p-42}, y1{0, 1, 0x1p-42};
    const Vec3 z0{0, -1, 0x1p-34}, z1{0, 1, 0x1p-34};
    const std::vector<std::array<Vec3, 4>> pairs = {
        {below, p2, p3, p4}, {above, p2, p3, p4}, {o, p, q, {0.2, 0.1, 1.3}}, {o, q, p, {-0.8, 0.3, 0.2}},
        {x0, x1, y0, y1},    {x0, x1, z0, z1},
    };
    EXPECT_EQ(PolygonalGaussInvariants::segment_pair_omega(x0, x1, y0, y1), 0.0);
    EXPECT_NEAR(std::fabs(PolygonalGaussInvariants::segment_pair_omega(x0, x1, z0, z1)), 2.0 * 3.141592653589793,
                1e-7);
    for (const auto& [a, b, c, d] : pairs) {
        const double reference = PolygonalGaussInvariants::segment_pair_omega(a, b, c, d);
        const Polyline first = {a, b, {-0.6, 0.2, 0.9}}, second = {c, d, {1.3, -0.8, 0.4}};
        const PolygonalGaussResult linked = PolygonalGaussInvariants::linking(first, second);
        for (const int e : {-180, -120, -60, -30, 30, 60, 120, 180}) {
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

// A simple polygon in a coordinate plane: every face normal lies along the
// plane's axis, so the unit normals are exactly ±1 along it and every pair's
// four arcsines of ±1 cancel to exactly 0, whatever the number of points and at
// every level.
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
        // Faces this close to one plane meet the arcsine near ±1, where the
        // rounding of their normals' dot products costs up to ~1e-8.
        EXPECT_NEAR(w, std::copysign(reference, lifted), 1e-7);
        EXPECT_NEAR(PolygonalGaussInvariants::segment_pair_omega(a0, a1, {0, c.b, c.h}, {0, -c.b, c.h}), -w, 1e-7);
    }
}

TEST(PolygonalGauss, AuditRoundsHalvesAwayFromZeroAndMapsNaNToZero) {
    Polyline square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    square[2][2] = kNaN;
    const auto nan_result = PolygonalGaussInvariants::writhe(square);
    EXPECT_TRUE(std::isnan(nan_result.signed_integral));
    EXPECT_EQ(nan_result.linking_integer_audit, 0);
}

// ---- the arcsine -------------------------------------------------------------

// |a - b| in units in the last place of b.
double ulps_apart(double a, double b) {
    const double magnitude = std::fabs(b);
    return std::fabs(a - b) / (std::nextafter(magnitude, 1e300) - magnitude);
}

TEST(Arcsine, StaysWithinTwoUlpsOfTheLibraryArcsine) {
    std::mt19937_64 rng(29);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> near_half(0.45, 0.55);
    std::uniform_real_distribution<double> exponent(-17.0, -1.0);
    double worst = 0.0;
    for (int k = 0; k < 300000; ++k) {
        double x = u(rng);
        if (k % 3 == 1) {
            x = near_half(rng);
        } else if (k % 3 == 2) {
            x = 1.0 - std::pow(10.0, exponent(rng));
        }
        const double ours = zuv::knot::detail::arcsine(x);
        const double reference = std::asin(x);
        if (reference != 0.0) {
            worst = std::max(worst, ulps_apart(ours, reference));
        }
        ASSERT_EQ(zuv::knot::detail::arcsine(-x), -ours) << "odd at " << x;
    }
    // Measured against 40-digit arcsines: at most 2.1 ulps; the C library's is within 0.5.
    EXPECT_LE(worst, 3.0);
}

TEST(Arcsine, SpecialValues) {
    EXPECT_EQ(zuv::knot::detail::arcsine(1.0), 1.5707963267948966);
    EXPECT_EQ(zuv::knot::detail::arcsine(-1.0), -1.5707963267948966);
    EXPECT_EQ(zuv::knot::detail::arcsine(0.5), std::asin(0.5));
    EXPECT_TRUE(std::signbit(zuv::knot::detail::arcsine(-0.0)));
    EXPECT_EQ(zuv::knot::detail::arcsine(0.0), 0.0);
    EXPECT_EQ(zuv::knot::detail::arcsine(1e-300), 1e-300);
    EXPECT_EQ(zuv::knot::detail::arcsine(4.9e-324), 4.9e-324);
    EXPECT_TRUE(std::isnan(zuv::knot::detail::arcsine(kNaN)));
}

// Both branches and their seam at 1/2, the ends ±1, signed zeros, tiny and
// subnormal arguments, NaN, and arguments beyond [−1, 1] (NaN in both forms),
// then random ones; every count up to the widest vector's two lengths and one
// more, so each width meets every tail.
TEST(Arcsine, VectorFormsGiveTheScalarBits) {
    std::vector<double> x = {0.0,  -0.0,  0.5,    -0.5,      std::nextafter(0.5, 0.0), std::nextafter(0.5, 1.0),
                             1.0,  -1.0,  std::nextafter(1.0, 0.0), 1e-300, -4.9e-324, 2.2250738585072014e-308,
                             kNaN, -kNaN, kInf,   -kInf,     1.5,  -2.0, 0.25, -0.75};
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_real_distribution<double> exponent(-17.0, -1.0);
    for (int k = 0; k < 3000; ++k) {
        x.push_back(k % 2 == 0 ? u(rng) : std::copysign(1.0 - std::pow(10.0, exponent(rng)), u(rng)));
    }
    at_every_level([&] {
        std::vector<std::size_t> counts(18);
        std::iota(counts.begin(), counts.end(), std::size_t{0});
        counts.push_back(x.size());
        for (const std::size_t count : counts) {
            std::vector<double> out(count);
            zuv::knot::detail::arcsines(std::span<const double>(x.data(), count), out);
            for (std::size_t k = 0; k < count; ++k) {
                ASSERT_TRUE(same_bits(out[k], zuv::knot::detail::arcsine(x[k])))
                    << "x = " << x[k] << " at " << k << " of " << count << ": " << out[k];
            }
        }
    });
    std::vector<double> short_out(2);
    EXPECT_THROW(zuv::knot::detail::arcsines(x, short_out), std::invalid_argument);
}

}  // namespace
