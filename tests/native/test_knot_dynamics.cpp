#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/invariants/knot_dynamics.hpp"

namespace {

using zuv::KnotDynamics;
using zuv::Polyline;

// The standard trefoil sampled at n points, optionally with the first repeated.
Polyline trefoil(int n, bool closed) {
    Polyline points;
    for (int i = 0; i < n; ++i) {
        const double s = 2.0 * std::numbers::pi * i / n;
        points.push_back({std::sin(s) + 2.0 * std::sin(2.0 * s), std::cos(s) - 2.0 * std::cos(2.0 * s),
                          -std::sin(3.0 * s)});
    }
    if (closed) points.push_back(points.front());
    return points;
}

TEST(ComputeWrithe, FewPointsGiveZero) {
    EXPECT_EQ(KnotDynamics::compute_writhe({}), 0.0);
    EXPECT_EQ(KnotDynamics::compute_writhe({{0.0, 0.0, 0.0}}), 0.0);
    EXPECT_EQ(KnotDynamics::compute_writhe({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}), 0.0);
    EXPECT_EQ(KnotDynamics::compute_writhe({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 2.0, 3.0}}), 0.0);
}

TEST(ComputeWrithe, OnlyTheGivenSegmentsCount) {
    // Closing the trefoil by repeating its first point adds the last segment; the
    // repeated point meets P_0 at distance 0, a pair the sum skips instead of
    // dividing by zero.
    const double open = KnotDynamics::compute_writhe(trefoil(1000, false));
    const double closed = KnotDynamics::compute_writhe(trefoil(1000, true));
    EXPECT_TRUE(std::isfinite(closed));
    EXPECT_NE(open, closed);
    // Densely sampled and closed, the standard trefoil has |writhe| ~ 3.35.
    EXPECT_NEAR(std::fabs(closed), 3.35, 0.01);
}

TEST(ComputeWrithe, CoincidentStartPointsAreSkipped) {
    // A doubled vertex: the pair (0, 1) has distance 0 and must not produce NaN.
    const Polyline points{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.5}, {0.0, 1.0, -0.5}};
    EXPECT_TRUE(std::isfinite(KnotDynamics::compute_writhe(points)));
}

}  // namespace
