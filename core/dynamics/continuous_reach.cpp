#include "core/dynamics/continuous_reach.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <stdexcept>
#include <vector>

#include "core/common/exact_frame.hpp"
#include "core/dynamics/double_critical_pairs.hpp"

namespace zuv::geometry {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kGoldenFraction = 0.6180339887498949;
constexpr int kGoldenSteps = 42;
constexpr int kSamplesPerInterval = 7;
// Curvature below this is a straight piece: its radius is +infinity.
constexpr double kMinCurvature = 1e-20;
constexpr double kMinSpeed = 1e-20;
// Two radii this close (relative to max(1, reach)) make the limiter a tie.
constexpr double kTieFraction = 1e-5;
constexpr double kConvergedResidual = 5e-9;
// Spline evaluations between two interrupt polls.
constexpr std::uint64_t kEvaluationsPerPoll = 200000;
// Curves whose longest edge (its largest coordinate difference) lies within
// 2^kPlainLowest ... 2^kPlainHighest are measured in their own unit, where the
// fixed constants above and in the pair searches hold. Beyond, they read the
// size of the curves instead of their shape (a trefoil of size 2^70 came out
// straight, one of 2^-42 without a self pair), so such curves are measured in
// units of that edge, an exact power of two, and their lengths scaled back.
constexpr int kPlainLowest = -30;
constexpr int kPlainHighest = 40;
// The least chord floor in the frame, in its unit (see chord_floor_in).
constexpr double kLeastFramedChord = 0x1p-96;

double curvature_at(const PeriodicCubicSpline3D& spline, double s) {
    const SplinePoint p = spline.eval(s);
    const double speed = v_norm(p.first_derivative);
    if (speed <= kMinSpeed) {
        return 0.0;
    }
    return v_norm(v_cross(p.first_derivative, p.second_derivative)) / (speed * speed * speed);
}

double max_curvature_gated(const PeriodicCubicSpline3D& spline, InterruptGate& gate) {
    double best = -1.0;
    for (std::size_t k = 0; k < spline.count; ++k) {
        gate.spend(kSamplesPerInterval + 2 + kGoldenSteps);
        const double a = spline.knots[k];
        const double b = spline.knots[k + 1];
        const double step = (b - a) / 6.0;
        // The samples only choose the bracket; starting below every curvature
        // makes sample 0 the fallback when all are NaN.
        double sample_best = -1.0;
        int m_best = 0;
        for (int m = 0; m < kSamplesPerInterval; ++m) {
            const double kappa = curvature_at(spline, m * step + a);
            if (kappa > sample_best) {
                sample_best = kappa;
                m_best = m;
            }
        }
        double lo = std::max(a, (m_best - 1) * step + a);
        double hi = std::min(b, (m_best + 1) * step + a);
        double x1 = hi - kGoldenFraction * (hi - lo);
        double x2 = lo + kGoldenFraction * (hi - lo);
        double k1 = curvature_at(spline, x1);
        double k2 = curvature_at(spline, x2);
        for (int it = 0; it < kGoldenSteps; ++it) {
            if (k1 > k2) {
                hi = x2;
                x2 = x1;
                k2 = k1;
                x1 = hi - kGoldenFraction * (hi - lo);
                k1 = curvature_at(spline, x1);
            } else {
                lo = x1;
                x1 = x2;
                k1 = k2;
                x2 = lo + kGoldenFraction * (hi - lo);
                k2 = curvature_at(spline, x2);
            }
        }
        const double interval_best = k1 > k2 ? k1 : k2;
        if (interval_best > best) {
            best = interval_best;
        }
    }
    return best;
}

PairWitness witness_of(const RefineResult& r, std::size_t component_a, std::size_t component_b) {
    return {component_a, component_b, r.s_a, r.s_b, r.point_a, r.point_b, r.distance,
            r.orth_residual, r.local_min, r.hess_aa, r.hess_bb, r.hess_ab, r.hess_det, r.used_dls};
}

// Runs one pair search and adds its counters to the result.
std::optional<RefineResult> search_pairs(const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b,
                                         bool same_curve, ContinuousReachResult& result) {
    RefineResult best;
    PairSearchStats stats;
    const bool found = continuous_pair_distance(a, b, same_curve, best, stats);
    result.dcsd_seed_count += stats.seed_count;
    result.dcsd_refined_count += stats.refined_count;
    result.dcsd_rejected_count += stats.rejected_count;
    result.search_resolution = std::max(stats.search_resolution, result.search_resolution);
    if (!found) {
        return std::nullopt;
    }
    return best;
}

std::vector<PeriodicCubicSpline3D> fit_splines(const PolylineSet& curves,
                                               double min_chord = PeriodicCubicSpline3D::kMinChord) {
    std::vector<PeriodicCubicSpline3D> splines;
    splines.reserve(curves.size());
    for (const Polyline& curve : curves) {
        splines.emplace_back(curve, min_chord);
    }
    return splines;
}

}  // namespace

const char* reach_limiter_name(ReachLimiter limiter) {
    switch (limiter) {
        case ReachLimiter::CURVATURE:
            return "CURVATURE";
        case ReachLimiter::SELF_DCSD:
            return "SELF_DCSD";
        case ReachLimiter::INTER_COMPONENT:
            return "INTER_COMPONENT";
        case ReachLimiter::TIE:
            return "TIE";
        case ReachLimiter::ERROR:
            break;
    }
    return "ERROR";
}

double ContinuousReachSolver::max_curvature(const PeriodicCubicSpline3D& spline, const InterruptPoll& poll) {
    InterruptGate gate(poll, kEvaluationsPerPoll);
    return max_curvature_gated(spline, gate);
}

ContinuousReachResult ContinuousReachSolver::compute(const std::vector<PeriodicCubicSpline3D>& splines,
                                                     const InterruptPoll& poll) {
    ContinuousReachResult result;
    result.component_count = splines.size();
    if (splines.empty()) {
        return result;
    }
    InterruptGate gate(poll, kEvaluationsPerPoll);

    result.curvature_radius = kInf;
    for (const PeriodicCubicSpline3D& spline : splines) {
        const double kappa = max_curvature_gated(spline, gate);
        result.curvature_intervals_examined += spline.count;
        const double radius = kappa > kMinCurvature ? 1.0 / kappa : kInf;
        result.curvature_radius = std::min(result.curvature_radius, radius);
    }

    // A self pair per component, then one pair per two components (i < j).
    // Ties keep the earlier pair, so the order of the loops is part of the
    // result.
    double largest_residual = 0.0;
    const auto keep_closer = [&](const PeriodicCubicSpline3D& a, const PeriodicCubicSpline3D& b, std::size_t ia,
                                 std::size_t ib, PairWitness& witness, bool& found) {
        gate.poll_now();
        const auto pair = search_pairs(a, b, ia == ib, result);
        if (!pair) {
            return;
        }
        largest_residual = std::max(largest_residual, pair->orth_residual);
        if (!found || pair->distance < witness.distance) {
            witness = witness_of(*pair, ia, ib);
            found = true;
        }
    };
    bool self_found = false;
    for (std::size_t c = 0; c < splines.size(); ++c) {
        keep_closer(splines[c], splines[c], c, c, result.self_witness, self_found);
    }
    bool inter_found = false;
    for (std::size_t i = 0; i < splines.size(); ++i) {
        for (std::size_t j = i + 1; j < splines.size(); ++j) {
            keep_closer(splines[i], splines[j], i, j, result.inter_witness, inter_found);
        }
    }

    result.self_dcsd = self_found ? result.self_witness.distance : kInf;
    result.self_radius = result.self_dcsd * 0.5;
    result.inter_component_distance = inter_found ? result.inter_witness.distance : kInf;
    result.inter_component_radius = result.inter_component_distance * 0.5;

    // Ascending by radius; equal radii keep this order (a stable sort).
    std::array<std::pair<ReachLimiter, double>, 3> candidates = {{
        {ReachLimiter::CURVATURE, result.curvature_radius},
        {ReachLimiter::SELF_DCSD, result.self_radius},
        {ReachLimiter::INTER_COMPONENT, result.inter_component_radius},
    }};
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& x, const auto& y) { return x.second < y.second; });
    result.reach = candidates[0].second;
    const double tie_band = std::max(1.0, std::fabs(result.reach)) * kTieFraction;
    const auto near_reach = std::count_if(candidates.begin(), candidates.end(), [&](const auto& c) {
        return std::isfinite(c.second) && std::fabs(c.second - result.reach) <= tie_band;
    });
    result.limiter = near_reach >= 2 ? ReachLimiter::TIE : candidates[0].first;

    result.orth_residual = largest_residual;
    const bool pair_found = (inter_found && splines.size() >= 2) || self_found;
    result.search_converged = result.curvature_intervals_examined > 0 && std::isfinite(result.reach) &&
                              result.reach > 0.0 && pair_found && result.orth_residual < kConvergedResidual;
    return result;
}

namespace {

// A spline through a NaN point is NaN along its two neighbouring pieces,
// whose pairs the searches then pass over: the reach of the rest came back
// with search_converged true.
void require_finite_curves(const PolylineSet& curves) {
    for (const Polyline& curve : curves) {
        if (!all_finite(curve)) {
            throw std::invalid_argument("curves must have finite coordinates.");
        }
    }
}

// The frame the curves are measured in (exact_frame.hpp). Curves lying more
// than 1024 times their width from the origin are moved onto one of their
// own coordinates: the spline's positions there carried the rounding of the
// far coordinates (2e-7 of the size of a trefoil moved 1e9 of it away), which
// no refinement could bring below its acceptance residual, so the pairs that
// set the reach were refused and the reach rose (0.6295 for 0.2245). The
// moved coordinates are exact, and so are their differences, on which the
// spline's knots and second derivatives stand: only the positions change, to
// those of the curves near the origin. Curves whose longest edge lies
// beyond 2^kPlainLowest ... 2^kPlainHighest are also measured in units of
// that edge; within, the unit stays 1, where the fixed constants hold.
ExactFrame measuring_frame(const PolylineSet& curves) {
    const std::vector<std::reference_wrapper<const Polyline>> refs(curves.begin(), curves.end());
    const ExactFrame edge = edge_frame_of(refs, true);
    const int unit = edge.exponent();
    return {edge.origin(), unit >= kPlainLowest && unit <= kPlainHighest ? 0 : unit};
}

// The spline's chord floor in the frame: the caller's 1e-12 carried into it,
// so a frame taken for the size of the curves leaves their splines those of
// the curves as given. Taken along unchanged, it had become 1e-12 of the
// longest edge and floored true chords: a trefoil of size 1 with one vertex
// at 2^45 lost its shape (L 2.442 x 2^45 unconverged for 2.746 x 2^45, the
// reach 1.0172 for 1.0090). Two bounds keep the floor where the frame's
// arithmetic holds it. Not above 1e-12 of the unit: curves measured in a unit
// below 2^kPlainLowest are small enough for the caller's floor to exceed all
// their chords (a trefoil's from size 2^-40). Not below kLeastFramedChord of
// it: a run of coincident points gives the cyclic solve pivots of 3 to 4
// times the floor, which its fixed bound 1e-30 reads as singular below about
// 2^-101 (the caller's floor alone threw for a repeated point at 2^100).
double chord_floor_in(const ExactFrame& frame) {
    return std::clamp(frame.to_frame(PeriodicCubicSpline3D::kMinChord, 1), kLeastFramedChord,
                      PeriodicCubicSpline3D::kMinChord);
}

PolylineSet curves_in_frame(const PolylineSet& curves, const ExactFrame& frame) {
    PolylineSet framed;
    framed.reserve(curves.size());
    for (const Polyline& curve : curves) {
        framed.push_back(frame.to_frame(curve));
    }
    return framed;
}

void witness_from_frame(PairWitness& witness, const ExactFrame& frame) {
    witness.s_a = frame.from_frame(witness.s_a, 1);
    witness.s_b = frame.from_frame(witness.s_b, 1);
    witness.point_a = frame.point_from_frame(witness.point_a);
    witness.point_b = frame.point_from_frame(witness.point_b);
    witness.distance = frame.from_frame(witness.distance, 1);
    // The Hessian of |a - b|^2 / 2 in the chord parameters, and the residual,
    // are ratios of lengths: they keep their values.
}

void reach_from_frame(ContinuousReachResult& r, const ExactFrame& frame) {
    for (double* length : {&r.curvature_radius, &r.self_dcsd, &r.self_radius, &r.inter_component_distance,
                           &r.inter_component_radius, &r.reach, &r.search_resolution}) {
        *length = frame.from_frame(*length, 1);
    }
    witness_from_frame(r.self_witness, frame);
    witness_from_frame(r.inter_witness, frame);
    // A reach found in the frame may fall below the double range at the
    // curves' own size.
    r.search_converged = r.search_converged && r.reach > 0.0;
}

}  // namespace

ContinuousReachResult ContinuousReachSolver::compute(const PolylineSet& curves, const InterruptPoll& poll) {
    require_finite_curves(curves);
    const ExactFrame frame = measuring_frame(curves);
    if (frame.is_identity()) {
        return compute(fit_splines(curves), poll);
    }
    ContinuousReachResult r = compute(fit_splines(curves_in_frame(curves, frame), chord_floor_in(frame)), poll);
    reach_from_frame(r, frame);
    return r;
}

SmoothTubeResult SmoothTubeAnalyzer::analyze(const std::vector<PeriodicCubicSpline3D>& splines,
                                             double length_abs_tol, double length_rel_tol,
                                             const InterruptPoll& poll) {
    SmoothTubeResult result;
    if (splines.empty()) {
        return result;
    }
    const ContinuousReachResult& reach = result.reach_result = ContinuousReachSolver::compute(splines, poll);
    result.curvature_radius = reach.curvature_radius;
    result.self_dcsd = reach.self_dcsd;
    result.self_radius = reach.self_radius;
    result.inter_component_radius = reach.inter_component_radius;
    result.reach = reach.reach;
    result.orthogonality_residual = reach.orth_residual;

    ArclengthResult& total = result.length_result;
    total.converged = true;
    for (const PeriodicCubicSpline3D& spline : splines) {
        const ArclengthResult one = spline.integrated_arclength(length_abs_tol, length_rel_tol, poll);
        total.length += one.length;
        total.error += one.error;
        total.interval_count += one.interval_count;
        total.converged = total.converged && one.converged;
    }
    result.spline_length = total.length;
    result.spline_length_error = total.error;

    if (std::isfinite(result.reach) && result.reach > 0.0 && std::isfinite(result.spline_length)) {
        const double quotient = result.spline_length / result.reach;
        result.ropelength_rad = quotient;
        result.ropelength_diam = quotient * 0.5;
        result.converged = total.converged && reach.search_converged;
    } else {
        result.ropelength_rad = std::numeric_limits<double>::quiet_NaN();
        result.ropelength_diam = std::numeric_limits<double>::quiet_NaN();
        result.converged = false;
    }
    return result;
}

SmoothTubeResult SmoothTubeAnalyzer::analyze(const PolylineSet& curves, double length_abs_tol,
                                             double length_rel_tol, const InterruptPoll& poll) {
    // An infinite tolerance accepts the first estimate, a NaN one passes
    // every test: either way the length came back converged.
    if (!std::isfinite(length_abs_tol)) {
        throw std::invalid_argument("length_abs_tol must be finite.");
    }
    if (!std::isfinite(length_rel_tol)) {
        throw std::invalid_argument("length_rel_tol must be finite.");
    }
    require_finite_curves(curves);
    // Measured in the reach's frame, the absolute length tolerance with the
    // curves (a positive one kept positive, which the quadrature would
    // otherwise read as its default).
    const ExactFrame frame = measuring_frame(curves);
    if (frame.is_identity()) {
        return analyze(fit_splines(curves), length_abs_tol, length_rel_tol, poll);
    }
    double local_abs_tol = frame.to_frame(length_abs_tol, 1);
    if (length_abs_tol > 0.0 && local_abs_tol == 0.0) {
        local_abs_tol = std::numeric_limits<double>::denorm_min();
    }
    SmoothTubeResult t = analyze(fit_splines(curves_in_frame(curves, frame), chord_floor_in(frame)), local_abs_tol,
                                 length_rel_tol, poll);
    reach_from_frame(t.reach_result, frame);
    const ContinuousReachResult& reach = t.reach_result;
    t.curvature_radius = reach.curvature_radius;
    t.self_dcsd = reach.self_dcsd;
    t.self_radius = reach.self_radius;
    t.inter_component_radius = reach.inter_component_radius;
    t.reach = reach.reach;
    for (double* length : {&t.spline_length, &t.spline_length_error, &t.length_result.length,
                           &t.length_result.error}) {
        *length = frame.from_frame(*length, 1);
    }
    // The ropelengths are ratios of lengths and keep their values; a reach
    // or length past the double range at the curves' own size converges not.
    t.converged = t.converged && t.reach > 0.0 && std::isfinite(t.reach) && std::isfinite(t.spline_length);
    return t;
}

}  // namespace zuv::geometry
