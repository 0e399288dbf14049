// The pruned edge-pair search against the all-pairs reference: the records
// must agree to the bit, in the same order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/segment_pair_search.hpp"
#include "core/tube/tube_detail.hpp"

namespace {

namespace td = zuv::tube::detail;
using zuv::KinkRecord;
using zuv::Polyline;
using zuv::ResolvedTubeMetrics;
using zuv::SegmentPair;
using zuv::Vec3;

// Equal bit patterns: NaN equals NaN, and -0 differs from +0.
::testing::AssertionResult same_bits(double a, double b) {
    if (std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << a << " and " << b << " differ in their bits";
}

::testing::AssertionResult same_pairs(const std::vector<SegmentPair>& got, const std::vector<SegmentPair>& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " records instead of " << want.size();
    }
    for (std::size_t k = 0; k < got.size(); ++k) {
        const SegmentPair& g = got[k];
        const SegmentPair& w = want[k];
        if (g.i != w.i || g.j != w.j || !same_bits(g.s, w.s) || !same_bits(g.t, w.t) ||
            !same_bits(g.distance, w.distance) || !same_bits(g.arclength_i, w.arclength_i) ||
            !same_bits(g.arclength_j, w.arclength_j)) {
            return ::testing::AssertionFailure() << "record " << k << " is (" << g.i << ", " << g.j << ", d "
                                                 << g.distance << ") instead of (" << w.i << ", " << w.j << ", d "
                                                 << w.distance << ")";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult same_kinks(const std::vector<KinkRecord>& got, const std::vector<KinkRecord>& want) {
    if (got.size() != want.size()) {
        return ::testing::AssertionFailure() << got.size() << " kinks instead of " << want.size();
    }
    for (std::size_t k = 0; k < got.size(); ++k) {
        if (got[k].vertex != want[k].vertex || !same_bits(got[k].minrad, want[k].minrad) ||
            !same_bits(got[k].minrad_minus, want[k].minrad_minus) ||
            !same_bits(got[k].minrad_plus, want[k].minrad_plus) ||
            !same_bits(got[k].turning_angle, want[k].turning_angle)) {
            return ::testing::AssertionFailure() << "kink " << k << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

void expect_same_metrics(const ResolvedTubeMetrics& got, const ResolvedTubeMetrics& want) {
    EXPECT_TRUE(same_bits(got.length, want.length));
    EXPECT_TRUE(same_bits(got.minrad, want.minrad));
    EXPECT_TRUE(same_bits(got.min_dcsd, want.min_dcsd));
    EXPECT_TRUE(same_bits(got.half_min_dcsd, want.half_min_dcsd));
    EXPECT_TRUE(same_bits(got.thickness_rad, want.thickness_rad));
    EXPECT_TRUE(same_bits(got.reach_rad, want.reach_rad));
    EXPECT_TRUE(same_bits(got.ropelength_rad, want.ropelength_rad));
    EXPECT_TRUE(same_bits(got.ropelength_diam, want.ropelength_diam));
    EXPECT_TRUE(same_bits(got.edge_length_mean, want.edge_length_mean));
    EXPECT_TRUE(same_bits(got.edge_length_rel_std, want.edge_length_rel_std));
    EXPECT_TRUE(same_bits(got.edge_length_max_rel_dev, want.edge_length_max_rel_dev));
    EXPECT_EQ(got.equilateral_ok, want.equilateral_ok);
    EXPECT_EQ(got.lower_bound_ok, want.lower_bound_ok);
    EXPECT_TRUE(same_pairs(got.struts, want.struts));
    EXPECT_TRUE(same_kinks(got.kinks, want.kinks));
}

double smallest_distance(const std::vector<SegmentPair>& pairs) {
    double smallest = std::numeric_limits<double>::infinity();
    for (const SegmentPair& pair : pairs) {
        smallest = std::min(smallest, pair.distance);
    }
    return smallest;
}

// The pruned search against one all-pairs pass per tolerance, and the
// analysis built on each.
bool all_finite(const Polyline& points) {
    return std::all_of(points.begin(), points.end(), [](const Vec3& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    });
}

// The all-pairs references in the frame the public entry points measure the
// polygon in (moved near the origin and rescaled when it lies far out or at
// an extreme scale), their results taken back to the polygon's unit.
std::vector<SegmentPair> framed_candidates(const Polyline& points, int skip, double tol) {
    const zuv::ExactFrame frame = td::polygon_frame(points);
    std::vector<SegmentPair> pairs =
        td::dcsd_candidates_all_pairs(frame.to_frame(points), skip, tol, false, frame.to_frame(1.0, 1));
    for (SegmentPair& pair : pairs) {
        td::pair_to_caller_units(pair, frame);
    }
    return pairs;
}

ResolvedTubeMetrics analysis_in(const zuv::ExactFrame& frame, const Polyline& points, int skip, double tol,
                                bool by_arclength = false) {
    return td::metrics_to_caller_units(
        td::analyze_all_pairs(frame.to_frame(points), skip, tol, 0.01, by_arclength, frame.to_frame(1.0, 1)), frame);
}

ResolvedTubeMetrics framed_analysis(const Polyline& points, int skip, double tol, bool by_arclength = false) {
    return analysis_in(td::polygon_frame(points), points, skip, tol, by_arclength);
}

void expect_search_matches_reference(const Polyline& points, int skip, double tol) {
    const std::vector<SegmentPair> minimal = td::dcsd_candidates_all_pairs(points, skip, 0.0);
    const td::NearSegmentPairs pruned = td::near_segment_pairs(points, skip, {tol});
    EXPECT_TRUE(same_bits(pruned.min_distance, smallest_distance(minimal)));
    EXPECT_TRUE(same_pairs(pruned.candidates, td::dcsd_candidates_all_pairs(points, skip, tol)));
    // The public entry points refuse what the search itself tolerates.
    if (!all_finite(points) || !std::isfinite(tol)) {
        EXPECT_THROW(zuv::ResolvedTubeGeometry::dcsd_candidates(points, skip, tol), std::invalid_argument);
        return;
    }
    EXPECT_TRUE(same_pairs(zuv::ResolvedTubeGeometry::dcsd_candidates(points, skip, 0.0),
                           framed_candidates(points, skip, 0.0)));
    EXPECT_TRUE(same_pairs(zuv::ResolvedTubeGeometry::dcsd_candidates(points, skip, tol),
                           framed_candidates(points, skip, tol)));
    if (points.size() >= 3 && !(tol < 0.0)) {
        expect_same_metrics(zuv::ResolvedTubeGeometry::analyze(points, skip, tol, 0.01),
                            framed_analysis(points, skip, tol));
    }
}

// Closed polygons of several kinds: smooth knots with noise, random walks,
// lattice walks (exact ties, repeated points, collinear runs, distances that
// land exactly on a keep limit), flat curves and tight clusters.
class PolygonMaker {
public:
    explicit PolygonMaker(std::uint64_t seed) : random_(seed) {}

    Polyline make(int kind, std::size_t n) {
        switch (kind) {
            case 0:
                return noisy_trefoil(n);
            case 1:
                return random_walk(n);
            case 2:
                return lattice_walk(n);
            case 3:
                return flat_loop(n);
            default:
                return cluster(n);
        }
    }

    double uniform(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(random_); }
    std::size_t index(std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(random_);
    }

private:
    Polyline noisy_trefoil(std::size_t n) {
        const double noise = uniform(0.0, 0.05);
        const double scale = std::pow(10.0, uniform(-3.0, 3.0));
        Polyline points;
        for (std::size_t k = 0; k < n; ++k) {
            const double s = 2.0 * td::pi_d * static_cast<double>(k) / static_cast<double>(n);
            points.push_back({scale * (std::sin(s) + 2.0 * std::sin(2.0 * s) + uniform(-noise, noise)),
                              scale * (std::cos(s) - 2.0 * std::cos(2.0 * s) + uniform(-noise, noise)),
                              scale * (-std::sin(3.0 * s) + uniform(-noise, noise))});
        }
        return points;
    }

    Polyline random_walk(std::size_t n) {
        const double step = std::pow(10.0, uniform(-2.0, 2.0));
        const double offset = uniform(-1e6, 1e6);
        Vec3 p{offset, 0.0, -offset};
        Polyline points;
        std::normal_distribution<double> gauss(0.0, step);
        for (std::size_t k = 0; k < n; ++k) {
            points.push_back(p);
            p = {p[0] + gauss(random_), p[1] + gauss(random_), p[2] + gauss(random_)};
        }
        return points;
    }

    Polyline lattice_walk(std::size_t n) {
        Vec3 p{0.0, 0.0, 0.0};
        Polyline points;
        for (std::size_t k = 0; k < n; ++k) {
            points.push_back(p);
            const std::size_t axis = index(0, 2);
            p[axis] += static_cast<double>(index(0, 2)) - 1.0;
        }
        return points;
    }

    Polyline flat_loop(std::size_t n) {
        Polyline points;
        for (std::size_t k = 0; k < n; ++k) {
            const double s = 2.0 * td::pi_d * static_cast<double>(k) / static_cast<double>(n);
            const double r = 1.0 + 0.3 * std::cos(5.0 * s) + uniform(-0.01, 0.01);
            points.push_back({r * std::cos(s), r * std::sin(s), 0.0});
        }
        return points;
    }

    Polyline cluster(std::size_t n) {
        const double radius = std::pow(10.0, uniform(-6.0, -2.0));
        Polyline points;
        for (std::size_t k = 0; k < n; ++k) {
            points.push_back({uniform(-radius, radius), uniform(-radius, radius), uniform(-radius, radius)});
        }
        return points;
    }

    std::mt19937_64 random_;
};

// The random polygon of a trial: kind trial % 5, and every seventh with a
// repeated vertex (a zero-length edge). Draws from `maker` in a fixed order,
// so each test's cases stay the same.
Polyline trial_polygon(PolygonMaker& maker, int trial, std::size_t n) {
    Polyline points = maker.make(trial % 5, n);
    if (trial % 7 == 0) {
        const std::size_t at = maker.index(1, n - 1);
        points[at] = points[at - 1];
    }
    return points;
}

TEST(SegmentPairSearch, MatchesAllPairsOnRandomClosedPolygons) {
    PolygonMaker maker(20240611);
    const int skips[] = {-1, 0, 1, 2, 3, 5};
    const double tols[] = {0.0, 1e-3, 0.02, 0.5, 1.0, -0.25};
    for (int trial = 0; trial < 400; ++trial) {
        const int kind = trial % 5;
        const std::size_t n = maker.index(4, 160);
        const Polyline points = trial_polygon(maker, trial, n);
        const int skip = skips[maker.index(0, 5)];
        const double tol = tols[maker.index(0, 5)];
        SCOPED_TRACE("trial " + std::to_string(trial) + ", kind " + std::to_string(kind) + ", n " +
                     std::to_string(n) + ", skip " + std::to_string(skip) + ", tol " + std::to_string(tol));
        expect_search_matches_reference(points, skip, tol);
    }
}

TEST(SegmentPairSearch, ArclengthRuleMatchesAllPairsOnRandomClosedPolygons) {
    PolygonMaker maker(20260101);
    const double tols[] = {0.0, 1e-3, 0.02, 0.5};
    for (int trial = 0; trial < 200; ++trial) {
        const int kind = trial % 5;
        const std::size_t n = maker.index(4, 160);
        const Polyline points = trial_polygon(maker, trial, n);
        const double tol = tols[maker.index(0, 3)];
        SCOPED_TRACE("trial " + std::to_string(trial) + ", kind " + std::to_string(kind) + ", n " +
                     std::to_string(n) + ", tol " + std::to_string(tol));
        const std::vector<SegmentPair> minimal = td::dcsd_candidates_all_pairs(points, 1, 0.0, true);
        const td::NearSegmentPairs pruned = td::near_segment_pairs(points, 1, {.distance_tol = tol, .by_arclength = true});
        EXPECT_TRUE(same_bits(pruned.min_distance, smallest_distance(minimal)));
        EXPECT_TRUE(same_pairs(pruned.candidates, td::dcsd_candidates_all_pairs(points, 1, tol, true)));
        const double total = td::cumulative_lengths(points).back();
        for (const SegmentPair& pair : minimal) {
            EXPECT_FALSE(td::within_one_bend(pair, total));
        }
        expect_same_metrics(zuv::ResolvedTubeGeometry::analyze_by_arclength(points, tol, 0.01),
                            framed_analysis(points, 1, tol, true));
    }
}

TEST(SegmentPairSearch, ArclengthRuleLeavesOutEveryPairOfARegularPolygon) {
    // Opposite edges of the regular N-gon are N/2 edges apart along it, N
    // sin(pi/N) R < pi R, and their distance is 2 R cos(pi/N) >= 2 R
    // (1 - pi^2/(2 N^2)): within one bend, like every other pair.
    for (const std::size_t n : {8u, 64u, 1000u}) {
        Polyline ring;
        for (std::size_t k = 0; k < n; ++k) {
            const double s = 2.0 * td::pi_d * static_cast<double>(k) / static_cast<double>(n);
            ring.push_back({std::cos(s), std::sin(s), 0.0});
        }
        const td::NearSegmentPairs none = td::near_segment_pairs(ring, 1, {.by_arclength = true});
        EXPECT_TRUE(std::isinf(none.min_distance));
        EXPECT_TRUE(none.candidates.empty());
        EXPECT_TRUE(std::isinf(zuv::ResolvedTubeGeometry::analyze_by_arclength(ring, 1e-3, 1e-2).min_dcsd));
    }
}

TEST(SegmentPairSearch, MatchesAllPairsWhenMostPairsQualify) {
    // Many more kept records than the collector's first compaction threshold.
    PolygonMaker maker(7);
    expect_search_matches_reference(maker.make(4, 300), 2, 1e-3);
    Polyline same_point(120, Vec3{0.25, -1.0, 3.0});
    expect_search_matches_reference(same_point, 2, 0.0);
}

TEST(SegmentPairSearch, MatchesAllPairsOnExactLatticeLimits) {
    // Integer distances make b * (1 + tol) + tol land exactly on a distance.
    PolygonMaker maker(99);
    for (int trial = 0; trial < 40; ++trial) {
        const Polyline points = maker.make(2, maker.index(8, 120));
        for (const double tol : {0.0, 0.5, 1.0, 2.0}) {
            expect_search_matches_reference(points, 1, tol);
        }
    }
}

TEST(SegmentPairSearch, MatchesAllPairsOnExtremeCoordinates) {
    PolygonMaker maker(3);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (const double factor : {1e-200, 1e-160, 1e60, 1e140, 1e200}) {
        Polyline points = maker.make(0, 60);
        for (Vec3& p : points) {
            p = {p[0] * factor, p[1] * factor, p[2] * factor};
        }
        SCOPED_TRACE(factor);
        expect_search_matches_reference(points, 2, 1e-3);
    }
    for (const double bad : {nan, inf}) {
        Polyline points = maker.make(1, 50);
        points[17][1] = bad;
        expect_search_matches_reference(points, 2, 1e-3);
    }
}

// Just inside either end of the plain range (the longest edge's largest
// coordinate difference in [2^200, 2^201) or [2^-200, 2^-199)) the analysis
// taken plainly and the analysis taken in `edge_frame`'s frame, 2^200 of the
// unit away, are the same bits: where the plain branch is taken, a frame
// would have changed nothing.
TEST(SegmentPairSearch, PlainAndFramedAnalysesAgreeJustInsideThePlainRange) {
    PolygonMaker maker(96);
    for (const int kind : {0, 2, 3}) {
        const Polyline unscaled = maker.make(kind, 70);
        const int exponent = zuv::edge_frame({unscaled}, true).exponent();
        for (const int end : {200, -200}) {
            Polyline points = unscaled;
            for (Vec3& p : points) {
                p = {std::ldexp(p[0], end - exponent), std::ldexp(p[1], end - exponent),
                     std::ldexp(p[2], end - exponent)};
            }
            const zuv::ExactFrame frame = zuv::edge_frame({points}, true);
            SCOPED_TRACE("kind " + std::to_string(kind) + " at 2^" + std::to_string(frame.exponent()));
            ASSERT_EQ(frame.exponent(), end);
            ASSERT_TRUE(td::polygon_frame(points).is_identity());
            for (const double tol : {0.0, 1e-3}) {
                expect_same_metrics(zuv::ResolvedTubeGeometry::analyze(points, 2, tol, 0.01),
                                    analysis_in(frame, points, 2, tol));
                expect_same_metrics(zuv::ResolvedTubeGeometry::analyze_by_arclength(points, tol, 0.01),
                                    analysis_in(frame, points, 1, tol, true));
            }
        }
    }
}

TEST(SegmentPairSearch, MatchesAllPairsForUnboundedOrNaNTolerances) {
    // b (1 + tol) + tol overflows to +infinity, or is NaN: for a NaN tolerance,
    // and for an infinite one when the minimal distance b is 0 (0 * inf), no
    // candidate is kept, yet the search must still find b. The touching vertex
    // puts b far from the neighbouring pairs that give the search its first bound.
    PolygonMaker maker(5);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Polyline touching = maker.make(0, 60);
    touching[40] = touching[10];
    for (const double tol : {1e300, inf, nan}) {
        SCOPED_TRACE(tol);
        expect_search_matches_reference(maker.make(1, 60), 2, tol);
        expect_search_matches_reference(touching, 2, tol);
    }
    const td::NearSegmentPairs at_contact = td::near_segment_pairs(touching, 2, {inf});
    EXPECT_EQ(at_contact.min_distance, 0.0);
    EXPECT_TRUE(at_contact.candidates.empty());
}

TEST(SegmentPairSearch, MatchesAllPairsWhereRoundingDwarfsDistances) {
    // Coordinates of wildly different exponents, and a tight cloud with one
    // vertex near the pruning bound: the computed distances are off by far
    // more than the distances themselves, so only the margin the search adds
    // for the coordinate scale keeps it from skipping pairs.
    PolygonMaker maker(17);
    for (int trial = 0; trial < 40; ++trial) {
        const std::size_t n = maker.index(8, 60);
        Polyline points(n);
        for (Vec3& p : points) {
            for (double& x : p) {
                x = std::ldexp(maker.uniform(-1.0, 1.0), static_cast<int>(maker.index(0, 400)) - 200);
            }
        }
        Polyline cloud = maker.make(4, n);
        cloud[n / 2] = {9.9e74, -9.9e74, 1e74};
        for (const double tol : {0.0, 0.5}) {
            SCOPED_TRACE("trial " + std::to_string(trial) + ", tol " + std::to_string(tol));
            expect_search_matches_reference(points, 1, tol);
            expect_search_matches_reference(cloud, 2, tol);
        }
    }
}

TEST(SegmentPairSearch, NaNToleranceKeepsNoCandidateButFindsTheMinimum) {
    PolygonMaker maker(11);
    const Polyline points = maker.make(0, 80);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const td::NearSegmentPairs pruned = td::near_segment_pairs(points, 2, {nan});
    EXPECT_TRUE(pruned.candidates.empty());
    EXPECT_TRUE(same_bits(pruned.min_distance, smallest_distance(td::dcsd_candidates_all_pairs(points, 2, 0.0))));
    EXPECT_TRUE(td::dcsd_candidates_all_pairs(points, 2, nan).empty());
    EXPECT_THROW(zuv::ResolvedTubeGeometry::analyze(points, 2, nan, 0.01), std::invalid_argument);
}

TEST(SegmentPairSearch, NoAdmissiblePairGivesEmptyLists) {
    const Polyline hexagon{{1, 0, 0}, {0.5, 0.8, 0}, {-0.5, 0.8, 0}, {-1, 0, 0}, {-0.5, -0.8, 0}, {0.5, -0.8, 0}};
    // Edges of a hexagon are at most 3 apart.
    const td::NearSegmentPairs none = td::near_segment_pairs(hexagon, 3, {0.5});
    EXPECT_TRUE(none.candidates.empty());
    EXPECT_EQ(none.min_distance, std::numeric_limits<double>::infinity());
    EXPECT_FALSE(td::near_segment_pairs(hexagon, 2, {0.0}).candidates.empty());
    expect_search_matches_reference(hexagon, 3, 0.5);
    expect_search_matches_reference(hexagon, 2, 0.5);
}

TEST(SegmentPairSearch, FewerThanFourPointsGiveNoPairsAtAnySkip) {
    // Every two edges of a triangle meet at a vertex, so a skip below 1 would
    // pair them at distance 0: a polygon of fewer than four points has no
    // pairs at any skip, and a triangle's thickness is that of its corners.
    const Polyline triangle{{0, 0, 0}, {1, 0, 0}, {0.5, 0.8, 0}};
    const std::vector<Polyline> polygons{{}, {{1, 2, 3}}, {{0, 0, 0}, {1, 0, 0}}, triangle};
    for (const Polyline& points : polygons) {
        for (const int skip : {-1, 0, 1}) {
            for (const double tol : {0.0, 0.5}) {
                SCOPED_TRACE("n " + std::to_string(points.size()) + ", skip " + std::to_string(skip) + ", tol " +
                             std::to_string(tol));
                EXPECT_TRUE(td::dcsd_candidates_all_pairs(points, skip, tol).empty());
                expect_search_matches_reference(points, skip, tol);
            }
        }
    }
    const ResolvedTubeMetrics tube = td::analyze_all_pairs(triangle, 0, 0.0, 0.01);
    EXPECT_EQ(tube.min_dcsd, std::numeric_limits<double>::infinity());
    EXPECT_TRUE(same_bits(tube.thickness_rad, zuv::ResolvedTubeGeometry::global_minrad(triangle)));
}

}  // namespace

namespace {

// The struts of the all-pairs analysis: the records the strut rule returns.
td::PairRule strut_rule(const Polyline& points, double contact_tol) {
    return {.distance_tol = contact_tol,
            .struts_only = true,
            .minrad = zuv::ResolvedTubeGeometry::global_minrad(points)};
}

// Polygons whose records outnumber small working budgets many times over.
std::vector<Polyline> crowded_polygons() {
    PolygonMaker maker(41);
    std::vector<Polyline> polygons;
    for (int kind = 0; kind < 5; ++kind) {
        polygons.push_back(maker.make(kind, 90));
    }
    polygons.push_back(Polyline(70, Vec3{1.5, -2.0, 0.25}));  // coincident: thickness 0, every pair at distance 0
    Polyline spiky = maker.make(0, 80);
    spiky[20] = spiky[19];  // a repeated vertex: minrad 0
    polygons.push_back(spiky);
    // A ring with one sharp spike: its minrad, not half the smallest
    // distance, sets the thickness, so the struts are fewer than the
    // candidates.
    Polyline spike;
    for (std::size_t k = 0; k < 90; ++k) {
        const double s = 2.0 * td::pi_d * static_cast<double>(k) / 90.0;
        const double r = k == 30 ? 13.0 : 10.0;
        spike.push_back({r * std::cos(s), r * std::sin(s), 0.0});
    }
    polygons.push_back(spike);
    return polygons;
}

TEST(SegmentPairSearch, DroppedRecordsComeBackFromTheFinalPasses) {
    // A first pass over its working budget drops its records; counting and
    // collecting at the final limit must return the same records, in order
    // and to the bit, for the candidate lists and for the struts.
    for (const Polyline& points : crowded_polygons()) {
        for (const double tol : {0.0, 1e-3, 0.3, 1e6}) {
            const std::vector<SegmentPair> candidates = td::dcsd_candidates_all_pairs(points, 2, tol);
            const std::vector<SegmentPair> struts = td::analyze_all_pairs(points, 2, tol, 0.01).struts;
            const double minimum = smallest_distance(td::dcsd_candidates_all_pairs(points, 2, 0.0));
            for (const std::size_t budget : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{64},
                                             std::size_t{1} << 20}) {
                SCOPED_TRACE("n " + std::to_string(points.size()) + ", tol " + std::to_string(tol) + ", budget " +
                             std::to_string(budget));
                const td::PairRecordLimits limits{.working_records = budget};
                const td::NearSegmentPairs near = td::near_segment_pairs(points, 2, {tol}, {}, limits);
                EXPECT_FALSE(near.too_many);
                EXPECT_TRUE(same_bits(near.min_distance, minimum));
                EXPECT_TRUE(same_pairs(near.candidates, candidates));
                const td::NearSegmentPairs strut_pairs =
                    td::near_segment_pairs(points, 2, strut_rule(points, tol), {}, limits);
                EXPECT_FALSE(strut_pairs.too_many);
                EXPECT_TRUE(same_bits(strut_pairs.min_distance, minimum));
                EXPECT_TRUE(same_pairs(strut_pairs.candidates, struts));
            }
        }
    }
}

TEST(SegmentPairSearch, RefusesOneRecordBeyondTheBound) {
    for (const Polyline& points : crowded_polygons()) {
        for (const double tol : {0.0, 0.3}) {
            for (const bool struts_only : {false, true}) {
                const td::PairRule rule = struts_only ? strut_rule(points, tol) : td::PairRule{tol};
                const std::vector<SegmentPair> all = td::near_segment_pairs(points, 2, rule).candidates;
                if (all.empty()) {
                    continue;
                }
                for (const std::size_t budget : {std::size_t{0}, std::size_t{5}, std::size_t{1} << 20}) {
                    SCOPED_TRACE("tol " + std::to_string(tol) + ", struts " + std::to_string(struts_only) +
                                 ", budget " + std::to_string(budget) + ", records " + std::to_string(all.size()));
                    const td::NearSegmentPairs fits = td::near_segment_pairs(
                        points, 2, rule, {}, {.max_records = all.size(), .working_records = budget});
                    EXPECT_FALSE(fits.too_many);
                    EXPECT_TRUE(same_pairs(fits.candidates, all));
                    const td::NearSegmentPairs over = td::near_segment_pairs(
                        points, 2, rule, {}, {.max_records = all.size() - 1, .working_records = budget});
                    EXPECT_TRUE(over.too_many);
                    EXPECT_TRUE(over.candidates.empty());
                    EXPECT_TRUE(same_bits(over.min_distance, fits.min_distance));
                }
            }
        }
    }
}

TEST(SegmentPairSearch, ZeroThicknessNeedsNoStrutRecords) {
    // Coincident points: every pair is a candidate, none a strut, so the strut
    // search fits a bound of no records at all and still finds the minimum.
    const Polyline same_point(200, Vec3{0.0, 3.0, -1.0});
    const td::NearSegmentPairs struts = td::near_segment_pairs(
        same_point, 2, strut_rule(same_point, 1e-3), {}, {.max_records = 0, .working_records = 0});
    EXPECT_FALSE(struts.too_many);
    EXPECT_TRUE(struts.candidates.empty());
    EXPECT_EQ(struts.min_distance, 0.0);
    EXPECT_TRUE(td::near_segment_pairs(same_point, 2, {1e-3}, {}, {.max_records = 0}).too_many);
}

TEST(SegmentPairSearch, PublicBoundIsTheLibrarySampleBound) {
    EXPECT_EQ(zuv::ResolvedTubeGeometry::max_edge_pairs, std::size_t{16777216});
    EXPECT_EQ(td::PairRecordLimits{}.max_records, zuv::ResolvedTubeGeometry::max_edge_pairs);
}

}  // namespace
