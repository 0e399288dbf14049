// Output-buffer behaviour of the frame operations, visible only to C++
// callers that pass sequences already holding values.
#include <cmath>
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/frenet_helicity.hpp"

namespace {

using zuv::FrenetHelicity;
using zuv::Vec3;

// Distinct marker rows, so any stale value left in an output buffer shows up in a comparison.
const Vec3 kA{1.0, 2.0, 3.0};
const Vec3 kB{4.0, 5.0, 6.0};
const Vec3 kC{7.0, 8.0, 9.0};

TEST(FrenetFrames, TwoPointsCopyTheSecondRowAfterTheResize) {
    std::vector<Vec3> T{kA, kB, kC};  // surplus row dropped
    std::vector<Vec3> N{kA, kB};
    std::vector<Vec3> B{kC};  // grows by one zero row
    // T keeps kA, kB after the resize, then row 1 is copied over row 0. N keeps both of its rows
    // and gets the same copy.
    FrenetHelicity::compute_frenet_frames({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}, T, N, B);
    EXPECT_EQ(T, (std::vector<Vec3>{kB, kB}));
    EXPECT_EQ(N, (std::vector<Vec3>{kB, kB}));
    // B was {kC}; the resize appends a zero row, and copying row 1 over row 0 leaves both rows
    // zero.
    EXPECT_EQ(B, (std::vector<Vec3>{Vec3{}, Vec3{}}));
}

TEST(FrenetFrames, FewerThanTwoPointsGiveZeroRowsOfTheInputLength) {
    std::vector<Vec3> T{kA, kB}, N{kA}, B;
    // One point: each buffer, whatever it held, becomes a single zero row.
    FrenetHelicity::compute_frenet_frames({kC}, T, N, B);
    EXPECT_EQ(T, std::vector<Vec3>{Vec3{}});
    EXPECT_EQ(N, std::vector<Vec3>{Vec3{}});
    EXPECT_EQ(B, std::vector<Vec3>{Vec3{}});
    FrenetHelicity::compute_frenet_frames({}, T, N, B);
    EXPECT_TRUE(T.empty() && N.empty() && B.empty());
}

TEST(CurvatureTorsion, ShortNormalsAreRefusedBeforeTheOutputsChange) {
    std::vector<double> curvature{1.0, 2.0}, torsion{3.0};
    // Two normals for three tangents must throw before curvature or torsion is resized or written.
    EXPECT_THROW(FrenetHelicity::compute_curvature_torsion({kA, kB, kC}, {kA, kB}, curvature, torsion),
                 std::invalid_argument);
    EXPECT_EQ(curvature, (std::vector<double>{1.0, 2.0}));
    EXPECT_EQ(torsion, (std::vector<double>{3.0}));
}

TEST(CurvatureTorsion, TwoTangentsCopyTheSecondEntryAfterTheResize) {
    std::vector<double> curvature{5.0, 6.0, 7.0}, torsion{8.0};
    FrenetHelicity::compute_curvature_torsion({kA, kB}, {kA, kB}, curvature, torsion);
    // Curvature is shrunk from 5, 6, 7 to 5, 6, and copying entry 1 over entry 0 gives 6, 6.
    // Torsion grows from {8} to {8, 0}, and the same copy gives 0, 0.
    EXPECT_EQ(curvature, (std::vector<double>{6.0, 6.0}));
    EXPECT_EQ(torsion, (std::vector<double>{0.0, 0.0}));
}

TEST(Normalize, DividesByTheLengthWithoutFallback) {
    EXPECT_EQ(zuv::normalize({3.0, 0.0, -4.0}), (Vec3{0.6, 0.0, -0.8}));
    // The first case has length 5, so the components are 0.6, 0, -0.8. The zero vector divides 0
    // by 0, giving NaN in every component.
    const Vec3 zero = zuv::normalize({0.0, 0.0, 0.0});
    EXPECT_TRUE(std::isnan(zero[0]) && std::isnan(zero[1]) && std::isnan(zero[2]));
}

}  // namespace
