// The ridge ladder of the active-set solver, reached through Gram systems no
// rigidity matrix makes (a zero or negative diagonal).
#include <vector>

#include <gtest/gtest.h>

#include "core/tube/nonnegative_least_squares.hpp"

namespace {

zuv::NNLSResult solve_gram(double diagonal, double ridge) {
    zuv::RigidityMatrix one_zero_column;
    one_zero_column.row_count = 1;
    one_zero_column.columns.push_back({"strut", 0, 0, 0, 0.0, {0.0}});
    return zuv::active_set_nnls_from_gram({{diagonal}}, {1.0}, {1.0}, 10, 1e-10, ridge, &one_zero_column, nullptr);
}

TEST(ActiveSetRidgeLadder, AZeroRidgeIsFollowedBy1e14) {
    // Ridge 0 leaves a zero pivot; the next rung, 1e-14, solves 1e-14 z = 1.
    const zuv::NNLSResult result = solve_gram(0.0, 0.0);
    ASSERT_EQ(result.multipliers.size(), 1u);
    EXPECT_EQ(result.multipliers[0], 1.0 / 1e-14);
    EXPECT_TRUE(result.converged);
    EXPECT_EQ(result.iterations, 2u);
}

TEST(ActiveSetRidgeLadder, EachRungIsTenTimesTheLast) {
    // -1e-12 + 1e-12 is a zero pivot; the second rung adds 1e-11.
    const zuv::NNLSResult result = solve_gram(-1e-12, 1e-12);
    EXPECT_EQ(result.multipliers[0], 1.0 / (-1e-12 + 1e-11));
}

TEST(ActiveSetRidgeLadder, ANegativeRidgeCountsAsZero) {
    EXPECT_EQ(solve_gram(0.0, -5.0).multipliers[0], 1.0 / 1e-14);
}

TEST(ActiveSetRidgeLadder, TheResidualUsesTheMatrixGiven) {
    // The zero column fits nothing: |A x - t| = |t| whatever x is.
    const zuv::NNLSResult result = solve_gram(0.0, 0.0);
    EXPECT_EQ(result.residual_norm, 1.0);
    EXPECT_EQ(result.relative_residual, 1.0);
    EXPECT_EQ(result.active_set_size, 1u);
}

}  // namespace
