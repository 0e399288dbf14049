// The parts of the invariant builders Python cannot reach: the ropelength
// fallbacks behind a tube of positive thickness, the tube analysis kept in the
// record, the in-place fill, and the interrupt poll.
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/invariants/invariants.hpp"
#include "fourier_blocks.hpp"
#include "smooth_curves.hpp"

namespace {

using zuv::KnotInvariants;

KnotInvariants build(const zuv::FourierBlock& block, const zuv::InterruptPoll& poll = {}) {
    return zuv::build_invariants_from_fourier_block(block, "t", 3, 2, 1, 1, true, 2.0, 256, 4, poll);
}

struct FallbackCase {
    double diam;
    double length;
    double min_self_distance;
    double expected;
};

TEST(RopelengthWithFallbacks, TubeThenLengthOverSeparationThenLength) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const FallbackCase cases[] = {
        {16.4, 10.0, 0.5, 16.4},     // a tube: its ropelength in diameters
        {0.0, 10.0, 0.5, 20.0},      // no tube: length over separation
        {-1.0, 10.0, 0.5, 20.0},     // a non-positive figure is no tube either
        {nan, 10.0, 0.5, 20.0},      // nor is NaN
        {0.0, 10.0, 2e-12, 5e12},    // just above the separation floor
        {0.0, 10.0, 1e-12, 10.0},    // at the floor: the length alone
        {0.0, 10.0, 0.0, 10.0},
        {0.0, 10.0, nan, 10.0},      // an unknown separation counts as none
        {0.0, 0.0, 0.0, 0.0},        // a curve collapsed to a point
    };
    for (const FallbackCase& c : cases) {
        EXPECT_EQ(zuv::knot::ropelength_with_fallbacks(c.diam, c.length, c.min_self_distance), c.expected)
            << c.diam << " " << c.length << " " << c.min_self_distance;
    }
}

TEST(BuildInvariants, KeepsTheWholeTubeAnalysisItsFlatFieldsCameFrom) {
    const KnotInvariants record = build(zuv::test_curves::standard_trefoil_block());
    ASSERT_TRUE(record.tube_metrics.has_value());
    const zuv::ResolvedTubeMetrics& tube = *record.tube_metrics;
    EXPECT_EQ(record.thickness_rad, tube.thickness_rad);
    EXPECT_EQ(record.ropelength_diam, tube.ropelength_diam);
    EXPECT_EQ(record.strut_count, static_cast<int>(tube.struts.size()));
    EXPECT_EQ(record.kink_count, static_cast<int>(tube.kinks.size()));
    EXPECT_GT(tube.struts.size(), 0u);
    const KnotInvariants copy = record;  // value semantics: the analysis travels along
    ASSERT_TRUE(copy.tube_metrics.has_value());
    EXPECT_EQ(copy.tube_metrics->struts.size(), tube.struts.size());
}

TEST(FillResolvedTubeFields, LeavesCatalogueAndDescriptorFieldsAlone) {
    KnotInvariants record;
    record.name = "kept";
    record.writhe = 3.5;
    record.ropelength_like = 7.0;
    record.ropelength = 7.0;
    zuv::knot::fill_resolved_tube_fields(record, zuv::test_curves::circle(64, 1.0), 0);
    EXPECT_EQ(record.name, "kept");
    EXPECT_EQ(record.writhe, 3.5);
    EXPECT_EQ(record.ropelength_like, 7.0);
    EXPECT_EQ(record.ropelength, 7.0);
    ASSERT_TRUE(record.tube_metrics.has_value());
    // Window 0 behaves as 1: the analysis with skip 1.
    const zuv::ResolvedTubeMetrics expected =
        zuv::ResolvedTubeGeometry::analyze(zuv::test_curves::circle(64, 1.0), 1, 1e-3, 1e-2);
    EXPECT_EQ(record.thickness_rad, expected.thickness_rad);
    EXPECT_EQ(record.dcsd_min, expected.min_dcsd);
    EXPECT_EQ(record.contact_residual, 1.0);  // unsolved
}

TEST(FillResolvedTubeFields, KeptAnalysisJudgesEdgesEqualWithinOnePercent) {
    // Uniform parameters on a slightly flattened ellipse: edge lengths within
    // about 0.5 % of their mean, equilateral at the fill's tolerance 1e-2 but
    // not at the tube analysis's usual 1e-3. Only the kept analysis shows it.
    const zuv::Polyline points = zuv::test_curves::ellipse(64, 1.0, 0.99);
    KnotInvariants record;
    zuv::knot::fill_resolved_tube_fields(record, points, 4);
    ASSERT_TRUE(record.tube_metrics.has_value());
    const double deviation = record.tube_metrics->edge_length_max_rel_dev;
    ASSERT_GT(deviation, 1e-3);
    ASSERT_LT(deviation, 1e-2);
    EXPECT_TRUE(record.tube_metrics->equilateral_ok);
}

TEST(FillResolvedTubeFields, TooFewPointsThrowAndLeaveTheRecordUnchanged) {
    KnotInvariants record = build(zuv::test_curves::standard_trefoil_block());
    const double thickness = record.thickness_rad;
    const std::size_t struts = record.tube_metrics->struts.size();
    const zuv::Polyline two_points = {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}};
    try {
        zuv::knot::fill_resolved_tube_fields(record, two_points, 4);
        FAIL() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
        EXPECT_EQ(std::string(error.what()), "analyze requires at least 3 points.");
    }
    EXPECT_EQ(record.thickness_rad, thickness);
    EXPECT_EQ(record.tube_metrics->struts.size(), struts);
}

TEST(FillResolvedTubeFields, HandsThePollToTheTubeAnalysis) {
    // Edges between 8,000 random points criss-cross one small ball, so the
    // tube analysis visits all of its ~3.2e7 admissible edge pairs, more than
    // twice the work between two polls; besides, only the boundary between the
    // analysis and the (unsolved, quick) contact diagnosis polls, once.
    std::mt19937 rng(2);
    std::normal_distribution<double> normal;
    zuv::Polyline tangle(8000);
    for (zuv::Vec3& p : tangle) p = {normal(rng), normal(rng), normal(rng)};
    int polls = 0;
    KnotInvariants record;
    zuv::knot::fill_resolved_tube_fields(record, tangle, 4, [&polls] { ++polls; });
    EXPECT_GE(polls, 2);
}

TEST(BuildInvariants, PollingChangesNothingAndAThrowingPollStopsTheBuild) {
    int polls = 0;
    const KnotInvariants quiet = build(zuv::test_curves::standard_trefoil_block());
    const KnotInvariants polled = build(zuv::test_curves::standard_trefoil_block(), [&polls] { ++polls; });
    EXPECT_GT(polls, 0);
    EXPECT_EQ(polled.writhe, quiet.writhe);
    EXPECT_EQ(polled.ropelength, quiet.ropelength);
    EXPECT_EQ(polled.contact_residual, quiet.contact_residual);
    struct Stop {};
    EXPECT_THROW(build(zuv::test_curves::standard_trefoil_block(), [] { throw Stop{}; }), Stop);
}

}  // namespace
