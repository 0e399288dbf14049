// Native-only surface of the tube analysis: out-pointers and index wrapping.
#include <cstddef>
#include <limits>

#include <gtest/gtest.h>

#include "core/tube/resolved_tube_geometry.hpp"

namespace {

using zuv::Polyline;
using zuv::ResolvedTubeGeometry;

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
