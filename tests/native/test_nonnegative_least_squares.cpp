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
    // That is no minimum of the problem ridge 0 defines: with G = 0 and b = 1
    // its objective, -x, has none, and the gradient stays -1 at every x.
    const zuv::NNLSResult result = solve_gram(0.0, 0.0);
    ASSERT_EQ(result.multipliers.size(), 1u);
    EXPECT_EQ(result.multipliers[0], 1.0 / 1e-14);
    EXPECT_FALSE(result.converged);
    EXPECT_EQ(result.iterations, 2u);
}

TEST(ActiveSetRidgeLadder, TheKKTConditionsAreThoseOfTheGramSystem) {
    // G = 1, b = 1 on the first rung (ridge -1 counts as 0): z = 1, gradient
    // 0, a minimum, though the zero column given for the residual leaves all
    // of the target.
    const zuv::NNLSResult result = solve_gram(1.0, -1.0);
    EXPECT_EQ(result.multipliers, std::vector<double>{1.0});
    EXPECT_EQ(result.relative_residual, 1.0);
    EXPECT_TRUE(result.converged);
}

// A diagonal Gram system whose entry k cancels rung k of the ladder 0, 1e-14,
// 1e-13, ... (each rung ten times the last, as the solver forms it), so the
// passive set grown one column at a time needs one more rung per column.
zuv::NNLSResult solve_cancelling_diagonal(std::size_t columns, std::vector<double>& rungs) {
    rungs = {0.0, 1e-14};
    while (rungs.size() < columns + 1) {
        rungs.push_back(10.0 * rungs.back());
    }
    std::vector<std::vector<double>> gram(columns, std::vector<double>(columns, 0.0));
    zuv::RigidityMatrix zero_columns;
    zero_columns.row_count = 1;
    for (std::size_t k = 0; k < columns; ++k) {
        gram[k][k] = -rungs[k];
        zero_columns.columns.push_back({"strut", k, 0, 0, 0.0, {0.0}});
    }
    return zuv::active_set_nnls_from_gram(gram, std::vector<double>(columns, 1.0), {1.0}, 20, 1e-10, 0.0,
                                          &zero_columns, nullptr);
}

TEST(ActiveSetRidgeLadder, SixRungsAndNoMore) {
    // Five columns: the last system solves only on the sixth rung, 1e-10.
    std::vector<double> rungs;
    const zuv::NNLSResult five = solve_cancelling_diagonal(5, rungs);
    ASSERT_EQ(five.multipliers.size(), 5u);
    for (std::size_t k = 0; k < 5; ++k) {
        EXPECT_EQ(five.multipliers[k], 1.0 / (-rungs[k] + rungs[5])) << k;
    }
    // Diagonals below zero belong to no Gram matrix of columns: no minimum.
    EXPECT_FALSE(five.converged);
    // A sixth column would need a seventh rung: the solve gives up and keeps
    // the five multipliers it had.
    const zuv::NNLSResult six = solve_cancelling_diagonal(6, rungs);
    ASSERT_EQ(six.multipliers.size(), 6u);
    EXPECT_EQ(std::vector<double>(six.multipliers.begin(), six.multipliers.begin() + 5), five.multipliers);
    EXPECT_EQ(six.multipliers[5], 0.0);
    EXPECT_EQ(six.active_set_size, 5u);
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
