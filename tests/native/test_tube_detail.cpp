#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/common/exact_frame.hpp"
#include "core/tube/tube_detail.hpp"

namespace {

namespace td = zuv::tube::detail;
using zuv::Polyline;
using zuv::Vec3;

const Polyline unit_square{{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 1.0, 0.0}};

TEST(TubeDetail, SharedVectorHelpersAreTheCommonOnes) {
    EXPECT_EQ(&td::add, &zuv::v_add);
    EXPECT_EQ(&td::sub, &zuv::v_sub);
    EXPECT_EQ(&td::mul, &zuv::v_mul);
    EXPECT_EQ(td::norm2({1.0, 2.0, 2.0}), 9.0);
    EXPECT_EQ(td::dist({1.0, 2.0, 2.0}, {0.0, 0.0, 0.0}), 3.0);
    EXPECT_EQ(td::pi_d, 3.141592653589793);
    EXPECT_EQ(td::eps_d, 1e-14);
}

// The scale as std::max over the six magnitudes gives it, NaNs, infinities,
// zeros and subnormals included: a NaN first stays (and the scale is 1), a
// NaN later is passed over.
double reference_local_scale(const Vec3& u, const Vec3& v) {
    const double scale = zuv::binade_of(std::max(
        {std::abs(u[0]), std::abs(u[1]), std::abs(u[2]), std::abs(v[0]), std::abs(v[1]), std::abs(v[2])}));
    return std::isfinite(scale) ? scale : 1.0;
}

TEST(TubeDetail, LocalScaleFoldsTheMagnitudesInStdMaxOrder) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0, -0.0, 1.5, -3.0, 0x1p-1074, 1e-310, 7e300, -inf, inf, nan, -nan, 0.75};
    std::mt19937_64 random(5);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(values) - 1);
    for (int trial = 0; trial < 20000; ++trial) {
        const Vec3 u{values[pick(random)], values[pick(random)], values[pick(random)]};
        const Vec3 v{values[pick(random)], values[pick(random)], values[pick(random)]};
        const double got = td::local_scale(u, v);
        const double want = reference_local_scale(u, v);
        ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
            << u[0] << " " << u[1] << " " << u[2] << " " << v[0] << " " << v[1] << " " << v[2];
    }
    // A NaN first makes the scale 1; later, the larger of the rest.
    EXPECT_EQ(td::local_scale({nan, 3.0, 0.0}, {0.0, 0.0, 0.0}), 1.0);
    EXPECT_EQ(td::local_scale({3.0, nan, 0.0}, {0.0, 5.0, 0.0}), 4.0);
}

// The norm past the range is flat_norm to the bit where the plain sum of
// squares is a normal double, and the norm of the vector scaled by 2^k scaled
// by 2^k where it is not (powers of two change no significand).
TEST(TubeDetail, FlatNormPastTheRangeIsThePlainOneWithinIt) {
    std::mt19937_64 random(96);
    std::normal_distribution<double> normal;
    std::uniform_real_distribution<double> spread(-20.0, 20.0);
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<double> flat(1 + trial % 40);
        for (double& value : flat) {
            value = normal(random) * std::exp2(spread(random));
        }
        const double plain = td::flat_norm(flat);
        ASSERT_EQ(td::flat_norm_past_range(flat), plain) << "trial " << trial;
        for (const int k : {600, 900, -600, -900}) {
            std::vector<double> scaled(flat);
            for (double& value : scaled) {
                value = std::ldexp(value, k);
            }
            ASSERT_EQ(td::flat_norm_past_range(scaled), std::ldexp(plain, k)) << "trial " << trial << " k " << k;
        }
    }
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(td::flat_norm_past_range({}), 0.0);
    EXPECT_EQ(td::flat_norm_past_range({0.0, -0.0}), 0.0);
    EXPECT_EQ(td::flat_norm_past_range({3e300, -4e300}), 5e300);
    EXPECT_EQ(td::flat_norm_past_range({1.0, -inf}), inf);
    EXPECT_TRUE(std::isnan(td::flat_norm_past_range({std::numeric_limits<double>::quiet_NaN(), inf})));
}

TEST(TubeDetail, ClampsAndPassesNaNThrough) {
    EXPECT_EQ(td::clamp01(-0.5), 0.0);
    EXPECT_EQ(td::clamp01(1.5), 1.0);
    EXPECT_EQ(td::clamp01(0.25), 0.25);
    EXPECT_EQ(td::clamp(5.0, -1.0, 2.0), 2.0);
    EXPECT_TRUE(std::isnan(td::clamp01(std::numeric_limits<double>::quiet_NaN())));
}

TEST(TubeDetail, IndexModIsTheRemainder) {
    constexpr std::size_t largest = std::numeric_limits<std::size_t>::max();
    for (const std::size_t n : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{48}, largest}) {
        for (const std::size_t i : {std::size_t{0}, std::size_t{1}, n - 1, n, n + 1, 2 * n + 3, largest - 1, largest}) {
            EXPECT_EQ(td::index_mod(i, n), i % n) << i << " mod " << n;
        }
    }
}

TEST(TubeDetail, CyclicIndices) {
    EXPECT_EQ(td::wrap_index(-1, 5), 4u);
    EXPECT_EQ(td::wrap_index(-11, 5), 4u);
    EXPECT_EQ(td::wrap_index(7, 5), 2u);
    EXPECT_EQ(td::wrap_index(3, 0), 0u);
    EXPECT_EQ(td::cyclic_edge_distance(0, 7, 8), 1u);
    EXPECT_EQ(td::cyclic_edge_distance(6, 2, 8), 4u);
    EXPECT_EQ(td::cyclic_edge_distance(3, 3, 8), 0u);
}

TEST(TubeDetail, CumulativeLengthsIncludeTheClosingEdge) {
    EXPECT_EQ(td::cumulative_lengths(unit_square), (std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0}));
    EXPECT_EQ(td::cumulative_lengths(Polyline{{5.0, 5.0, 5.0}}), (std::vector<double>{0.0, 0.0}));
    // One point has no edge, not even a closing one from itself to itself,
    // whose length would be NaN for an infinite coordinate.
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(td::cumulative_lengths(Polyline{{inf, 0.0, 0.0}}), (std::vector<double>{0.0, 0.0}));
    EXPECT_EQ(td::cumulative_lengths(Polyline{}), (std::vector<double>{0.0}));
}

TEST(TubeDetail, FlatVectorArithmetic) {
    std::vector<double> flat(7, 0.0);
    td::add_to_flat(flat, 1, {1.0, 2.0, 3.0});
    td::add_to_flat(flat, 2, {9.0, 9.0, 9.0});  // 3*2+2 = 8 is outside: ignored
    EXPECT_EQ(flat, (std::vector<double>{0.0, 0.0, 0.0, 1.0, 2.0, 3.0, 0.0}));
    EXPECT_EQ(td::flat_norm({3.0, 4.0}), 5.0);
    EXPECT_EQ(td::flat_norm({}), 0.0);
    EXPECT_EQ(td::flat_dot({1.0, 2.0, 3.0}, {4.0, 5.0}), 14.0);
}

TEST(TubeDetail, StepHelpers) {
    EXPECT_EQ(td::centroid_of(unit_square), (Vec3{0.5, 0.5, 0.0}));
    EXPECT_EQ(td::centroid_of(Polyline{}), (Vec3{0.0, 0.0, 0.0}));

    // Four entries: one complete block, the second vertex is left alone.
    const Polyline moved = td::apply_flat_step(Polyline{{0.0, 0.0, 0.0}, {1.0, 1.0, 1.0}}, {1.0, 2.0, 3.0, 4.0}, 0.5);
    EXPECT_EQ(moved, (Polyline{{0.5, 1.0, 1.5}, {1.0, 1.0, 1.0}}));

    EXPECT_EQ(td::max_vertex_step_norm({3.0, 4.0, 0.0, 0.0, 0.0, 1.0, 100.0}), 5.0);
    EXPECT_EQ(td::max_vertex_step_norm({7.0, 7.0}), 0.0);
    EXPECT_EQ(td::normalized_direction_by_vertex_step({3.0, 4.0, 0.0, 0.0, 0.0, 10.0}),
              (std::vector<double>{0.3, 0.4, 0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(td::normalized_direction_by_vertex_step({1e-15, 0.0, 0.0}), (std::vector<double>{1e-15, 0.0, 0.0}));
    EXPECT_EQ(td::normalized_direction_by_vertex_step({2.0, 2.0}), (std::vector<double>{2.0, 2.0}));
}

TEST(TubeDetail, DenseSolvePivotsOnTheLargerRow) {
    std::vector<double> x;
    EXPECT_TRUE(td::solve_dense_linear_system({{0.0, 1.0}, {1.0, 0.0}}, {2.0, 3.0}, x, 0.0));
    EXPECT_EQ(x, (std::vector<double>{3.0, 2.0}));
}

TEST(TubeDetail, DenseSolveRejectsSingularUnlessRidged) {
    std::vector<double> x{7.0};
    EXPECT_FALSE(td::solve_dense_linear_system({{1.0, 1.0}, {1.0, 1.0}}, {1.0, 1.0}, x, 0.0));
    EXPECT_EQ(x, (std::vector<double>{0.0, 0.0}));
    // The second pivot is about 2e-12, above the 1e-18 floor; the solution is
    // near (0.5, 0.5) to the conditioning of the ridge (relative 1e-4 is ample).
    ASSERT_TRUE(td::solve_dense_linear_system({{1.0, 1.0}, {1.0, 1.0}}, {1.0, 1.0}, x, 1e-12));
    EXPECT_NEAR(x[0], 0.5, 1e-4);
    EXPECT_NEAR(x[1], 0.5, 1e-4);
}

TEST(TubeDetail, DenseSolveShapes) {
    std::vector<double> x{1.0};
    EXPECT_TRUE(td::solve_dense_linear_system({}, {}, x, 0.0));
    EXPECT_TRUE(x.empty());
    EXPECT_FALSE(td::solve_dense_linear_system({{1.0, 0.0}}, {1.0, 2.0}, x, 0.0));
    EXPECT_EQ(x, (std::vector<double>{0.0, 0.0}));
    EXPECT_FALSE(td::solve_dense_linear_system({{1.0}, {0.0, 1.0}}, {1.0, 2.0}, x, 0.0));
    // A negative ridge is not subtracted.
    ASSERT_TRUE(td::solve_dense_linear_system({{2.0}}, {4.0}, x, -1.0));
    EXPECT_EQ(x, (std::vector<double>{2.0}));
}

}  // namespace
