// The Jacobi eigen-solver and the weight rules of the frame and rigid-motion
// fit, where Python cannot reach them (a null weights pointer, the 3x3 solver
// alone).
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/intrinsic_frame.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::analysis::IntrinsicFrame;
using zuv::analysis::RigidMotion;

TEST(SymmetricEigen3, DiagonalInputGivesSortedUnitAxes) {
    const double a[9] = {3.0, 0, 0, 0, -1.0, 0, 0, 0, 2.0};
    double values[3], vectors[9];
    IntrinsicFrame::symmetric_eigen3(a, values, vectors);
    EXPECT_EQ(values[0], -1.0);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_EQ(values[2], 3.0);
    const double expected[9] = {0, 1, 0, 0, 0, 1, 1, 0, 0};
    for (int k = 0; k < 9; ++k) {
        EXPECT_EQ(vectors[k], expected[k]) << k;
    }
}

TEST(SymmetricEigen3, NanDiagonalSortsLast) {
    const double a[9] = {2.0, 0, 0, 0, std::nan(""), 0, 0, 0, -1.0};
    double values[3], vectors[9];
    IntrinsicFrame::symmetric_eigen3(a, values, vectors);
    EXPECT_EQ(values[0], -1.0);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_TRUE(std::isnan(values[2]));
}

// An off-diagonal entry just above 1e-14 of the largest diagonal magnitude
// is still resolved: [[0, e], [e, 1]] has the eigenvalue -e^2 (to order e^4)
// along (1, -e), which no shortcut to the unit axes reproduces.
TEST(SymmetricEigen3, ResolvesAnOffDiagonalJustAboveTheLimit) {
    const double e = 1.1e-14;
    const double a[9] = {0.0, e, 0.0, e, 1.0, 0.0, 0.0, 0.0, 0.5};
    double values[3], vectors[9];
    IntrinsicFrame::symmetric_eigen3(a, values, vectors);
    EXPECT_NEAR(values[0], -e * e, 1e-6 * e * e);
    EXPECT_EQ(vectors[0], 1.0);
    EXPECT_NEAR(vectors[1], -e, 1e-6 * e);
    EXPECT_EQ(vectors[2], 0.0);
}

TEST(SymmetricEigen3, DecomposesRandomSymmetricMatrices) {
    std::mt19937_64 rng(12);
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int trial = 0; trial < 2000; ++trial) {
        double a[9];
        for (int i = 0; i < 3; ++i) {
            for (int j = i; j < 3; ++j) {
                a[3 * i + j] = a[3 * j + i] = u(rng);
            }
        }
        double values[3], vectors[9];
        IntrinsicFrame::symmetric_eigen3(a, values, vectors);
        ASSERT_LE(values[0], values[1]);
        ASSERT_LE(values[1], values[2]);
        for (int k = 0; k < 3; ++k) {
            const double* e = vectors + 3 * k;
            // A e = λ e, |e| = 1, and the largest component is not negative.
            for (int r = 0; r < 3; ++r) {
                const double ae = a[3 * r] * e[0] + a[3 * r + 1] * e[1] + a[3 * r + 2] * e[2];
                ASSERT_NEAR(ae, values[k] * e[r], 1e-12) << "trial " << trial;
            }
            ASSERT_NEAR(e[0] * e[0] + e[1] * e[1] + e[2] * e[2], 1.0, 1e-14);
            int largest = 0;
            for (int c = 1; c < 3; ++c) {
                if (std::abs(e[c]) > std::abs(e[largest])) {
                    largest = c;
                }
            }
            ASSERT_GE(e[largest], 0.0);
        }
    }
}

// The stop test is relative to the diagonal alone, so a matrix scaled by a
// power of two decomposes into the same vectors and the eigenvalues scaled:
// against max(1, |diagonal|), a matrix of entries near 1e-16 counted as
// diagonal already and was returned unrotated.
TEST(SymmetricEigen3, ScalesExactlyWithPowersOfTwo) {
    const double a[9] = {4.0, 1.5, -0.75, 1.5, 2.0, 0.5, -0.75, 0.5, 1.0};
    double values[3], vectors[9];
    IntrinsicFrame::symmetric_eigen3(a, values, vectors);
    for (const int k : {-600, -60, -30, 30, 600}) {
        double scaled[9], scaled_values[3], scaled_vectors[9];
        for (int e = 0; e < 9; ++e) {
            scaled[e] = std::ldexp(a[e], k);
        }
        IntrinsicFrame::symmetric_eigen3(scaled, scaled_values, scaled_vectors);
        for (int e = 0; e < 3; ++e) {
            EXPECT_EQ(scaled_values[e], std::ldexp(values[e], k)) << k;
        }
        for (int e = 0; e < 9; ++e) {
            EXPECT_EQ(scaled_vectors[e], vectors[e]) << k;
        }
    }
}

TEST(WeightedCentroid, UsesWeightsOnlyWhenThereIsOnePerPoint) {
    const Polyline points = {{0, 0, 0}, {3, 0, 0}};
    const std::vector<double> one_each = {2.0, 1.0};
    const std::vector<double> too_many = {2.0, 1.0, 5.0};
    const std::vector<double> zeros = {0.0, 0.0};
    EXPECT_EQ(IntrinsicFrame::weighted_centroid(points, nullptr), (Vec3{1.5, 0, 0}));
    EXPECT_EQ(IntrinsicFrame::weighted_centroid(points, &one_each), (Vec3{1.0, 0, 0}));
    EXPECT_EQ(IntrinsicFrame::weighted_centroid(points, &too_many), (Vec3{1.5, 0, 0}));
    EXPECT_EQ(IntrinsicFrame::weighted_centroid(points, &zeros), (Vec3{0, 0, 0}));
    EXPECT_EQ(IntrinsicFrame::weighted_centroid({}, nullptr), (Vec3{0, 0, 0}));
}

TEST(RigidMotion, TakesTheFirstNWeightsWhenThereAreEnough) {
    // Three velocities, four points and four weights: the fit uses weights
    // 0..2 for the mean velocity, while the centroid (all four points) uses
    // all four weights.
    const Polyline points = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 5, 5}};
    const Polyline velocity = {{1, 0, 0}, {3, 0, 0}, {5, 0, 0}};
    const std::vector<double> weights = {1.0, 1.0, 2.0, 4.0};
    const auto fit = RigidMotion::fit(points, velocity, &weights);
    EXPECT_EQ(fit.translation, (Vec3{(1.0 + 3.0 + 10.0) / 4.0, 0, 0}));
    EXPECT_EQ(fit.centroid, IntrinsicFrame::weighted_centroid(points, &weights));
    ASSERT_EQ(fit.rotation_field.size(), 3u);
    const std::vector<double> short_weights = {1.0, 1.0};
    const auto unweighted = RigidMotion::fit(points, velocity, &short_weights);
    EXPECT_EQ(unweighted.translation, (Vec3{3.0, 0, 0}));
    EXPECT_EQ(RigidMotion::fit(points, {}, nullptr).translation_field.size(), 0u);
}

}  // namespace
