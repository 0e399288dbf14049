/*
 * Tests the workbench helpers. It covers number-line and comment parsing, curve metrics (length,
 * maximum and mean curvature, bending energy), path joining and the directory walker's handling of
 * links and entries of unknown kind. The minimum non-neighbour distance and the nonlocal pair sum
 * are compared bit for bit with plain loops over every ordered pair. Those loops fix the expected
 * results, NaN and duplicate points included, so any change to the fast versions must reproduce
 * their bits.
 */
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <dirent.h>

#include <gtest/gtest.h>

#include "bit_identity.hpp"
#include "core/invariants/zuv_extensions.hpp"

namespace {

namespace wb = zuv::workbench;
using zuv::Polyline;
using zuv::testing_support::random_points;
using zuv::testing_support::same_bits;

// One parsing case: the input line and the numbers expected from it, or nullopt when the line
// yields no number at all.
struct FloatsCase {
    const char* line;
    std::optional<std::vector<double>> numbers;
};

TEST(WorkbenchParseFloatsLine, ReadsLeadingNumbersUpToTheFirstNonNumber) {
    // Parsing keeps the numbers before the first token that is not a number, and "0x" still yields
    // 0. A line that starts with '#', '%', a letter or nothing at all gives nullopt rather than an
    // empty list.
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
        // The line is printed in quotes so that a failing case shows its whitespace.
        EXPECT_EQ(wb::parse_floats_line(c.line), c.numbers) << '"' << c.line << '"';
    }
}

TEST(WorkbenchIsCommentOrBlank, OnlySpaceTabFeedAndReturnAreBlank) {
    // Only space, tab, CR and LF may come before the end of the line or a '%'. Vertical tab and
    // form feed break that, and '#' does not start a comment here.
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
    // Every output starts at -1, so each one must be written by the call.
    double L = -1, kappa_max = -1, kappa_mean = -1, bend_energy = -1;
    wb::curve_metrics_from_points(points, L, kappa_max, kappa_mean, bend_energy);
    EXPECT_EQ(L, 4.0);
    EXPECT_DOUBLE_EQ(kappa_max, std::sqrt(2.0));
    // The mean divides by all five vertices, the two skipped ones included: 3√2 / 5.
    EXPECT_DOUBLE_EQ(kappa_mean, 3.0 * std::sqrt(2.0) / 5.0);
    // The energy sums κ² times ds over the three corners: 3 × (√2)² × 1 = 6.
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
    // Each corner's ds is the mean of the edges on either side of it; vertex 0 sits between the
    // closing hypotenuse and the first leg.
    const double k0 = kappa(M_PI - std::atan(3.0), hypotenuse, 1.0);
    const double k1 = kappa(M_PI / 2.0, 1.0, 3.0);
    const double k2 = kappa(M_PI - std::atan(1.0 / 3.0), 3.0, hypotenuse);
    EXPECT_NEAR(kappa_max, std::max({k0, k1, k2}), 1e-15);
    EXPECT_NEAR(kappa_mean, (k0 + k1 + k2) / 3.0, 1e-15);
    // Each κ² is weighted by its vertex's mean edge length, so the tolerance is wider than for the
    // curvatures.
    EXPECT_NEAR(bend_energy,
                k0 * k0 * (hypotenuse + 1.0) / 2.0 + k1 * k1 * 2.0 + k2 * k2 * (3.0 + hypotenuse) / 2.0, 1e-14);
}

TEST(WorkbenchCurveMetrics, NoCurvatureWithoutPositiveLength) {
    // These are an empty curve, two distinct points and five copies of one point. Each gives zero
    // curvature outputs, while L still equals curve_length of the same points.
    for (const Polyline& points : {Polyline{}, Polyline{{1, 2, 3}, {4, 5, 6}}, Polyline(5, {1, 1, 1})}) {
        double L = -1, kappa_max = -1, kappa_mean = -1, bend_energy = -1;
        wb::curve_metrics_from_points(points, L, kappa_max, kappa_mean, bend_energy);
        EXPECT_EQ(kappa_max, 0.0);
        EXPECT_EQ(kappa_mean, 0.0);
        EXPECT_EQ(bend_energy, 0.0);
        EXPECT_EQ(L, wb::curve_length(points));
    }
}

TEST(WorkbenchCurveMetrics, NaNVerticesLeaveTheMeanAndEnergyNaN) {
    // Only L <= 0 and ds <= 0 stop the measure, so a NaN length or edge is
    // measured and shows in the result instead of passing for a straight curve.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // One NaN coordinate or all-NaN points make L, the mean and the energy NaN; kappa_max is not
    // checked here.
    for (const Polyline& points : {Polyline{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {nan, 1, 0}},
                                   Polyline(4, {nan, nan, nan})}) {
        double L = 0, kappa_max = 0, kappa_mean = 0, bend_energy = 0;
        wb::curve_metrics_from_points(points, L, kappa_max, kappa_mean, bend_energy);
        EXPECT_TRUE(std::isnan(L));
        EXPECT_TRUE(std::isnan(kappa_mean));
        EXPECT_TRUE(std::isnan(bend_energy));
    }
}

// The plain rule: every ordered pair i ≠ j, the distance itself, start 1e300.
double plain_min_non_neighbor_distance(const Polyline& points, std::int32_t skip) {
    const long long n = static_cast<long long>(points.size());
    // Fewer than four points give 0.0.
    if (n < 4) return 0.0;
    // If every pair is skipped, for example skip 2 with n = 4, the result stays 1e300.
    double best = 1e300;
    for (long long i = 0; i < n; ++i) {
        for (long long j = 0; j < n; ++j) {
            const long long gap = std::llabs(i - j);
            // The gap is measured around the closed loop. For n = 5, the pair i = 0, j = 4 has
            // min(4, 1) = 1, so skip 1 drops it. A negative skip excludes only i == j.
            if (i == j || std::min(gap, n - gap) <= skip) continue;
            const double d = zuv::v_norm(zuv::v_sub(points[static_cast<std::size_t>(i)], points[static_cast<std::size_t>(j)]));
            // std::min returns best when d is NaN, because NaN < best is false, so a NaN distance
            // never becomes the result.
            best = std::min(best, d);
        }
    }
    return best;
}

TEST(WorkbenchMinNonNeighborDistance, BitIdenticalToAllOrderedPairs) {
    std::mt19937_64 rng(36);
    for (const std::size_t n : {4u, 5u, 9u, 64u, 201u}) {
        Polyline points = random_points(rng, n, 3.0);
        // The NaN point at n = 9 tests NaN handling. At n = 64, indices 10 and 40 are 30 apart and
        // give an exact zero distance.
        if (n == 9) points[4] = {std::numeric_limits<double>::quiet_NaN(), 0.0, 0.0};
        if (n == 64) points[10] = points[40];
        // For n = 64, skip 31 keeps only the pairs half the loop apart, while skip 32 and larger
        // values exclude every pair.
        for (const std::int32_t skip : {-3, 0, 1, 2, 7, 31, 32, 100, std::numeric_limits<std::int32_t>::max()}) {
            const double fast = wb::min_non_neighbor_distance(points, skip);
            const double plain = plain_min_non_neighbor_distance(points, skip);
            EXPECT_TRUE(same_bits(fast, plain)) << "n " << n << " skip " << skip << ": " << fast << " vs " << plain;
        }
    }
}

// The plain rule: every ordered pair (i, j), i-major, j-minor, tested one by
// one.
double plain_nonlocal_pair_sum(const Polyline& points, const Polyline& tangents, std::int32_t m_loc, double delta,
                               double ds_squared) {
    const long long n = static_cast<long long>(points.size());
    double sum = 0.0;
    for (long long i = 0; i < n; ++i) {
        for (long long j = 0; j < n; ++j) {
            const long long gap = std::llabs(i - j);
            if (i == j || std::min(gap, n - gap) <= m_loc) continue;
            const auto& p = points[static_cast<std::size_t>(i)];
            const auto& q = points[static_cast<std::size_t>(j)];
            const double r = zuv::v_norm(zuv::v_sub(q, p));
            // A NaN r fails both tests, so its NaN term enters the sum. A delta of zero or below
            // disables the cutoff.
            if (r == 0.0 || (delta > 0.0 && r <= delta)) continue;
            // Terms are added i-major, j-minor, which fixes the rounding sequence that the fast
            // sum must match.
            sum += zuv::v_dot(tangents[static_cast<std::size_t>(i)], tangents[static_cast<std::size_t>(j)]) / r *
                   ds_squared;
        }
    }
    return sum;
}

TEST(WorkbenchNonlocalPairSum, BitIdenticalToThePlainOrderedLoop) {
    std::mt19937_64 rng(37);
    for (const std::size_t n : {0u, 1u, 2u, 3u, 8u, 33u, 200u}) {
        Polyline points = random_points(rng, n, 2.0);
        const Polyline tangents = random_points(rng, n, 1.0);
        if (n == 33) points[7] = points[20];  // r == 0 pairs are left out
        // A NaN y coordinate at n = 8 makes every kept pair involving point 3 NaN.
        if (n == 8) points[3][1] = std::numeric_limits<double>::quiet_NaN();
        for (const std::int32_t m_loc : {-4, 0, 1, 2, 5, 16, 17, 100, std::numeric_limits<std::int32_t>::max()}) {
            // 0.0 and -1.0 both leave the cutoff off; 0.7 and 5.0 drop near pairs.
            for (const double delta : {0.0, -1.0, 0.7, 5.0}) {
                const double fast = wb::detail::nonlocal_pair_sum(points, tangents, m_loc, delta, 0.37);
                const double plain = plain_nonlocal_pair_sum(points, tangents, m_loc, delta, 0.37);
                EXPECT_TRUE(same_bits(fast, plain))
                    << "n " << n << " m_loc " << m_loc << " delta " << delta << ": " << fast << " vs " << plain;
            }
        }
    }
}

TEST(WorkbenchNonlocalPairSum, RefusesMissingTangents) {
    const Polyline points(5, {0.0, 0.0, 0.0});
    // Four tangents for five points throws invalid_argument.
    EXPECT_THROW(wb::detail::nonlocal_pair_sum(points, Polyline(4), 1, 0.0, 1.0), std::invalid_argument);
}

TEST(WorkbenchJoinPath, OneSlashBetweenNonEmptyParts) {
    // A '/' is added only when the directory is non-empty and does not already end in one. An
    // empty name still receives it.
    EXPECT_EQ(wb::detail::join_path("", "a.fseries"), "a.fseries");
    EXPECT_EQ(wb::detail::join_path("/", "a.fseries"), "/a.fseries");
    EXPECT_EQ(wb::detail::join_path("dir/", "a.fseries"), "dir/a.fseries");
    EXPECT_EQ(wb::detail::join_path("dir", "a.fseries"), "dir/a.fseries");
    EXPECT_EQ(wb::detail::join_path("dir", ""), "dir/");
}

// A folder of its own under the system's temporary directory, removed again.
class WorkbenchWalk : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so the pattern string becomes the created
        // folder's path.
        std::string pattern = (std::filesystem::temp_directory_path() / "zuv_walk_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
    }
    // remove_all deletes the whole tree, including the links the test creates.
    void TearDown() override { std::filesystem::remove_all(root_); }

    void write(const std::filesystem::path& path) {
        // Each file holds one '%' comment line and one line of six numbers.
        std::ofstream(path) << "% circle\n1 0 0 1 0 0\n";
    }

    std::filesystem::path root_;
};

// File systems that leave the kind of an entry unknown make the walker ask
// lstat: a link to a folder (here to its own parent) must not be followed.
TEST_F(WorkbenchWalk, EntriesOfUnknownKindAreExaminedWithoutFollowingLinks) {
    std::filesystem::create_directory(root_ / "sub");
    write(root_ / "sub" / "c.fseries");
    write(root_ / "a.fseries");
    // loop.fseries points back at root_, so following it would rescan the same folder again and
    // again.
    std::filesystem::create_directory_symlink(".", root_ / "loop.fseries");
    // l.fseries is a link to a regular file.
    std::filesystem::create_symlink("a.fseries", root_ / "l.fseries");

    std::vector<std::string> found;
    for (const char* name : {"loop.fseries", "l.fseries", "a.fseries", "sub", "missing.fseries"}) {
        // Each kind here comes from the file system. The folder link is skipped, the file link and
        // a.fseries are collected, sub is searched, and the missing path adds nothing.
        wb::detail::collect_fseries_entry((root_ / name).string(), DT_UNKNOWN, found);
    }
    // The expected order follows the order of the calls, with the file found inside sub last.
    const std::vector<std::string> expected = {(root_ / "l.fseries").string(), (root_ / "a.fseries").string(),
                                               (root_ / "sub" / "c.fseries").string()};
    EXPECT_EQ(found, expected);

    // The same verdicts when the listing says link or directory.
    found.clear();
    wb::detail::collect_fseries_entry((root_ / "loop.fseries").string(), DT_LNK, found);
    wb::detail::collect_fseries_entry((root_ / "sub").string(), DT_DIR, found);
    EXPECT_EQ(found, std::vector<std::string>{(root_ / "sub" / "c.fseries").string()});
}

}  // namespace
