// Reach of smooth tubes and the smooth tube analysis: limiter rules, witnesses
// and the degenerate inputs. The Python tests check the values against SciPy
// and closed forms.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "core/dynamics/continuous_reach.hpp"
#include "core/dynamics/double_critical_pairs.hpp"
#include "core/dynamics/periodic_cubic_spline.hpp"
#include "smooth_curves.hpp"

namespace {

using zuv::Polyline;
using zuv::PolylineSet;
using zuv::geometry::ContinuousReachResult;
using zuv::geometry::ContinuousReachSolver;
using zuv::geometry::PeriodicCubicSpline3D;
using zuv::geometry::ReachLimiter;
using zuv::geometry::SmoothTubeAnalyzer;
using zuv::test_curves::circle;
using zuv::test_curves::ellipse;
using zuv::test_curves::kPi;
using zuv::test_curves::torus_knot;

constexpr double kInf = std::numeric_limits<double>::infinity();

Polyline shifted(Polyline points, double dx, double dy, double dz) {
    for (auto& p : points) {
        p = {p[0] + dx, p[1] + dy, p[2] + dz};
    }
    return points;
}

TEST(ReachLimiterName, EnumeratorNamesAndErrorForOthers) {
    const struct {
        ReachLimiter value;
        const char* text;
    } cases[] = {{ReachLimiter::CURVATURE, "CURVATURE"},
                 {ReachLimiter::SELF_DCSD, "SELF_DCSD"},
                 {ReachLimiter::INTER_COMPONENT, "INTER_COMPONENT"},
                 {ReachLimiter::TIE, "TIE"},
                 {ReachLimiter::ERROR, "ERROR"},
                 {static_cast<ReachLimiter>(9), "ERROR"},
                 {static_cast<ReachLimiter>(-1), "ERROR"}};
    for (const auto& c : cases) {
        EXPECT_STREQ(zuv::geometry::reach_limiter_name(c.value), c.text);
    }
}

TEST(ContinuousReach, NoCurvesGiveTheInitialResult) {
    const ContinuousReachResult r = ContinuousReachSolver::compute(PolylineSet{});
    EXPECT_EQ(r.limiter, ReachLimiter::ERROR);
    EXPECT_EQ(r.reach, 0.0);
    EXPECT_EQ(r.curvature_radius, 0.0);
    EXPECT_EQ(r.self_dcsd, 0.0);
    EXPECT_EQ(r.component_count, 0u);
    EXPECT_EQ(r.refinement_tolerance, 1e-13);
    EXPECT_FALSE(r.search_converged);

    const auto tube = SmoothTubeAnalyzer::analyze(PolylineSet{}, 1e-10, 1e-10);
    EXPECT_FALSE(tube.converged);
    EXPECT_EQ(tube.spline_length, 0.0);
    EXPECT_EQ(tube.ropelength_rad, 0.0);
    EXPECT_EQ(tube.ropelength_diam, 0.0);
    EXPECT_EQ(tube.length_result.interval_count, 0u);
    EXPECT_EQ(tube.reach_result.limiter, ReachLimiter::ERROR);
}

TEST(ContinuousReach, ShortCurveIsRefusedByTheSplineFit) {
    const PolylineSet curves = {circle(8, 1.0), circle(3, 1.0)};
    EXPECT_THROW(ContinuousReachSolver::compute(curves), std::invalid_argument);
    EXPECT_THROW(SmoothTubeAnalyzer::analyze(curves, 1e-10, 1e-10), std::invalid_argument);
}

// Two unit circles in parallel planes 3 apart: the inter-component pair is a
// minimum of the distance, and curvature (radius ~1) limits the reach.
TEST(ContinuousReach, CoaxialCirclesAreLimitedByCurvature) {
    const std::size_t n = 128;
    const ContinuousReachResult r = ContinuousReachSolver::compute(PolylineSet{circle(n, 1.0), circle(n, 1.0, 3.0)});
    EXPECT_EQ(r.component_count, 2u);
    EXPECT_EQ(r.curvature_intervals_examined, 2 * n);
    EXPECT_NEAR(r.inter_component_distance, 3.0, 1e-12);
    EXPECT_EQ(r.inter_component_radius, r.inter_component_distance * 0.5);
    EXPECT_EQ(r.inter_witness.component_a, 0u);
    EXPECT_EQ(r.inter_witness.component_b, 1u);
    EXPECT_TRUE(r.inter_witness.local_min);
    EXPECT_EQ(r.inter_witness.distance, r.inter_component_distance);
    // Each circle's smallest self pair is a diameter.
    EXPECT_NEAR(r.self_dcsd, 2.0, 1e-6);
    EXPECT_EQ(r.self_witness.component_a, r.self_witness.component_b);
    EXPECT_EQ(r.limiter, ReachLimiter::CURVATURE);
    EXPECT_EQ(r.reach, r.curvature_radius);
    // 1 - pi^2 / (3 n^2) to leading order.
    EXPECT_NEAR(r.curvature_radius, 1.0 - kPi * kPi / (3.0 * n * n), 1e-6);
    EXPECT_TRUE(r.search_converged);
    EXPECT_LT(r.orth_residual, 5e-9);
    EXPECT_GE(r.orth_residual, std::max(r.self_witness.orth_residual, r.inter_witness.orth_residual));
    EXPECT_EQ(r.dcsd_refined_count + r.dcsd_rejected_count, r.dcsd_seed_count);
}

// Close circles side by side in one plane: the gap between them limits.
TEST(ContinuousReach, NearbyRingsAreLimitedByTheirGap) {
    const ContinuousReachResult r =
        ContinuousReachSolver::compute(PolylineSet{circle(200, 1.0), shifted(circle(200, 1.0), 2.5, 0.0, 0.0)});
    EXPECT_NEAR(r.inter_component_distance, 0.5, 1e-9);
    EXPECT_EQ(r.limiter, ReachLimiter::INTER_COMPONENT);
    EXPECT_EQ(r.reach, r.inter_component_radius);
    EXPECT_NEAR(r.inter_witness.point_a[0], 1.0, 1e-9);
    EXPECT_NEAR(r.inter_witness.point_b[0], 1.5, 1e-9);
}

// The same rings scaled far beyond the fixed constants' range are measured in
// units of their longest edge: every length, the witnesses' parameters and
// points with them, is the unit rings' times the power of two, to the bit.
TEST(ContinuousReach, RingsScaledByPowersOfTwoGiveScaledLengthsAndWitnesses) {
    const PolylineSet rings{circle(200, 1.0), shifted(circle(200, 1.0), 2.5, 0.0, 0.0)};
    const ContinuousReachResult unit = ContinuousReachSolver::compute(rings);
    for (const int k : {-900, -500, 60, 500, 900}) {
        PolylineSet scaled = rings;
        for (Polyline& ring : scaled) {
            for (auto& p : ring) {
                p = {std::ldexp(p[0], k), std::ldexp(p[1], k), std::ldexp(p[2], k)};
            }
        }
        const ContinuousReachResult r = ContinuousReachSolver::compute(scaled);
        EXPECT_EQ(r.curvature_radius, std::ldexp(unit.curvature_radius, k)) << k;
        EXPECT_EQ(r.self_dcsd, std::ldexp(unit.self_dcsd, k)) << k;
        EXPECT_EQ(r.inter_component_distance, std::ldexp(unit.inter_component_distance, k)) << k;
        EXPECT_EQ(r.reach, std::ldexp(unit.reach, k)) << k;
        EXPECT_EQ(r.search_resolution, std::ldexp(unit.search_resolution, k)) << k;
        EXPECT_EQ(r.limiter, unit.limiter) << k;
        EXPECT_EQ(r.search_converged, unit.search_converged) << k;
        for (const auto& [w, w_unit] : {std::pair{r.self_witness, unit.self_witness},
                                        std::pair{r.inter_witness, unit.inter_witness}}) {
            EXPECT_EQ(w.s_a, std::ldexp(w_unit.s_a, k)) << k;
            EXPECT_EQ(w.s_b, std::ldexp(w_unit.s_b, k)) << k;
            EXPECT_EQ(w.distance, std::ldexp(w_unit.distance, k)) << k;
            EXPECT_EQ(w.point_a[0], std::ldexp(w_unit.point_a[0], k)) << k;
            EXPECT_EQ(w.point_b[1], std::ldexp(w_unit.point_b[1], k)) << k;
            EXPECT_EQ(w.hess_det, w_unit.hess_det) << k;
        }
    }
}

// Unit circles in perpendicular planes through (1, 0, 0), a vertex of both:
// the splines interpolate it, so the rings touch at distance 0 exactly. A
// reach of 0 holds no tube, so the search does not count as converged though
// every other check passes.
TEST(ContinuousReach, TouchingRingsHaveReachZeroAndNoConvergedSearch) {
    const std::size_t n = 24;
    Polyline a(n);
    Polyline b(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(n);
        a[i] = {std::cos(t), std::sin(t), 0.0};
        b[i] = {2.0 - std::cos(t), 0.0, std::sin(t)};
    }
    a[0] = {1.0, 0.0, 0.0};
    b[0] = {1.0, 0.0, 0.0};
    const ContinuousReachResult r = ContinuousReachSolver::compute(PolylineSet{a, b});
    EXPECT_EQ(r.inter_component_distance, 0.0);
    EXPECT_EQ(r.reach, 0.0);
    EXPECT_EQ(r.limiter, ReachLimiter::INTER_COMPONENT);
    EXPECT_LT(r.orth_residual, 5e-9);
    EXPECT_FALSE(r.search_converged);
}

TEST(ContinuousReach, TorusKnotIsLimitedByItsCoreChord) {
    const ContinuousReachResult r = ContinuousReachSolver::compute(PolylineSet{torus_knot(400)});
    EXPECT_NEAR(r.self_dcsd, 2.0, 2e-6);
    EXPECT_EQ(r.limiter, ReachLimiter::SELF_DCSD);
    EXPECT_EQ(r.reach, r.self_radius);
    EXPECT_EQ(r.inter_component_distance, kInf);
    EXPECT_EQ(r.inter_component_radius, kInf);
    EXPECT_TRUE(r.search_converged);
    // The chord joins two strands at one longitude, through the core circle
    // of radius 4 (both ends at distance 1 from it).
    const auto& w = r.self_witness;
    const double mid_x = 0.5 * (w.point_a[0] + w.point_b[0]);
    const double mid_y = 0.5 * (w.point_a[1] + w.point_b[1]);
    EXPECT_NEAR(std::hypot(mid_x, mid_y), 4.0, 1e-5);
}

TEST(ContinuousReach, CollinearPointsHaveNoFiniteRadius) {
    Polyline line;
    for (const double t : {0.0, 1.0, 2.5, 4.0, 3.0, 1.5}) {
        line.push_back({t, 2.0 * t, 4.0 * t});
    }
    const auto tube = SmoothTubeAnalyzer::analyze(PolylineSet{line}, 1e-10, 1e-10);
    const auto& r = tube.reach_result;
    EXPECT_EQ(r.curvature_radius, kInf);
    EXPECT_EQ(r.self_dcsd, kInf);
    EXPECT_EQ(r.reach, kInf);
    EXPECT_EQ(r.limiter, ReachLimiter::CURVATURE);
    EXPECT_EQ(r.dcsd_seed_count, 0u);
    EXPECT_FALSE(r.search_converged);
    EXPECT_TRUE(std::isnan(tube.ropelength_rad));
    EXPECT_TRUE(std::isnan(tube.ropelength_diam));
    EXPECT_FALSE(tube.converged);
    EXPECT_GT(tube.spline_length, 0.0);
}

// Two straight "curves" (collinear points run back and forth) on skew lines one
// apart: no curvature and no self pair, only the pair between them, which
// alone makes the search a converged one.
TEST(ContinuousReach, SkewLinesAreLimitedByTheirPairAlone) {
    Polyline along_x;
    Polyline along_y;
    for (const double t : {-2.0, -1.0, 0.5, 2.0, 1.0, -0.5}) {
        along_x.push_back({t, 0.0, 0.0});
        along_y.push_back({0.0, t, 1.0});
    }
    const ContinuousReachResult r = ContinuousReachSolver::compute(PolylineSet{along_x, along_y});
    EXPECT_EQ(r.curvature_radius, kInf);
    EXPECT_EQ(r.self_dcsd, kInf);
    EXPECT_NEAR(r.inter_component_distance, 1.0, 1e-12);
    EXPECT_EQ(r.limiter, ReachLimiter::INTER_COMPONENT);
    EXPECT_TRUE(r.search_converged);
}

// Radius of curvature and half the diameter of a sampled circle differ by
// ~pi^2 R / (3 N^2): above the tie band 1e-5 R at N = 512 and N = 540 (1.13e-5),
// inside it at N = 1024.
TEST(ContinuousReach, FineCircleTiesCurvatureAndDiameter) {
    const struct {
        std::size_t n;
        ReachLimiter limiter;
    } cases[] = {{512, ReachLimiter::CURVATURE}, {540, ReachLimiter::CURVATURE}, {1024, ReachLimiter::TIE}};
    for (const auto& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n));
        const ContinuousReachResult r = ContinuousReachSolver::compute(PolylineSet{circle(c.n, 1.0)});
        EXPECT_EQ(r.limiter, c.limiter);
        EXPECT_EQ(r.reach, std::min(r.curvature_radius, r.self_radius));
        EXPECT_TRUE(r.search_converged);
    }
}

double curvature_of(const PeriodicCubicSpline3D& spline, double t) {
    const auto p = spline.eval(t);
    const double speed = zuv::v_norm(p.first_derivative);
    return zuv::v_norm(zuv::v_cross(p.first_derivative, p.second_derivative)) / (speed * speed * speed);
}

// Largest curvature by brute force: 4000 even samples of each knot interval,
// then 4000 more within one sample spacing of the best, so the last spacing
// is 2.5e-7 of the interval.
double sampled_max_curvature(const PeriodicCubicSpline3D& spline) {
    constexpr int samples = 4000;
    double best = 0.0;
    for (std::size_t k = 0; k < spline.count; ++k) {
        const double a = spline.knots[k];
        const double b = spline.knots[k + 1];
        double centre = a;
        double local = -1.0;
        for (int pass = 0; pass < 2; ++pass) {
            const double spacing = (b - a) / samples;
            const double lo = pass == 0 ? a : std::max(a, centre - spacing);
            const double hi = pass == 0 ? b : std::min(b, centre + spacing);
            for (int m = 0; m <= samples; ++m) {
                const double t = lo + (hi - lo) * m / samples;
                const double kappa = curvature_of(spline, t);
                if (kappa > local) {
                    local = kappa;
                    centre = t;
                }
            }
        }
        best = std::max(best, local);
    }
    return best;
}

// Few, uneven points make the curvature of a knot interval peak inside it or
// at either end; the search must find the largest. (Its seven samples per
// interval bracket a peak only when the peak is wider than a sixth of the
// interval, so the curves stay gentle: jittered ellipses, not random clouds.)
TEST(ContinuousReach, MaxCurvatureMatchesDenseSampling) {
    std::vector<Polyline> curves = {
        {{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {1.0, 1.0, 0.0}, {0.0, 1.0, 0.0}},
        {{0.0, 0.0, 0.0}, {4.0, 0.0, 0.0}, {4.2, 0.3, 0.0}, {4.0, 0.6, 0.1}, {0.0, 0.6, 0.0}},
        // Two peaks in one knot interval, the higher away from its middle: a
        // golden search over the whole interval climbs the lower one (about
        // 25, 2.6 and 34 against 45, 112 and 64), so only the samples'
        // bracket finds the top.
        {{2.42, -0.55, -0.38}, {0.77, 0.80, 0.01}, {-0.79, 0.47, -0.41}, {-2.47, -0.01, 0.24},
         {-1.29, -0.28, -0.44}, {1.01, -0.70, 0.53}},
        {{2.55, 0.34, -0.47}, {1.52, 0.33, 0.47}, {-0.45, 0.94, -0.03}, {-2.18, 0.97, 0.34},
         {-1.24, -0.88, 0.08}, {-0.38, -0.67, -0.23}, {0.88, -0.27, 0.48}},
        {{2.48, -0.58, -0.48}, {0.89, 0.41, -0.04}, {-1.26, 0.81, 0.23}, {-2.05, -1.06, 0.44}, {0.10, -0.50, 0.15}},
        ellipse(7, 3.0, 0.5),
        torus_knot(11),
    };
    std::uint64_t state = 12345;
    const auto jitter = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) * 0x1p-53 * 2.0 - 1.0) * 0.3;
    };
    for (int c = 0; c < 12; ++c) {
        Polyline curve = ellipse(5 + c % 4, 2.0, 1.0);
        for (auto& p : curve) {
            p = {p[0] + jitter(), p[1] + jitter(), p[2] + jitter()};
        }
        curves.push_back(curve);
    }
    for (std::size_t c = 0; c < curves.size(); ++c) {
        SCOPED_TRACE("curve " + std::to_string(c));
        const PeriodicCubicSpline3D spline(curves[c]);
        const double want = sampled_max_curvature(spline);
        // A peak at a knot is approached, not met: the golden search ends
        // within 0.618^42 of a sixth of the interval, a first-order error of
        // a few 1e-10 there. The dense samples meet such a peak exactly.
        EXPECT_NEAR(ContinuousReachSolver::max_curvature(spline), want, 1e-8 * want);
    }
}

TEST(SmoothTubeAnalyzer, RopelengthIsLengthOverReach) {
    const PolylineSet curves = {ellipse(300, 2.0, 1.0), shifted(circle(100, 0.5), 0.0, 0.0, 4.0)};
    const auto tube = SmoothTubeAnalyzer::analyze(curves, 1e-12, 1e-12);
    double length = 0.0;
    for (const auto& curve : curves) {
        length += PeriodicCubicSpline3D(curve).integrated_arclength(1e-12, 1e-12).length;
    }
    EXPECT_EQ(tube.spline_length, length);
    EXPECT_EQ(tube.length_result.length, length);
    EXPECT_EQ(tube.ropelength_rad, tube.spline_length / tube.reach);
    EXPECT_EQ(tube.ropelength_diam, tube.ropelength_rad * 0.5);
    // The ellipse's smallest radius of curvature is b^2 / a = 0.5, the small
    // circle's 0.5 too; the splines' curvature errs by O(h^2), ~2e-4 here.
    EXPECT_NEAR(tube.curvature_radius, 0.5, 1e-3);
    EXPECT_EQ(tube.reach, tube.reach_result.reach);
    EXPECT_EQ(tube.orthogonality_residual, tube.reach_result.orth_residual);
    EXPECT_TRUE(tube.length_result.converged);
    EXPECT_EQ(tube.converged, tube.reach_result.search_converged);
}

TEST(SmoothTubeAnalyzer, PollingLeavesTheBitsAndCanStop) {
    const PolylineSet curves = {torus_knot(2000), circle(500, 1.0, 5.0)};
    std::size_t polls = 0;
    const auto polled = SmoothTubeAnalyzer::analyze(curves, 1e-10, 1e-10, [&] { ++polls; });
    const auto plain = SmoothTubeAnalyzer::analyze(curves, 1e-10, 1e-10);
    EXPECT_GE(polls, 3u);  // at least once before each of the three pair searches
    EXPECT_EQ(polled.reach, plain.reach);
    EXPECT_EQ(polled.spline_length, plain.spline_length);
    EXPECT_EQ(polled.reach_result.dcsd_seed_count, plain.reach_result.dcsd_seed_count);
    EXPECT_THROW(SmoothTubeAnalyzer::analyze(curves, 1e-10, 1e-10, [] { throw std::runtime_error("stop"); }),
                 std::runtime_error);
}

}  // namespace
