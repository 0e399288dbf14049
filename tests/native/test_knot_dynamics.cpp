#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "core/invariants/knot_dynamics.hpp"

namespace {

using zuv::KnotDynamics;
using zuv::Polyline;

// The standard trefoil sampled at n points, optionally with the first repeated.
Polyline trefoil(int n, bool closed) {
    Polyline points;
    for (int i = 0; i < n; ++i) {
        const double s = 2.0 * std::numbers::pi * i / n;
        points.push_back({std::sin(s) + 2.0 * std::sin(2.0 * s), std::cos(s) - 2.0 * std::cos(2.0 * s),
                          -std::sin(3.0 * s)});
    }
    if (closed) points.push_back(points.front());
    return points;
}

TEST(ComputeWrithe, FewPointsGiveZero) {
    EXPECT_EQ(KnotDynamics::compute_writhe({}), 0.0);
    EXPECT_EQ(KnotDynamics::compute_writhe({{0.0, 0.0, 0.0}}), 0.0);
    EXPECT_EQ(KnotDynamics::compute_writhe({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}}), 0.0);
    EXPECT_EQ(KnotDynamics::compute_writhe({{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 2.0, 3.0}}), 0.0);
}

TEST(ComputeWrithe, OnlyTheGivenSegmentsCount) {
    // Closing the trefoil by repeating its first point adds the last segment; the
    // repeated point meets P_0 at distance 0, a pair the sum skips instead of
    // dividing by zero.
    const double open = KnotDynamics::compute_writhe(trefoil(1000, false));
    const double closed = KnotDynamics::compute_writhe(trefoil(1000, true));
    EXPECT_TRUE(std::isfinite(closed));
    EXPECT_NE(open, closed);
    // Densely sampled and closed, the standard trefoil has |writhe| ~ 3.35.
    EXPECT_NEAR(std::fabs(closed), 3.35, 0.01);
}

TEST(ComputeWrithe, CoincidentStartPointsAreSkipped) {
    // A doubled vertex: the pair (0, 1) has distance 0 and must not produce NaN.
    const Polyline points{{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.5}, {0.0, 1.0, -0.5}};
    EXPECT_TRUE(std::isfinite(KnotDynamics::compute_writhe(points)));
}

}  // namespace

// ---- Gauss sums against plain loops, bit for bit ---------------------------------

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <vector>

#include "core/common/interrupt.hpp"
// The four-lane instantiation below only checks the kernel at another width;
// its vectors never cross a call boundary of another build, so the note that
// their ABI differs without AVX does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
#include "core/invariants/gauss_pair_kernel.hpp"
#include "tests/native/bit_identity.hpp"

namespace {

using zuv::Vec3;

constexpr double kTwoPiRef = 6.283185307179586;
constexpr double kFourPiRef = 12.566370614359172;

// (s × d)·r/|r|³ as the formula reads, skipped below 1e-6.
bool reference_term(const Vec3& p, const Vec3& s, const Vec3& q, const Vec3& d, double& term) {
    const Vec3 r{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
    const double distance = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    if (distance < 1e-6) return false;
    const Vec3 c{s[1] * d[2] - s[2] * d[1], s[2] * d[0] - s[0] * d[2], s[0] * d[1] - s[1] * d[0]};
    term = (r[0] * c[0] + r[1] * c[1] + r[2] * c[2]) / (distance * distance * distance);
    return true;
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

double reference_writhe(const Polyline& p) {
    double sum = 0.0, term = 0.0;
    for (std::size_t i = 0; i + 2 < p.size(); ++i) {
        for (std::size_t j = i + 1; j + 1 < p.size(); ++j) {
            if (reference_term(p[i], minus(p[i + 1], p[i]), p[j], minus(p[j + 1], p[j]), term)) sum += term;
        }
    }
    return sum / kTwoPiRef;
}

double reference_linking_sum(const Polyline& a, const Polyline& b) {
    double sum = 0.0, term = 0.0;
    for (std::size_t i = 0; i + 1 < a.size(); ++i) {
        for (std::size_t j = 0; j + 1 < b.size(); ++j) {
            if (reference_term(a[i], minus(a[i + 1], a[i]), b[j], minus(b[j + 1], b[j]), term)) sum += term;
        }
    }
    return sum;
}

double reference_gauss_writhe(const Polyline& r, const Polyline& t) {
    double sum = 0.0, term = 0.0;
    for (std::size_t i = 0; i < r.size(); ++i) {
        for (std::size_t j = 0; j < r.size(); ++j) {
            if (i != j && reference_term(r[i], t[i], r[j], t[j], term)) sum += term;
        }
    }
    const double step = kTwoPiRef / static_cast<double>(r.size());
    return step * step * sum / kFourPiRef;
}

bool same_bits(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Random points in a box, with some exact repeats, near-repeats (closer than
// the 1e-6 cut) and, optionally, one NaN coordinate.
Polyline random_points(std::mt19937& rng, std::size_t n, bool with_nan) {
    std::uniform_real_distribution<double> coordinate(-2.0, 2.0);
    Polyline points(n);
    for (Vec3& p : points) p = {coordinate(rng), coordinate(rng), coordinate(rng)};
    for (std::size_t i = 3; i < n; i += 7) points[i] = points[i - 2];
    for (std::size_t i = 5; i < n; i += 11) points[i] = {points[i - 4][0] + 3e-7, points[i - 4][1], points[i - 4][2]};
    if (with_nan && n > 4) points[n / 2][1] = std::numeric_limits<double>::quiet_NaN();
    return points;
}

struct SumCase {
    std::size_t n;
    bool with_nan;
};

class GaussSums : public ::testing::TestWithParam<SumCase> {};

// The three sums on `a` (and `b` for the linking number) at every level.
void expect_sums_match_plain_loops(const Polyline& a, const Polyline& b, const Polyline& tangents) {
    const double writhe = reference_writhe(a), gauss_writhe = reference_gauss_writhe(a, tangents);
    const std::int32_t ab = zuv::detail::round_linking_number(reference_linking_sum(a, b) / kFourPiRef);
    const std::int32_t ba = zuv::detail::round_linking_number(reference_linking_sum(b, a) / kFourPiRef);
    // A linking number of non-finite curves is refused, not rounded from NaN.
    const auto finite = [](const Polyline& points) {
        return std::all_of(points.begin(), points.end(), [](const Vec3& p) {
            return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        });
    };
    const bool linkable = finite(a) && finite(b);
    zuv::testing_support::at_every_level([&] {
        EXPECT_TRUE(same_bits(KnotDynamics::compute_writhe(a), writhe));
        EXPECT_TRUE(same_bits(KnotDynamics::writhe_gauss_curve(a, tangents), gauss_writhe));
        if (linkable) {
            EXPECT_EQ(KnotDynamics::compute_linking_number(a, b), ab);
            EXPECT_EQ(KnotDynamics::compute_linking_number(b, a), ba);
        } else {
            EXPECT_THROW(KnotDynamics::compute_linking_number(a, b), std::invalid_argument);
            EXPECT_THROW(KnotDynamics::compute_linking_number(b, a), std::invalid_argument);
        }
    });
}

TEST_P(GaussSums, FastPathsEqualPlainLoopsBitForBit) {
    const auto [n, with_nan] = GetParam();
    std::mt19937 rng(static_cast<std::uint32_t>(1000 + n + (with_nan ? 1 : 0)));
    const Polyline a = random_points(rng, n, with_nan);
    const Polyline b = random_points(rng, n + 3, false);
    const Polyline tangents = random_points(rng, n, false);
    expect_sums_match_plain_loops(a, b, tangents);
}

TEST(GaussSums, InfiniteHugeAndTinyCoordinatesAsThePlainLoops) {
    // An infinite coordinate (NaN terms), distances whose cube overflows to
    // infinity (zero terms) or underflows, among ordinary points, enough of
    // them to fill the widest vectors twice.
    constexpr double kInf = std::numeric_limits<double>::infinity();
    std::mt19937 rng(99);
    Polyline a = random_points(rng, 40, false);
    a[6] = {1e300, 0.0, 1.0};
    a[13] = {-1e-300, 1e-300, 0.0};
    a[21] = {0.5, kInf, 0.0};
    a[30] = {1e-170, -1e-170, 1e-170};
    const Polyline b{{0.0, 0.0, 1e200}, {1.0, 0.0, -1e200}, {1.0, -kInf, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 0.0}};
    Polyline tangents = random_points(rng, 40, false);
    tangents[9] = {kInf, 0.0, 0.0};
    expect_sums_match_plain_loops(a, b, tangents);
}

INSTANTIATE_TEST_SUITE_P(Sizes, GaussSums,
                         ::testing::Values(SumCase{0, false}, SumCase{1, false}, SumCase{2, false}, SumCase{3, false},
                                           SumCase{4, false}, SumCase{5, false}, SumCase{64, false},
                                           SumCase{257, false}, SumCase{31, true}, SumCase{200, true}));

// The row kernel at any vector width (as a wider instruction set would
// instantiate it) adds the same terms in the same order.
typedef double f64x4 __attribute__((vector_size(32)));

TEST(GaussRow, EveryWidthGivesThePlainRowSum) {
    std::mt19937 rng(7);
    const Polyline q = random_points(rng, 203, true);
    const Polyline d = random_points(rng, 203, false);
    zuv::detail::GaussSources sources;
    for (std::size_t j = 0; j < q.size(); ++j) sources.push_back(q[j], d[j]);
    const Vec3 p = q[17], s = d[40];
    for (std::size_t begin : {0, 1, 17}) {
        for (std::size_t end : {begin, begin + 1, begin + 2, begin + 3, q.size()}) {
            double expected = 0.25, term = 0.0;
            for (std::size_t j = begin; j < end; ++j) {
                if (reference_term(p, s, q[j], d[j], term)) expected += term;
            }
            EXPECT_TRUE(same_bits(zuv::detail::gauss_row<zuv::detail::f64x2>(0.25, p, s, sources, begin, end),
                                  expected));
            EXPECT_TRUE(same_bits(zuv::detail::gauss_row<f64x4>(0.25, p, s, sources, begin, end), expected));
        }
    }
}

// Scaled by one power of two, every length of a term leaves it unchanged (its
// degree is 0); scaled by another for s alone, or for d, it follows that power.
// At 2^-700 the plain products fell below the normal range (|r|^3 to 0, NaN).
TEST(GaussRow, PairsBelowTheNormalRangeGiveTheirTermsAtUnitSize) {
    const Vec3 p{0.3, -0.2, 0.1}, s{1.0, 0.5, -0.25}, q{-0.7, 0.4, 0.9}, d{0.2, -1.1, 0.6};
    double term = 0.0;
    ASSERT_TRUE(reference_term(p, s, q, d, term));
    const auto scaled = [](const Vec3& v, int exponent) {
        return Vec3{std::ldexp(v[0], exponent), std::ldexp(v[1], exponent), std::ldexp(v[2], exponent)};
    };
    const std::vector<std::pair<int, double>> cases{
        {-700, term}, {0, std::ldexp(term, 700)}, {-1000, std::ldexp(term, -300)}};
    for (const auto& [s_exponent, expected] : cases) {
        zuv::detail::GaussSources sources;
        for (int j = 0; j < 5; ++j) sources.push_back(scaled(q, -700), scaled(d, -700));
        // Five sources: a vector step of two or four lanes and the scalar tail.
        double sum = 0.0;
        for (int j = 0; j < 5; ++j) sum += expected;
        const Vec3 at = scaled(p, -700), along = scaled(s, s_exponent);
        const double cut = std::ldexp(1e-6, -700);
        EXPECT_TRUE(same_bits(zuv::detail::gauss_row<zuv::detail::f64x2>(0.0, at, along, sources, 0, 5, cut), sum));
        EXPECT_TRUE(same_bits(zuv::detail::gauss_row<f64x4>(0.0, at, along, sources, 0, 5, cut), sum));
        // The cut, a length, is taken at the pair's own size.
        const double wide_cut = std::ldexp(2.0, -700);
        EXPECT_TRUE(same_bits(zuv::detail::gauss_row<zuv::detail::f64x2>(-0.0, at, along, sources, 0, 5, wide_cut),
                              -0.0));
    }
}

TEST(GaussRow, SkippedPairsKeepANegativeZeroSum) {
    // All sources within the cut: the plain loop leaves −0.0 as it is.
    zuv::detail::GaussSources sources;
    for (int j = 0; j < 5; ++j) sources.push_back({1e-7 * j, 0.0, 0.0}, {1.0, 2.0, 3.0});
    const double sum = zuv::detail::gauss_row<zuv::detail::f64x2>(-0.0, {0.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, sources, 0, 5);
    EXPECT_TRUE(std::signbit(sum));
    EXPECT_EQ(sum, 0.0);
}

TEST(LinkingRounding, HalvesAwayFromZeroAndSaturates) {
    using zuv::detail::round_linking_number;
    constexpr auto int_max = std::numeric_limits<std::int32_t>::max();
    constexpr auto int_min = std::numeric_limits<std::int32_t>::min();
    const std::vector<std::pair<double, std::int32_t>> cases{
        {0.5, 1},          {-0.5, -1},       {0.49, 0},          {-0.49, 0},
        {1.5, 2},          {2.4999, 2},      {-2.5, -3},         {std::numeric_limits<double>::quiet_NaN(), 0},
        {1e300, int_max},  {-1e300, int_min}, {2147483646.6, int_max}, {-2147483648.4, int_min},
        {std::numeric_limits<double>::infinity(), int_max}};
    for (const auto& [value, expected] : cases) EXPECT_EQ(round_linking_number(value), expected) << value;
}

// ---- projected crossings --------------------------------------------------------

std::int64_t reference_crossings(const std::vector<std::array<double, 2>>& p) {
    const std::size_t n = p.size();
    const auto cross = [](std::array<double, 2> a, std::array<double, 2> b) { return a[0] * b[1] - a[1] * b[0]; };
    const auto sub = [](std::array<double, 2> a, std::array<double, 2> b) {
        return std::array<double, 2>{a[0] - b[0], a[1] - b[1]};
    };
    std::int64_t count = 0;
    for (std::size_t i = 0; i + 2 < n; ++i) {
        for (std::size_t j = i + 2; j < n; ++j) {
            if (i == 0 && j == n - 1) continue;
            const auto &pi = p[i], &pi1 = p[i + 1], &pj = p[j], &pj1 = p[(j + 1) % n];
            if (cross(sub(pi1, pi), sub(pj, pi)) * cross(sub(pi1, pi), sub(pj1, pi)) < 0 &&
                cross(sub(pj1, pj), sub(pi, pj)) * cross(sub(pj1, pj), sub(pi1, pj)) < 0) {
                ++count;
            }
        }
    }
    return count;
}

TEST(ProjectedCrossings, PrunedScanCountsEveryPairOfThePlainScan) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
    zuv::InterruptGate gate({});
    for (std::size_t n : {0, 1, 3, 4, 5, 9, 60, 301}) {
        std::vector<std::array<double, 2>> p(n);
        for (auto& q : p) q = {coordinate(rng), coordinate(rng)};
        EXPECT_EQ(zuv::detail::count_projected_crossings(p, gate), reference_crossings(p)) << n;
        if (n > 4) {
            // Shared x values (vertical segments, equal extents) and a NaN point.
            for (std::size_t i = 0; i < n; i += 3) p[i][0] = p[(i + 1) % n][0];
            EXPECT_EQ(zuv::detail::count_projected_crossings(p, gate), reference_crossings(p)) << n;
            p[n / 3][0] = std::numeric_limits<double>::quiet_NaN();
            EXPECT_EQ(zuv::detail::count_projected_crossings(p, gate), reference_crossings(p)) << n;
        }
    }
}

TEST(ProjectedCrossings, FigureOfAStarCountsItsFiveCrossings) {
    // The pentagram {5/2}: five vertices of a regular pentagon visited every
    // second one; each edge crosses the two edges it does not touch.
    std::vector<std::array<double, 2>> star;
    for (int k = 0; k < 5; ++k) {
        const double angle = 2.0 * std::numbers::pi * (2 * k) / 5.0;
        star.push_back({std::cos(angle), std::sin(angle)});
    }
    zuv::InterruptGate gate({});
    EXPECT_EQ(zuv::detail::count_projected_crossings(star, gate), 5);
}

TEST(ProjectedCrossings, AStarBelowTheNormalRangeOfItsProductsCountsItsFiveCrossings) {
    // At 2^-540 the cross products of the pentagram's differences (2^-1080)
    // fall below the normal range, and so did their products: no crossing.
    std::vector<std::array<double, 2>> star;
    for (int k = 0; k < 5; ++k) {
        const double angle = 2.0 * std::numbers::pi * (2 * k) / 5.0;
        star.push_back({std::ldexp(std::cos(angle), -540), std::ldexp(1.0 + std::sin(angle), -540)});
    }
    zuv::InterruptGate gate({});
    EXPECT_EQ(zuv::detail::count_projected_crossings(star, gate), 5);
}

TEST(EstimateCrossingNumber, RefusesNoDirectionAndNonFinitePoints) {
    // Without a direction the estimate would be its starting value N·N.
    const Polyline triangle{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    EXPECT_THROW(KnotDynamics::estimate_crossing_number(triangle, 0, 1), std::invalid_argument);
    EXPECT_THROW(KnotDynamics::estimate_crossing_number(triangle, -5, 1), std::invalid_argument);
    EXPECT_EQ(KnotDynamics::estimate_crossing_number(triangle, 1, 1), 0);
    const Polyline with_nan{{0, 0, 0}, {1, 0, 0}, {0, std::numeric_limits<double>::quiet_NaN(), 0}, {0, 0, 1}};
    EXPECT_THROW(KnotDynamics::estimate_crossing_number(with_nan, 3, 1), std::invalid_argument);
}

TEST(EstimateCrossingNumber, ManyDirectionsOfAnEmptyPolygonReachThePoll) {
    // No point to project, yet each direction still draws and builds a frame:
    // 2^31 of them would run for minutes.
    const zuv::InterruptPoll poll = [] { throw std::runtime_error("interrupted"); };
    EXPECT_THROW(KnotDynamics::estimate_crossing_number({}, 5'000'000, 1, poll), std::runtime_error);
}

TEST(WritheInterrupt, ThrowingPollStopsTheGaussSum) {
    std::mt19937 rng(3);
    const Polyline p = random_points(rng, 10000, false);  // 5e7 pairs: several polls
    int polls = 0;
    const zuv::InterruptPoll poll = [&polls] {
        if (++polls == 2) throw std::runtime_error("interrupted");
    };
    EXPECT_THROW(KnotDynamics::compute_writhe(p, poll), std::runtime_error);
    EXPECT_EQ(polls, 2);
}

}  // namespace

// ---- planar-diagram codes of one projection -------------------------------------

#include "core/invariants/hyperbolic_volume.hpp"

namespace {

using Plane = std::vector<std::array<double, 2>>;

// A bow tie: segments 0 and 2 cross at right angles at (1, 1), halfway along
// both; segment 2 lies one unit nearer the viewer.
const Plane kBowTie{{0.0, 0.0}, {2.0, 2.0}, {2.0, 0.0}, {0.0, 2.0}};
const std::vector<double> kBowTieDepth{0.0, 0.0, 1.0, 1.0};

TEST(BuildPdFromProjection, OneCrossingLabelsTwoArcsTwice) {
    // Under passage first (t = 0.125): in on arc 2 (closing arc), out on 1;
    // the over passage (t = 0.625) in on 1, out on 2.
    const auto rows = zuv::build_pd_from_projection(kBowTie, kBowTieDepth, 1.0, 1e-6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::array<std::int32_t, 4>{2, 1, 1, 2}));
    // Deeper segment 2: the first passage is now the over-strand.
    const auto flipped = zuv::build_pd_from_projection(kBowTie, {1.0, 1.0, 0.0, 0.0}, 1.0, 1e-6);
    EXPECT_EQ(flipped[0], (std::array<std::int32_t, 4>{1, 2, 2, 1}));
}

TEST(BuildPdFromProjection, DepthIsReadWhereTheStrandsCross) {
    // The bow tie moved to (3, 1): depths interpolated halfway along each
    // segment, segment 0 from 1 to 3 (2 at the crossing) and segment 2 from 2.5
    // to 0.5 (1.5 there), so segment 0 is over although its start lies below
    // segment 2's.
    const Plane moved{{3.0, 1.0}, {5.0, 3.0}, {5.0, 1.0}, {3.0, 3.0}};
    const auto rows = zuv::build_pd_from_projection(moved, {1.0, 3.0, 2.5, 0.5}, 1.0, 1e-6);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], (std::array<std::int32_t, 4>{1, 2, 2, 1}));
    // Mirrored depths: segment 2 over (2 against 1.5 at the crossing).
    const auto mirrored = zuv::build_pd_from_projection(moved, {2.5, 0.5, 1.0, 3.0}, 1.0, 1e-6);
    ASSERT_EQ(mirrored.size(), 1u);
    EXPECT_EQ(mirrored[0], (std::array<std::int32_t, 4>{2, 1, 1, 2}));
}

TEST(BuildPdFromProjection, PassagesAlongOneSegmentFollowTheCurve) {
    // Segment 0 runs along the x axis from 0 to 10 and is crossed from above
    // by segment 2 at x = 8 (recorded first) and segment 4 at x = 2: walking
    // the curve meets crossing 1 first, then crossing 0, then both again.
    const Plane plane{{0.0, 0.0}, {10.0, 0.0}, {8.0, 1.0}, {8.0, -1.0}, {2.0, -1.0}, {2.0, 1.0}, {0.0, 1.0}};
    const std::vector<double> depth{0.0, 0.0, 1.0, 1.0, 1.0, 1.0, 1.0};
    const auto rows = zuv::build_pd_from_projection(plane, depth, 1.0, 1e-6);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], (std::array<std::int32_t, 4>{1, 2, 2, 3}));
    EXPECT_EQ(rows[1], (std::array<std::int32_t, 4>{4, 3, 1, 4}));
}

void expect_no_crossing(const Plane& plane, const std::vector<double>& depth, double min_angle, double depth_tol) {
    try {
        zuv::build_pd_from_projection(plane, depth, min_angle, depth_tol);
        FAIL() << "a crossing was counted";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No crossings detected (projection not generic).");
    }
}

TEST(BuildPdFromProjection, NearlyOppositeStrandsAreDroppedWhenTheirCosineRoundsPastMinusOne) {
    // Segments 0 and 2 cross halfway at about 1e-9 degrees, nearly opposite;
    // their cosine rounds to -1 - 2^-52, outside the arccosine's domain.
    const Plane plane{{0.0, 0.0},
                      {1.348, -63.986},
                      {1.3479975087236509, -63.98590120258296},
                      {2.491276349214644e-06, -9.879741703855416e-05}};
    expect_no_crossing(plane, {0.0, 0.0, 1.0, 1.0}, 1.0, 1e-6);
}

TEST(BuildPdFromProjection, ThresholdsDropCrossings) {
    // The strands meet at 90 degrees and their depths differ by 1.
    EXPECT_EQ(zuv::build_pd_from_projection(kBowTie, kBowTieDepth, 89.9, 0.999).size(), 1u);
    expect_no_crossing(kBowTie, kBowTieDepth, 90.1, 1e-6);
    expect_no_crossing(kBowTie, kBowTieDepth, 1.0, 1.001);
    // A narrow bow tie: strands at 2·atan(0.01) = 1.146 degrees.
    const Plane narrow{{0.0, 0.0}, {2.0, 0.02}, {2.0, 0.0}, {0.0, 0.02}};
    EXPECT_EQ(zuv::build_pd_from_projection(narrow, kBowTieDepth, 1.1, 1e-6).size(), 1u);
    expect_no_crossing(narrow, kBowTieDepth, 1.2, 1e-6);
    // Segment 2 ends on segment 0 (its parameter is 1): a touch, not a crossing.
    expect_no_crossing({{0.0, 0.0}, {2.0, 2.0}, {2.0, 0.0}, {1.0, 1.0}, {0.5, -1.0}}, {0.0, 0.0, 1.0, 1.0, 1.0},
                       1.0, 1e-6);
    // Too few points for a pair of non-adjacent segments.
    expect_no_crossing({{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}}, {0.0, 0.0, 0.0}, 1.0, 1e-6);
}

TEST(BuildPdFromProjection, TheThresholdsThemselvesCount) {
    // Only strands meeting at less than min_angle_deg, or depths closer than
    // depth_tol, are dropped: the bow tie's 90 degrees (acos(0)·180/π is 90.0
    // exactly) and depth difference 1 pass thresholds equal to them.
    EXPECT_EQ(zuv::build_pd_from_projection(kBowTie, kBowTieDepth, 90.0, 1.0).size(), 1u);
}

TEST(BuildPdFromProjection, DepthMustMatchThePoints) {
    EXPECT_THROW(zuv::build_pd_from_projection(kBowTie, {0.0, 0.0, 1.0}, 1.0, 1e-6), std::invalid_argument);
}

// Rows of closed curves whose planarity is known: the figure eight of one
// crossing is planar turned either way; the trefoil's passage word 1 2 3 1 2 3
// is planar only with its three crossings turned alike; the word 1 2 1 2 has
// no planar drawing at all. Rows that are not two ends per label 1 .. 2M are
// refused.
TEST(PdRowsArePlanar, KnownDiagrams) {
    using Rows = KnotDynamics::PDCode;
    const Rows bow_tie{{2, 1, 1, 2}};
    EXPECT_TRUE(zuv::detail::pd_rows_are_planar(bow_tie, {true}));
    EXPECT_TRUE(zuv::detail::pd_rows_are_planar(bow_tie, {false}));
    const Rows trefoil{{3, 6, 4, 1}, {1, 4, 2, 5}, {5, 2, 6, 3}};
    for (int turns = 0; turns < 8; ++turns) {
        const std::vector<bool> counterclockwise{(turns & 1) != 0, (turns & 2) != 0, (turns & 4) != 0};
        EXPECT_EQ(zuv::detail::pd_rows_are_planar(trefoil, counterclockwise), turns == 0 || turns == 7) << turns;
    }
    const Rows crossed{{2, 4, 3, 1}, {1, 3, 2, 4}};
    for (int turns = 0; turns < 4; ++turns) {
        EXPECT_FALSE(zuv::detail::pd_rows_are_planar(crossed, {(turns & 1) != 0, (turns & 2) != 0})) << turns;
    }
    EXPECT_FALSE(zuv::detail::pd_rows_are_planar(bow_tie, {true, true}));
    EXPECT_FALSE(zuv::detail::pd_rows_are_planar({{2, 1, 1, 3}}, {true}));
    EXPECT_FALSE(zuv::detail::pd_rows_are_planar({{1, 1, 1, 2}}, {true}));
    EXPECT_FALSE(zuv::detail::pd_rows_are_planar({{0, 1, 1, 0}}, {true}));
}

TEST(PdFromCurve, ErrorsBeforeAndAfterTheTries) {
    EXPECT_THROW(KnotDynamics::pd_from_curve({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, 40, 1, 1.0, 1e-6),
                 std::invalid_argument);
    const Polyline square{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    EXPECT_THROW(KnotDynamics::pd_from_curve(square, 40, 1, 1.0, 1e-6), std::runtime_error);
    EXPECT_THROW(KnotDynamics::pd_from_curve(trefoil(200, false), 0, 1, 1.0, 1e-6), std::runtime_error);
}

TEST(PdFromCurve, AnInterruptionIsNotTakenForAFailedProjection) {
    const zuv::InterruptPoll poll = [] { throw std::logic_error("interrupted"); };
    // 5 tries of 4.5e6 pairs reach the poll; a try must not swallow its exception
    // as a failed projection.
    EXPECT_THROW(KnotDynamics::pd_from_curve(trefoil(3000, false), 5, 1, 1.0, 1e-6, poll), std::logic_error);
}

TEST(HyperbolicVolume, NativeStandInIsZero) {
    EXPECT_EQ(zuv::hyperbolic_volume_from_pd({}), 0.0);
    EXPECT_EQ(zuv::hyperbolic_volume_from_pd({{1, 2, 2, 1}}), 0.0);
}

}  // namespace
