/*
 * Checks that centering a polyline subtracts its centroid: empty input stays empty, a lone point
 * lands on the origin, and two points split around their mean.
 */
#include <gtest/gtest.h>

#include "core/knot_data/fourier_knot.hpp"

namespace {

using zuv::Polyline;

TEST(CenterPoints, EmptyAndSinglePoint) {
    EXPECT_TRUE(zuv::FourierKnot::center_points({}).empty());
    const Polyline one = zuv::FourierKnot::center_points({{3.0, -2.0, 7.5}});
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0], (zuv::Vec3{0.0, 0.0, 0.0}));
}

TEST(CenterPoints, SubtractsTheCentroid) {
    // The centroid is (2, 2, 2), so subtracting it gives (-1, -2, 0) and (1, 2, 0).
    const Polyline centred = zuv::FourierKnot::center_points({{1.0, 0.0, 2.0}, {3.0, 4.0, 2.0}});
    EXPECT_EQ(centred, (Polyline{{-1.0, -2.0, 0.0}, {1.0, 2.0, 0.0}}));
}

}  // namespace
