#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/invariants/zuv_extensions.hpp"

namespace {

namespace wb = zuv::workbench;
using zuv::Polyline;
using zuv::testing_support::random_points;
using zuv::testing_support::same_bits;

struct FloatsCase {
    const char* line;
    std::optional<std::vector<double>> numbers;
};

TEST(WorkbenchParseFloatsLine, ReadsLeadingNumbersUpToTheFirstNonNumber) {
    const std::vector<FloatsCase> cases = {
        {"1 2 3", std::vector<double>{1, 2, 3}},
        {"  -1.5e2\t+4 .25 0x", std::vector<double>{-150, 4, 0.25, 0}},
        {"1 2 3 x 4", std::vector<double>{1, 2, 3}},
        {"1 2 3 4 5 6 7 8", std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8}},
        {"7\r", std::vector<double>{7}},
        {"# 1 2 3", std::nullopt},
        {"% 1 2 3", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"x 1", std::nullopt},
    };
    for (const FloatsCase& c : cases) {
        EXPECT_EQ(wb::parse_floats_line(c.line), c.numbers) << '"' << c.line << '"';
    }
}

TEST(WorkbenchIsCommentOrBlank, OnlySpaceTabFeedAndReturnAreBlank) {
    for (const char* line : {"", " ", "\t\r\n", "%", "  % text", "\t%1 2 3\r"}) {
        EXPECT_TRUE(wb::is_comment_or_blank(line)) << '"' << line << '"';
    }
    for (const char* line : {"# 1 2", "1 % 2", "\v", "x%", " \f%"}) {
        EXPECT_FALSE(wb::is_comment_or_blank(line)) << '"' << line << '"';
    }
}

TEST(WorkbenchCurveMetrics, DegenerateVerticesCountAsZeroCurvatureInTheMean) {
    // A unit square with its first corner doubled: vertices 0 and 1 each have
    // a zero-length edge and are skipped, the three other corners turn by
    // π/2 (|b̂ − â| = √2) over ds = 1 (vertex 2 sees edges 1 and 1, vertex 4
    // sees 1 and 1, vertex 3 likewise).
    const Polyline points = {{0, 0, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    double L = -1, kappa_max = -1, kappa_mean = -1, bend_energy = -1;
    wb::curve_metrics_from_points(points, L, kappa_max, kappa_mean, bend_energy);
    EXPECT_EQ(L, 4.0);
    EXPECT_DOUBLE_EQ(kappa_max, std::sqrt(2.0));
    EXPECT_DOUBLE_EQ(kappa_mean, 3.0 * std::sqrt(2.0) / 5.0);
    EXPECT_DOUBLE_EQ(bend_energy, 6.0);
}

TEST(WorkbenchCurveMetrics, UnequalEdgesUseTheirMeanLength) {
    // κ = 2 sin(θ/2) / ds at each corner of the right triangle with legs 1 and 3.
    const Polyline points = {{0, 0, 0}, {1, 0, 0}, {1, 3, 0}};
    double L = 0, kappa_max = 0, kappa_mean = 0, bend_energy = 0;
    wb::curve_metrics_from_points(points, L, kappa_max, kappa_mean, bend_energy);
    const double hypotenuse = std::sqrt(10.0);
    EXPECT_DOUBLE_EQ(L, 4.0 + hypotenuse);
    // Turning angles: π − atan(3) at vertex 0, π/2 at vertex 1, π − atan(1/3) at vertex 2.
    const auto kappa = [](double angle, double a, double b) { return 2.0 * std::sin(angle / 2.0) / ((a + b) / 2.0); };
    const double k0 = kappa(M_PI - std::atan(3.0), hypotenuse, 1.0);
    const double k1 = kappa(M_PI / 2.0, 1.0, 3.0);
    const double k2 = kappa(M_PI - std::atan(1.0 / 3.0), 3.0, hypotenuse);
    EXPECT_NEAR(kappa_max, std::max({k0, k1, k2}), 1e-15);
    EXPECT_NEAR(kappa_mean, (k0 + k1 + k2) / 3.0, 1e-15);
    EXPECT_NEAR(bend_energy,
                k0 * k0 * (hypotenuse + 1.0) / 2.0 + k1 * k1 * 2.0 + k2 * k2 * (3.0 + hypotenuse) / 2.0, 1e-14);
}

TEST(WorkbenchCurveMetrics, NoCurvatureWithoutPositiveLength) {
    for (const Polyline& points : {Polyline{}, Polyline{{1, 2, 3}, {4, 5, 6}}, Polyline(5, {1, 1, 1})}) {
        double L = -1, kappa_max = -1, kappa_mean = -1, bend_energy = -1;
        wb::curve_metrics_from_points(points, L, kappa_max, kappa_mean, bend_energy);
        EXPECT_EQ(kappa_max, 0.0);
        EXPECT_EQ(kappa_mean, 0.0);
        EXPECT_EQ(bend_energy, 0.0);
        EXPECT_EQ(L, wb::curve_length(points));
    }
}

// The plain rule: every ordered pair i ≠ j, the distance itself, start 1e300.
double plain_min_non_neighbor_distance(const Polyline& points, std::int32_t skip) {
    const long long n = static_cast<long long>(points.size());
    if (n < 4) return 0.0;
    double best = 1e300;
    for (long long i = 0; i < n; ++i) {
        for (long long j = 0; j < n; ++j) {
            const long long gap = std::llabs(i - j);
            if (i == j || std::min(gap, n - gap) <= skip) continue;
            const double d = zuv::v_norm(zuv::v_sub(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(j)]));
            best = std::min(best, d);
        }
    }
    return best;
}

TEST(WorkbenchMinNonNeighborDistance, BitIdenticalToAllOrderedPairs) {
    std::mt19937_64 rng(36);
    for (const std::size_t n : {4u, 5u, 9u, 64u, 201u}) {
        Polyline points = random_points(rng, n, 3.0);
        if (n == 9) points[4] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
        if (n == 64) points[10] = points[40];
        for (const std::int32_t skip : {-3, 0, 1, 2, 7, 31, 32, 100, std::numeric_limits<std::int32_t>::max()}) {
            const double fast = wb::min_non_neighbor_distance(points, skip);
            const double plain = plain_min_non_neighbor_distance(points, skip);
            EXPECT_TRUE(same_bits(fast, plain)) << "n " << n << " skip " << skip << ": " << fast << " vs " << plain;
        }
    }
}

}  // namespace
