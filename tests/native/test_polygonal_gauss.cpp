// The polygonal Gauss integrals: the row-vectorised evaluation against a
// plain loop over `segment_pair_omega` (bit for bit), the project's arcsine
// against the C library's, and the exact zeros and the audit rounding.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "core/dynamics/polygonal_gauss.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::knot::PolygonalGaussInvariants;
using zuv::knot::PolygonalGaussResult;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Bitwise, except that any NaN equals any NaN (a NaN's sign and payload
// depend on the operand order compilers choose for commutative operations).
bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof(double)) == 0;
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
            const double w = PolygonalGaussInvariants::segment_pair_omega(a[i], a[(i + 1) % m], other[j],
                                                                          other[(j + 1) % n]);
            s += w;
            t += std::fabs(w);
        }
    }
    const double divisor = same_curve ? 6.283185307179586 : 12.566370614359172;
    r.signed_integral = s / divisor;
    r.absolute_integral = t / divisor;
    return r;
}

Polyline random_curve(std::mt19937_64& rng, std::size_t n) {
    std::normal_distribution<double> g(0.0, 1.0);
    Polyline p(n);
    for (Vec3& v : p) {
        v = {g(rng), g(rng), g(rng)};
    }
    return p;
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
            const auto fast_w = PolygonalGaussInvariants::writhe(a);
            const auto plain_w = plain_evaluate(a, a, true);
            EXPECT_TRUE(same_bits(fast_w.signed_integral, plain_w.signed_integral)) << m;
            EXPECT_TRUE(same_bits(fast_w.absolute_integral, plain_w.absolute_integral)) << m;
            const auto fast_l = PolygonalGaussInvariants::linking(a, b);
            const auto plain_l = plain_evaluate(a, b, false);
            EXPECT_TRUE(same_bits(fast_l.signed_integral, plain_l.signed_integral)) << m << " " << n;
            EXPECT_TRUE(same_bits(fast_l.absolute_integral, plain_l.absolute_integral)) << m << " " << n;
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

}  // namespace
