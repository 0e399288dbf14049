// Double-critical pairs of smooth closed curves: pairs of points whose chord
// is perpendicular to both curves, the stationary points of the distance
// between two splines (or between a spline and itself). The smallest such
// distance bounds a tube's reach.
#pragma once

#include <cstddef>
#include <vector>

#include "core/common/vec3.hpp"
#include "core/dynamics/periodic_cubic_spline.hpp"

namespace zuv::geometry {

// One refined pair. The Hessian is that of F = |a(s_a) - b(s_b)|^2 / 2 in
// (s_a, s_b).
struct RefineResult {
    double s_a = 0.0;  // wrapped into the first spline's period
    double s_b = 0.0;  // wrapped into the second spline's period
    double distance = 0.0;
    // Largest cosine between the chord and a tangent, each term divided by
    // its own tangent length.
    double orth_residual = 0.0;
    bool local_min = false;
    double hess_aa = 0.0;
    double hess_bb = 0.0;
    double hess_ab = 0.0;
    double hess_det = 0.0;
    Vec3 point_a{0.0, 0.0, 0.0};
    Vec3 point_b{0.0, 0.0, 0.0};
    bool used_dls = false;  // an accepted step came from a damped least-squares candidate
};

struct PairSearchStats {
    std::size_t seed_count = 0;     // seeds selected for refinement
    std::size_t refined_count = 0;  // refined pairs kept
    std::size_t rejected_count = 0; // refined pairs rejected (unconverged, inside the window, duplicates)
    double search_resolution = 0.0; // grid spacing on the first spline
    bool found = false;
};

// Refines the seed (s_a, s_b) by Newton and damped least-squares steps on
// the stationarity equations of F, at most 64 accepted steps. In a self
// search (`same_curve`, a and b the same spline) trial points whose
// parameters are closer than `exclusion_window` along the curve are skipped.
RefineResult refine_pair(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, bool same_curve,
                         double s_a, double s_b, double exclusion_window);

// Scores a grid of parameter pairs, refines the most promising seeds and
// keeps the distinct converged pairs. Returns true when a pair was kept;
// `best` is then the kept pair of smallest distance (left as it was
// otherwise). `stats` is always filled. Nothing persists between calls.
bool continuous_pair_distance(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, bool same_curve,
                              RefineResult& best, PairSearchStats& stats);

namespace detail {

// A grid pair kept as a refinement seed, with its three ranking keys.
struct PairSeed {
    double s_a = 0.0;
    double s_b = 0.0;
    double score = 0.0;       // (c_a^2 + c_b^2 + 0.02) |r|
    double cosine_sum = 0.0;  // |c_a| + |c_b|
    double distance = 0.0;    // |r|
};

// round(10 sqrt(max(n_a, n_b))) clamped to [64, 192].
std::size_t pair_grid_size(std::size_t n_a, std::size_t n_b);

// The parameter distance below which a self search ignores pairs:
// max(0.015 L, 4 L / n); 0 for two different curves.
double exclusion_window(const PeriodicCubicSpline3D& a, bool same_curve);

// The w x w grid pairs (j > i in a self search) outside the window whose
// chord makes a cosine of at most 0.92 with both tangents, in grid order.
std::vector<PairSeed> grid_seeds(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, bool same_curve,
                                 std::size_t w, double window);

}  // namespace detail

}  // namespace zuv::geometry
