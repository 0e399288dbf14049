// Double-critical pairs on splines through curves whose double normals are
// known in closed form: coaxial circles, an ellipse, a segment.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/double_critical_pairs.hpp"
#include "core/dynamics/periodic_cubic_spline.hpp"
#include "smooth_curves.hpp"

namespace {

using zuv::Polyline;
using zuv::Vec3;
using zuv::geometry::PairSearchStats;
using zuv::geometry::PeriodicCubicSpline3D;
using zuv::geometry::RefineResult;
namespace detail = zuv::geometry::detail;

using zuv::test_curves::circle;
using zuv::test_curves::ellipse;
using zuv::test_curves::torus_knot;
const auto cyclic = zuv::test_curves::cyclic_distance;

bool same_bits(double x, double y) { return std::bit_cast<std::uint64_t>(x) == std::bit_cast<std::uint64_t>(y); }

// The grid scored the plain way: both splines evaluated inside the double loop.
std::vector<detail::PairSeed> plain_grid_seeds(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b,
                                               bool same_curve, std::size_t w, double window) {
    std::vector<detail::PairSeed> seeds;
    for (std::size_t i = 0; i < w; ++i) {
        const double s_a = static_cast<double>(i) * a.period / static_cast<double>(w);
        for (std::size_t j = same_curve ? i + 1 : 0; j < w; ++j) {
            const double s_b = static_cast<double>(j) * b.period / static_cast<double>(w);
            if (same_curve && cyclic(s_a, s_b, a.period) < window) {
                continue;
            }
            const auto pa = a.eval(s_a);
            const auto pb = b.eval(s_b);
            const Vec3 r = zuv::v_sub(pa.position, pb.position);
            const double G = zuv::v_norm(r);
            if (G <= 1e-12) {
                continue;
            }
            const double c_a = zuv::v_dot(r, pa.first_derivative) / (G * zuv::v_norm(pa.first_derivative) + 1e-30);
            const double c_b = zuv::v_dot(r, pb.first_derivative) / (G * zuv::v_norm(pb.first_derivative) + 1e-30);
            if (std::fabs(c_a) > 0.92 || std::fabs(c_b) > 0.92) {
                continue;
            }
            seeds.push_back({s_a, s_b, (c_a * c_a + c_b * c_b + 0.02) * G, std::fabs(c_a) + std::fabs(c_b), G});
        }
    }
    return seeds;
}

TEST(DoubleCriticalGrid, SizeAndWindow) {
    const struct {
        std::size_t n_a, n_b, w;
    } sizes[] = {{4, 4, 64}, {4, 100, 100}, {366, 10, 191}, {367, 367, 192}, {100000, 4, 192}};
    for (const auto& c : sizes) {
        EXPECT_EQ(detail::pair_grid_size(c.n_a, c.n_b), c.w) << c.n_a << ", " << c.n_b;
    }
    const PeriodicCubicSpline3D coarse(circle(100, 1.0));
    const PeriodicCubicSpline3D fine(circle(1000, 1.0));
    EXPECT_EQ(detail::exclusion_window(coarse, true), 4.0 * coarse.period / 100.0);
    EXPECT_EQ(detail::exclusion_window(fine, true), 0.015 * fine.period);
    EXPECT_EQ(detail::exclusion_window(fine, false), 0.0);
}

TEST(DoubleCriticalGrid, SeedsAreTheBitsOfThePlainDoubleLoop) {
    const PeriodicCubicSpline3D knot(torus_knot(300));
    const PeriodicCubicSpline3D ring(ellipse(50, 3.0, 2.0, 0.5));
    const struct {
        const char* name;
        const PeriodicCubicSpline3D& a;
        const PeriodicCubicSpline3D& b;
        bool same;
    } cases[] = {{"self", knot, knot, true}, {"pair", knot, ring, false}, {"pair-swapped", ring, knot, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t w = detail::pair_grid_size(c.a.count, c.b.count);
        const double window = detail::exclusion_window(c.a, c.same);
        const auto got = detail::grid_seeds(c.a, c.b, c.same, w, window);
        const auto want = plain_grid_seeds(c.a, c.b, c.same, w, window);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_GT(got.size(), 100u);
        for (std::size_t k = 0; k < got.size(); ++k) {
            ASSERT_TRUE(same_bits(got[k].s_a, want[k].s_a) && same_bits(got[k].s_b, want[k].s_b) &&
                        same_bits(got[k].score, want[k].score) &&
                        same_bits(got[k].cosine_sum, want[k].cosine_sum) &&
                        same_bits(got[k].distance, want[k].distance))
                << "seed " << k;
            if (c.same) {
                ASSERT_GE(cyclic(got[k].s_a, got[k].s_b, c.a.period), window);
            }
        }
    }
}

// Every pair of points at one angle is double-critical at distance 3, and
// it is a minimum of the distance: the Hessian of |d|^2/2 in chord
// parameters is [[1, -1], [-1, 1]] up to the spline's speed error.
TEST(DoubleCriticalPairs, CoaxialCirclesMeetOneAboveTheOther) {
    const PeriodicCubicSpline3D top(circle(64, 1.0, 3.0));
    const PeriodicCubicSpline3D bottom(circle(64, 1.0));
    RefineResult best;
    PairSearchStats stats;
    ASSERT_TRUE(zuv::geometry::continuous_pair_distance(top, bottom, false, best, stats));
    EXPECT_TRUE(stats.found);
    EXPECT_NEAR(best.distance, 3.0, 1e-12);
    EXPECT_NEAR(best.point_a[2] - best.point_b[2], 3.0, 1e-12);
    EXPECT_NEAR(std::hypot(best.point_a[0] - best.point_b[0], best.point_a[1] - best.point_b[1]), 0.0, 1e-9);
    EXPECT_LT(best.orth_residual, 5e-9);
    EXPECT_TRUE(best.local_min);
    EXPECT_NEAR(best.hess_aa, 1.0, 1e-3);
    EXPECT_NEAR(best.hess_bb, 1.0, 1e-3);
    EXPECT_NEAR(best.hess_ab, -1.0, 1e-3);
    EXPECT_NEAR(best.hess_det, 0.0, 1e-3);
    EXPECT_EQ(stats.search_resolution, top.period / 80.0);
    EXPECT_EQ(stats.refined_count + stats.rejected_count, stats.seed_count);
    // The seeds end at many different angles of that family: pairs of equal
    // distance elsewhere on the curves are distinct pairs, not duplicates.
    EXPECT_GT(stats.refined_count, 10u);
}

// An ellipse has two double normals, its axes. The minor axis (length 2b)
// is the smallest, and it is a saddle of the distance: with unit speed,
// H_aa = H_bb = 1 - 2 b^2 / a^2 and H_ab = 1 (opposite tangents).
TEST(DoubleCriticalPairs, EllipseSelfPairIsTheMinorAxis) {
    const double a = 3.0;
    const double b = 1.5;
    const PeriodicCubicSpline3D s(ellipse(400, a, b));
    RefineResult best;
    PairSearchStats stats;
    ASSERT_TRUE(zuv::geometry::continuous_pair_distance(s, s, true, best, stats));
    // The spline through 400 samples deviates from the ellipse by ~1e-8.
    EXPECT_NEAR(best.distance, 2.0 * b, 1e-7);
    EXPECT_NEAR(std::fabs(best.point_a[0]), 0.0, 1e-6);
    EXPECT_NEAR(std::fabs(best.point_a[1]), b, 1e-7);
    EXPECT_NEAR(best.point_a[1], -best.point_b[1], 1e-7);
    // The chord parameter's speed differs from 1 by O(h^2), h ~ 0.035 here.
    const double diagonal = 1.0 - 2.0 * b * b / (a * a);
    EXPECT_NEAR(best.hess_aa, diagonal, 1e-4);
    EXPECT_NEAR(best.hess_bb, diagonal, 1e-4);
    EXPECT_NEAR(best.hess_ab, 1.0, 1e-4);
    EXPECT_NEAR(best.hess_det, diagonal * diagonal - 1.0, 1e-4);
    EXPECT_FALSE(best.local_min);
    // Many seeds converge to the two axes, in either order of the ends: at
    // most four distinct pairs are kept and the rest are duplicates.
    EXPECT_GE(stats.refined_count, 1u);
    EXPECT_LE(stats.refined_count, 4u);
    EXPECT_GT(stats.rejected_count, 0u);
    EXPECT_EQ(stats.refined_count + stats.rejected_count, stats.seed_count);
    EXPECT_LE(stats.seed_count, 64u + 48u + 32u);
}

TEST(DoubleCriticalPairs, SelfSearchNeverReturnsTheTrivialPair) {
    const PeriodicCubicSpline3D s(torus_knot(120));
    RefineResult best;
    PairSearchStats stats;
    ASSERT_TRUE(zuv::geometry::continuous_pair_distance(s, s, true, best, stats));
    EXPECT_GE(cyclic(best.s_a, best.s_b, s.period), detail::exclusion_window(s, true));
    // The strands of this knot come no closer than ~2 (the core diameter).
    EXPECT_GT(best.distance, 1.9);
}

TEST(DoubleCriticalPairs, CollinearPointsGiveNoSeed) {
    // Coordinates in ratio 1 : 2 : 4, so every coordinate of the spline is
    // exactly a power-of-two multiple of the first and chords are parallel to
    // the tangents to the bit.
    Polyline line;
    for (const double t : {0.0, 1.0, 2.5, 4.0, 3.0, 1.5}) {
        line.push_back({t, 2.0 * t, 4.0 * t});
    }
    const PeriodicCubicSpline3D s(line);
    RefineResult best;
    best.distance = -7.0;
    PairSearchStats stats;
    EXPECT_FALSE(zuv::geometry::continuous_pair_distance(s, s, true, best, stats));
    EXPECT_EQ(stats.seed_count, 0u);
    EXPECT_EQ(stats.refined_count, 0u);
    EXPECT_FALSE(stats.found);
    EXPECT_EQ(best.distance, -7.0);
}

TEST(RefinePair, ConvergesFromANearbySeedAndWrapsItsParameters) {
    const double a = 3.0;
    const double b = 1.5;
    const PeriodicCubicSpline3D s(ellipse(400, a, b));
    const double L = s.period;
    // Seeds near the minor axis ends (a quarter and three quarters round),
    // one given a period too far.
    const RefineResult r = zuv::geometry::refine_pair(s, s, true, 0.27 * L + L, 0.71 * L, 0.015 * L);
    EXPECT_LT(r.orth_residual, 1e-12);
    EXPECT_NEAR(r.distance, 2.0 * b, 1e-7);
    EXPECT_GE(r.s_a, 0.0);
    EXPECT_LT(r.s_a, L);
    EXPECT_NEAR(r.s_a, 0.25 * L, 1e-6 * L);
    EXPECT_NEAR(r.s_b, 0.75 * L, 1e-6 * L);
    EXPECT_EQ(r.point_a, s.eval(r.s_a).position);
}

// A small circle inside a long ellipse, seeded far along the ellipse: every
// step is cut to 0.08 of the smaller period, so the walk stops after its 64
// steps having moved the ellipse's parameter by 64 such steps (the small
// circle's barely moves). Seeded nearer the ellipse's end, no trial step
// lowers the residual, and the seed is returned as it was.
TEST(RefinePair, FarSeedWalksSixtyFourCappedSteps) {
    const PeriodicCubicSpline3D small(circle(64, 0.01));
    const PeriodicCubicSpline3D wide(ellipse(64, 30.0, 3.0));
    const double cap = 0.08 * small.period;
    const struct {
        double start, steps;
    } cases[] = {{0.1, 64.0}, {0.2, 64.0}, {0.05, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.start);
        const double s_b = c.start * wide.period;
        const RefineResult r = zuv::geometry::refine_pair(small, wide, false, 0.0, s_b, 0.0);
        const double moved_a = cyclic(r.s_a, 0.0, small.period);
        const double moved_b = cyclic(r.s_b, s_b, wide.period);
        EXPECT_LE(std::hypot(moved_a, moved_b), c.steps * cap * (1.0 + 1e-12));
        EXPECT_NEAR(moved_b, c.steps * cap, 1e-6 * 64.0 * cap);
        EXPECT_GT(r.orth_residual, 0.5);
    }
}

}  // namespace
