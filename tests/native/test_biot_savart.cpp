// The vectorised Biot–Savart kernels at every instruction-set level against the
// plain scalar forms (biot_savart_reference.hpp), compared bit for bit, and the
// three-halves power against an extended-precision evaluation.
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "biot_savart_reference.hpp"
#include "bit_identity.hpp"
#include "core/dynamics/biot_savart.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::testing_support::at_every_level;
using zuv::testing_support::expect_same_bits;
using zuv::testing_support::random_points;
using zuv::testing_support::same_bits;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

Polyline trefoil(std::size_t n) {
    Polyline p(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double s = 6.283185307179586 * static_cast<double>(i) / static_cast<double>(n);
        p[i] = {(2 + std::cos(3 * s)) * std::cos(2 * s), (2 + std::cos(3 * s)) * std::sin(2 * s), std::sin(3 * s)};
    }
    return p;
}

// Sizes that leave every remainder of the target blocks (2, 4 and 8 lanes
// times four registers).
class PolylineVelocityMatchesReference : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PolylineVelocityMatchesReference, OnRandomGridAndOnItself) {
    std::mt19937_64 rng(GetParam());
    const Polyline curve = trefoil(37);
    const Polyline grid = random_points(rng, GetParam(), 4.0);
    at_every_level([&] {
        expect_same_bits(zuv::BiotSavart::computeVelocity(curve, grid, -1.7),
                         zuv::reference::polyline_velocity(curve, grid, -1.7));
        expect_same_bits(zuv::BiotSavart::computeVelocity(curve, curve, 2.5),
                         zuv::reference::polyline_velocity(curve, curve, 2.5));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, PolylineVelocityMatchesReference,
                         ::testing::Values(1, 2, 7, 8, 9, 16, 31, 32, 33, 333));

std::vector<Vec3> reference_point_velocities(const std::vector<Vec3>& targets, const Polyline& points,
                                             const std::vector<Vec3>& tangents, double circulation) {
    std::vector<Vec3> plain;
    for (const Vec3& t : targets) {
        plain.push_back(zuv::reference::point_velocity(t, points, tangents, circulation));
    }
    return plain;
}

// The batched kernel (targets across the lanes) and the single-target one
// (samples across the lanes) at every level; the sample counts leave every
// remainder of the sample vectors.
class PointVelocityMatchesReference : public ::testing::TestWithParam<std::size_t> {};

TEST_P(PointVelocityMatchesReference, AtRandomTargetsAndAtTheSamples) {
    std::mt19937_64 rng(100 + GetParam());
    const Polyline points = trefoil(GetParam() + 3);
    const std::vector<Vec3> tangents = random_points(rng, points.size(), 0.3);
    std::vector<Vec3> targets = random_points(rng, GetParam(), 4.0);
    targets.insert(targets.end(), points.begin(), points.end());
    const std::vector<Vec3> plain = reference_point_velocities(targets, points, tangents, 0.9);
    at_every_level([&] {
        expect_same_bits(zuv::detail::point_velocities(targets, points, tangents, 0.9), plain);
        std::vector<Vec3> single;
        for (const Vec3& t : targets) {
            single.push_back(zuv::BiotSavart::velocity(t, points, tangents, 0.9));
        }
        expect_same_bits(single, plain);
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, PointVelocityMatchesReference,
                         ::testing::Values(0, 1, 2, 3, 4, 5, 6, 8, 13, 29, 30, 77));

TEST(BiotSavartSpecialValues, NonFiniteAndExtremeCoordinatesMatchReference) {
    // NaN and infinite coordinates, a target on a midpoint (|R|² = 0), and
    // distances whose three-halves power leaves the directly evaluated range.
    const Polyline curve{{0, 0, 0}, {1, 0, 0}, {1, 1e-200, 0}, {0, 1, 1e200}};
    const std::vector<Vec3> grid{{0.5, 0, 0}, {kNaN, 0, 0}, {kInf, 0, 0}, {1e-310, 0, 0},
                                 {0, 1e-170, 0}, {3e250, 2, 1}, {1, 1e-200, 1e-300}, {-2, 3, 4},
                                 {0, 0, 0}, {-kInf, 1, 0}, {0.5, 1e-155, 0}};
    // Samples with NaN and infinite tangents, a repeated sample and one at the
    // skip distance, enough of them to fill the widest sample vector.
    const Polyline samples{{0, 0, 0}, {1, 0, 0}, {1, 1e-200, 0}, {0, 1, 1e200}, {1e-6, 0, 0}, {0, 0, 0},
                           {-1e-300, 2, 0}, {kNaN, 1, 1}, {3, kInf, 0}, {0.5, 0, 0}, {2, 2, 2}};
    const std::vector<Vec3> tangents{{1, 0, 0}, {kNaN, 0, 0}, {0, 1, 0}, {0, 0, -1}, {1e300, 1e300, 0}, {0, 0, 0},
                                     {-0.0, 0, 1}, {1, 1, 1}, {0, kInf, 1}, {1e-300, 0, 1}, {1, -2, 3}};
    at_every_level([&] {
        expect_same_bits(zuv::BiotSavart::computeVelocity(curve, grid, 1.0),
                         zuv::reference::polyline_velocity(curve, grid, 1.0));
        const std::vector<Vec3> plain = reference_point_velocities(grid, samples, tangents, 1.0);
        expect_same_bits(zuv::detail::point_velocities(grid, samples, tangents, 1.0), plain);
        for (std::size_t t = 0; t < grid.size(); ++t) {
            expect_same_bits({zuv::BiotSavart::velocity(grid[t], samples, tangents, 1.0)}, {plain[t]});
        }
    });
}

Polyline times_power_of_two(const Polyline& points, int k) {
    Polyline out(points.size());
    for (std::size_t i = 0; i < points.size(); ++i) {
        out[i] = {std::ldexp(points[i][0], k), std::ldexp(points[i][1], k), std::ldexp(points[i][2], k)};
    }
    return out;
}

// Lengths scaled by 2^k scale the point velocity by 2^-k to the bit, also
// where |R|^3 or t × R of the plain terms leave the double range (from
// k = 300 some terms of a block are formed in a frame and some not); the
// closed-polyline velocity too, once its core constant 1e-12 is negligible
// beside |R|^3 (from k = 40 here on).
TEST(BiotSavartScale, VelocitiesScaleToTheBitAtEveryPowerOfTwo) {
    // 32 samples fill the sample vectors of every level; 29 leave a remainder.
    for (const std::size_t samples : {29, 32}) {
        std::mt19937_64 rng(61);
        const Polyline curve = trefoil(samples);
        const std::vector<Vec3> tangents = random_points(rng, curve.size(), 0.3);
        const Polyline targets = random_points(rng, 21, 4.0);
        at_every_level([&] {
            const std::vector<Vec3> plain = reference_point_velocities(targets, curve, tangents, 0.9);
            for (const int k : {1, -10, 80, 299, 300, 301, 340, 341, 600, 900}) {
                SCOPED_TRACE("k = " + std::to_string(k));
                const Polyline scaled_targets = times_power_of_two(targets, k);
                const Polyline scaled_curve = times_power_of_two(curve, k);
                const Polyline scaled_tangents = times_power_of_two(tangents, k);
                const Polyline expected = times_power_of_two(plain, -k);
                expect_same_bits(zuv::detail::point_velocities(scaled_targets, scaled_curve, scaled_tangents, 0.9),
                                 expected);
                for (std::size_t t = 0; t < targets.size(); ++t) {
                    expect_same_bits(
                        {zuv::BiotSavart::velocity(scaled_targets[t], scaled_curve, scaled_tangents, 0.9)},
                        {expected[t]});
                }
            }
            const std::vector<Vec3> at_40 = zuv::BiotSavart::computeVelocity(times_power_of_two(curve, 40),
                                                                            times_power_of_two(targets, 40), 0.9);
            for (const int k : {41, 100, 300, 301, 340, 341, 600, 900}) {
                SCOPED_TRACE("k = " + std::to_string(k));
                expect_same_bits(zuv::BiotSavart::computeVelocity(times_power_of_two(curve, k),
                                                                  times_power_of_two(targets, k), 0.9),
                                 times_power_of_two(at_40, 40 - k));
            }
        });
    }
}

// Line elements beyond 2^300 at ordinary distances, and targets farther than
// 2^300 from a curve of ordinary size (whose segments stay in range), each
// with some targets near: the terms are formed in frames where they must be,
// and the results are those of the reference.
TEST(BiotSavartScale, LongLineElementsAndFarTargets) {
    std::mt19937_64 rng(62);
    const Polyline curve = trefoil(32);
    const std::vector<Vec3> tangents = random_points(rng, curve.size(), 0.3);
    Polyline targets = random_points(rng, 11, 4.0);
    at_every_level([&] {
        // Only the line elements scaled: the velocity scales with them.
        const std::vector<Vec3> plain = reference_point_velocities(targets, curve, tangents, 1.0);
        const std::vector<Vec3> long_tangents = times_power_of_two(tangents, 700);
        expect_same_bits(zuv::detail::point_velocities(targets, curve, long_tangents, 1.0),
                         times_power_of_two(plain, 700));
        expect_same_bits({zuv::BiotSavart::velocity(targets[3], curve, long_tangents, 1.0)},
                         {times_power_of_two(plain, 700)[3]});
    });
    // Every other target 2^400 away: the terms are about 2^-800, the plain
    // cube |R|^3 overflows.
    for (std::size_t t = 0; t < targets.size(); t += 2) {
        targets[t] = {std::ldexp(targets[t][0], 400), targets[t][1], targets[t][2]};
    }
    const std::vector<Vec3> plain = reference_point_velocities(targets, curve, tangents, 1.0);
    const std::vector<Vec3> plain_polyline = zuv::reference::polyline_velocity(curve, targets, 1.0);
    EXPECT_NE(plain[0][1], 0.0);
    EXPECT_NE(plain_polyline[0][1], 0.0);
    at_every_level([&] {
        expect_same_bits(zuv::detail::point_velocities(targets, curve, tangents, 1.0), plain);
        expect_same_bits(zuv::BiotSavart::computeVelocity(curve, targets, 1.0), plain_polyline);
        for (std::size_t t = 0; t < targets.size(); ++t) {
            expect_same_bits({zuv::BiotSavart::velocity(targets[t], curve, tangents, 1.0)}, {plain[t]});
        }
    });
}

TEST(BiotSavartSpecialValues, SkippedSamplesKeepTheSumAsIs) {
    // Every sample within the skip distance: no term reaches the sums, which
    // keep their starting +0 (an added zero of the other sign would not).
    const Polyline points(9, Vec3{0, 0, 0});
    const std::vector<Vec3> tangents(9, Vec3{0, 0, -1});
    at_every_level([&] {
        const Vec3 v = zuv::BiotSavart::velocity({0, 0, 0}, points, tangents, -1.0);
        for (double c : v) {
            EXPECT_TRUE(same_bits(c, 0.0));
        }
    });
}

TEST(BiotSavartSpecialValues, PointVelocityRejectsMissingTangents) {
    const Polyline points{{0, 0, 0}, {1, 0, 0}};
    at_every_level([&] {
        EXPECT_THROW(zuv::BiotSavart::velocity({0, 0, 1}, points, {{0, 1, 0}}, 1.0), std::invalid_argument);
        EXPECT_THROW(zuv::detail::point_velocities({{0, 0, 1}}, points, {{0, 1, 0}}, 1.0), std::invalid_argument);
    });
}

// x^1.5 from x·sqrt(x) in long double (at least 64 significant bits): its
// error is below 2^-60 relative, so wherever the value lies farther than
// 2^-8 units in the last place from a rounding boundary, rounding it to
// double gives the correctly rounded result. Returns false for the few
// arguments too close to a boundary to decide this way.
bool correctly_rounded_three_halves(double x, double& out) {
    const long double wide = static_cast<long double>(x) * std::sqrt(static_cast<long double>(x));
    out = static_cast<double>(wide);
    const long double below = std::nextafter(out, 0.0);
    const long double ulp = static_cast<long double>(out) - below;
    const long double offset = std::fabs(wide - static_cast<long double>(out));
    return std::fabs(offset - ulp / 2) > ulp / 256;
}

TEST(ThreeHalvesPower, IsCorrectlyRounded) {
    if (std::numeric_limits<long double>::digits < 64) {
        GTEST_SKIP() << "needs an extended long double";
    }
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(1.0, 4.0);
    std::uniform_int_distribution<int> exponent(-680, 680);
    int decided = 0;
    for (int i = 0; i < 2000000; ++i) {
        const double x = std::ldexp(mantissa(rng), exponent(rng));
        double expected = 0.0;
        if (!correctly_rounded_three_halves(x, expected) || !std::isnormal(expected)) {
            continue;
        }
        ++decided;
        ASSERT_TRUE(same_bits(zuv::detail::three_halves_power(x), expected)) << std::hexfloat << x;
    }
    EXPECT_GT(decided, 1900000);
}

TEST(ThreeHalvesPower, SpecialArguments) {
    EXPECT_TRUE(same_bits(zuv::detail::three_halves_power(0.0), 0.0));
    EXPECT_TRUE(same_bits(zuv::detail::three_halves_power(-0.0), 0.0));
    EXPECT_EQ(zuv::detail::three_halves_power(kInf), kInf);
    EXPECT_EQ(zuv::detail::three_halves_power(1e300), kInf);
    EXPECT_TRUE(std::isnan(zuv::detail::three_halves_power(kNaN)));
    EXPECT_TRUE(std::isnan(zuv::detail::three_halves_power(-1.0)));
    EXPECT_EQ(zuv::detail::three_halves_power(4.0), 8.0);
    EXPECT_EQ(zuv::detail::three_halves_power(0x1p-700), 0x1p-1050);
    EXPECT_EQ(zuv::detail::three_halves_power(0x1p640), 0x1p960);
    // z³ with 54 significant bits lies exactly between two doubles: ties go to
    // the even one, up for z = 2^18 − 1 and down for z = 2^18 − 3.
    EXPECT_EQ(zuv::detail::three_halves_power(68718952449.0), 0x1.fffe800060000p+53);
    EXPECT_EQ(zuv::detail::three_halves_power(68717903881.0), 0x1.fffb80035fff2p+53);
}

}  // namespace
