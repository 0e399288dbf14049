// The in-place Euler update has no observable effect from Python (the
// binding works on a copy), so its arithmetic is checked here.
#include <stdexcept>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/fluid_dynamics.hpp"

namespace {

using zuv::FluidDynamics;
using zuv::Vec3;

TEST(FluidDynamicsEuler, MovesEachPositionByVelocityTimesStep) {
    // Values whose products and sums are exact in binary.
    std::vector<Vec3> positions{{1.0, 2.0, 3.0}, {-4.0, 0.25, 8.0}};
    const std::vector<Vec3> velocity{{2.0, -4.0, 0.5}, {1.0, 1.5, -16.0}, {9.0, 9.0, 9.0}};
    FluidDynamics::evolve_positions_euler(positions, velocity, 0.5);
    // The third velocity is never read.
    EXPECT_EQ(positions, (std::vector<Vec3>{{2.0, 0.0, 3.25}, {-3.5, 1.0, 0.0}}));
}

TEST(FluidDynamicsEuler, ShortVelocityIsRefusedAndNothingMoves) {
    std::vector<Vec3> positions{{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    const std::vector<Vec3> before = positions;
    EXPECT_THROW(FluidDynamics::evolve_positions_euler(positions, {{1.0, 1.0, 1.0}}, 1.0), std::invalid_argument);
    EXPECT_EQ(positions, before);
}

TEST(FluidDynamicsEuler, EmptyPositionsStayEmpty) {
    std::vector<Vec3> positions;
    FluidDynamics::evolve_positions_euler(positions, {}, 1.0);
    EXPECT_TRUE(positions.empty());
}

}  // namespace
