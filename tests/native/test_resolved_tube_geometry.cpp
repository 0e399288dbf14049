// Native-only surface of the tube analysis: out-pointers and index wrapping.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <random>

#include <gtest/gtest.h>

#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/segment_pair_search.hpp"

namespace {

using zuv::Polyline;
using zuv::ResolvedTubeGeometry;
using zuv::Vec3;

// The plain-range test of a few points as std::max over lists folds the
// magnitudes, returning at the first failure: the form the pair tests read.
bool reference_within_plain_range(const std::vector<Vec3>& points) {
    double magnitude = 0.0;
    for (const Vec3& p : points) {
        magnitude = std::max({magnitude, std::abs(p[0]), std::abs(p[1]), std::abs(p[2])});
    }
    if (!(magnitude <= 0x1p200)) {
        return false;
    }
    for (std::size_t i = 0; i < points.size(); ++i) {
        for (std::size_t k = i + 1; k < points.size(); ++k) {
            const Vec3 d = zuv::v_sub(points[k], points[i]);
            const double apart = std::max({std::abs(d[0]), std::abs(d[1]), std::abs(d[2])});
            if (apart != 0.0 && apart < 0x1p-200) {
                return false;
            }
        }
    }
    return true;
}

TEST(ResolvedTubeGeometry, PlainRangeOfAFewPointsAsTheListFoldReadsIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Coordinates at the range's ends, their neighbours a hair apart, and the
    // non-finite values in every place.
    const double values[] = {0.0, 1.0, 1.0 + 0x1p-52, 0x1p-201, 0x1p-200, 0x1p-199, 0x1p200, 0x1p201,
                             -0x1p200, 1e-300, nan, inf, -inf};
    std::mt19937_64 random(96);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    for (int trial = 0; trial < 40000; ++trial) {
        std::vector<Vec3> points(3 + trial % 2);
        for (Vec3& p : points) {
            p = {values[pick(random)], values[pick(random)], values[pick(random)]};
        }
        ASSERT_EQ(zuv::tube::detail::within_plain_range(points), reference_within_plain_range(points))
            << "trial " << trial;
    }
}

TEST(ResolvedTubeGeometry, SegmentDistanceWritesOnlyThePointersGiven) {
    double s = -7.0;
    const double d = ResolvedTubeGeometry::segment_segment_distance({0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, &s,
                                                                    nullptr);
    EXPECT_EQ(d, 1.0);
    EXPECT_EQ(s, 0.5);
    EXPECT_EQ(ResolvedTubeGeometry::segment_segment_distance({0, 0, 0}, {2, 0, 0}, {1, 1, 0}, {1, 3, 0}, nullptr,
                                                             nullptr),
              1.0);
}

// The distance taken past the double range makes the plain form's decisions and
// roundings wherever no product of the plain form leaves the range: every
// result to the bit, over pairs of every kind the plain form meets (lengths
// alike and 2^-40 apart, nearly parallel, touching, degenerate, on a lattice).
TEST(ResolvedTubeGeometry, SegmentDistancePastTheRangeIsThePlainOneWithinIt) {
    std::mt19937_64 random(97);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> uniform(-40.0, 0.0);
    std::uniform_int_distribution<int> lattice(-2, 2);
    const auto draw = [&] { return Vec3{normal(random), normal(random), normal(random)}; };
    for (int trial = 0; trial < 40000; ++trial) {
        Vec3 p0 = draw();
        Vec3 u = draw();
        Vec3 q0 = zuv::v_add(p0, draw());
        Vec3 v = zuv::v_mul(draw(), std::exp2(uniform(random)));
        switch (trial % 5) {
            case 1:  // nearly parallel
                v = zuv::v_add(u, zuv::v_mul(draw(), std::exp2(uniform(random))));
                break;
            case 2:  // touching at an end
                q0 = zuv::v_add(p0, u);
                break;
            case 3:  // a point
                v = {0.0, 0.0, 0.0};
                break;
            case 4:  // lattice points: exact zeros, parallel and shared ends
                p0 = {double(lattice(random)), double(lattice(random)), double(lattice(random))};
                u = {double(lattice(random)), double(lattice(random)), double(lattice(random))};
                q0 = {double(lattice(random)), double(lattice(random)), double(lattice(random))};
                v = {double(lattice(random)), double(lattice(random)), double(lattice(random))};
                break;
            default:
                break;
        }
        const Vec3 p1 = zuv::v_add(p0, u);
        const Vec3 q1 = zuv::v_add(q0, v);
        std::array<double, 3> plain{};
        std::array<double, 3> past{};
        plain[0] = zuv::tube::detail::segment_distance(p0, p1, q0, q1, &plain[1], &plain[2]);
        past[0] = zuv::tube::detail::segment_distance_past_range(p0, p1, q0, q1, &past[1], &past[2]);
        ASSERT_EQ(plain, past) << "trial " << trial;
    }
}

TEST(ResolvedTubeGeometry, LargestVertexIndexWrapsWithoutOverflow) {
    const Polyline square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::size_t largest = std::numeric_limits<std::size_t>::max();  // = 3 (mod 4)
    EXPECT_EQ(ResolvedTubeGeometry::kink_at_vertex(square, largest).vertex, 3u);
    EXPECT_EQ(ResolvedTubeGeometry::minrad_at_vertex(square, largest),
              ResolvedTubeGeometry::minrad_at_vertex(square, 3));
}

TEST(ResolvedTubeGeometry, RecordDefaults) {
    const zuv::ResolvedTubeMetrics tube;
    EXPECT_TRUE(tube.lower_bound_ok);
    EXPECT_FALSE(tube.equilateral_ok);
    EXPECT_EQ(tube.min_dcsd, 0.0);
    EXPECT_TRUE(tube.struts.empty() && tube.kinks.empty());
}

}  // namespace
