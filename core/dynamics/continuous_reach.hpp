// Reach of smooth closed tubes: the largest radius of a tube around a set of
// closed curves (each a periodic cubic spline) without self-contact, limited
// by the smallest radius of curvature, half the smallest self double-critical
// distance and half the smallest distance between different curves; and the
// smooth tube's length and ropelength.
#pragma once

#include <cstddef>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/dynamics/periodic_cubic_spline.hpp"

namespace zuv::geometry {

// Which radius sets the reach. ERROR marks a result in which no curve was
// examined.
enum class ReachLimiter : int { CURVATURE = 0, SELF_DCSD = 1, INTER_COMPONENT = 2, TIE = 3, ERROR = 4 };

// The enumerator's name; "ERROR" for a value outside the enumeration.
const char* reach_limiter_name(ReachLimiter limiter);

// The pair of points attaining a distance minimum, and its refinement
// diagnostics (see RefineResult).
struct PairWitness {
    std::size_t component_a = 0;
    std::size_t component_b = 0;  // equal to component_a for a self pair
    double s_a = 0.0;
    double s_b = 0.0;
    Vec3 point_a{0.0, 0.0, 0.0};
    Vec3 point_b{0.0, 0.0, 0.0};
    double distance = 0.0;
    double orth_residual = 0.0;
    bool local_min = false;
    double hess_aa = 0.0;
    double hess_bb = 0.0;
    double hess_ab = 0.0;
    double hess_det = 0.0;
    bool used_dls = false;
};

struct ContinuousReachResult {
    double curvature_radius = 0.0;
    double self_dcsd = 0.0;                 // +infinity when no self pair was found
    double self_radius = 0.0;               // self_dcsd / 2
    double inter_component_distance = 0.0;  // +infinity when no pair between curves was found
    double inter_component_radius = 0.0;    // inter_component_distance / 2
    double reach = 0.0;
    ReachLimiter limiter = ReachLimiter::ERROR;
    PairWitness self_witness;
    PairWitness inter_witness;
    double orth_residual = 0.0;  // largest residual of all pairs found
    std::size_t component_count = 0;
    std::size_t curvature_intervals_examined = 0;
    std::size_t dcsd_seed_count = 0;
    std::size_t dcsd_refined_count = 0;
    std::size_t dcsd_rejected_count = 0;
    double search_resolution = 0.0;  // largest grid spacing of the pair searches
    double refinement_tolerance = 1e-13;
    bool search_converged = false;
};

struct SmoothTubeResult {
    double spline_length = 0.0;
    double spline_length_error = 0.0;
    double curvature_radius = 0.0;
    double self_dcsd = 0.0;
    double self_radius = 0.0;
    double inter_component_radius = 0.0;
    double reach = 0.0;
    double ropelength_rad = 0.0;   // spline_length / reach
    double ropelength_diam = 0.0;  // half of ropelength_rad
    double orthogonality_residual = 0.0;
    bool converged = false;
    ContinuousReachResult reach_result;
    ArclengthResult length_result;  // summed over the curves, converged if all did
};

// State-free: static members only. `poll` is called between units of work
// (curvature intervals, pair searches, length pieces); it never changes a
// result.
class ContinuousReachSolver {
public:
    ContinuousReachSolver() = delete;

    static ContinuousReachResult compute(const std::vector<PeriodicCubicSpline3D>& splines,
                                         const InterruptPoll& poll = {});
    // Fits one spline per curve first, so it throws the spline's errors, and
    // std::invalid_argument for a NaN or infinite coordinate.
    static ContinuousReachResult compute(const PolylineSet& curves, const InterruptPoll& poll = {});

    // Largest curvature |p' x p''| / |p'|^3 of the spline: per interval, the
    // best of seven samples brackets a 42-step golden-section search.
    static double max_curvature(const PeriodicCubicSpline3D& spline, const InterruptPoll& poll = {});
};

class SmoothTubeAnalyzer {
public:
    SmoothTubeAnalyzer() = delete;

    static SmoothTubeResult analyze(const std::vector<PeriodicCubicSpline3D>& splines, double length_abs_tol,
                                    double length_rel_tol, const InterruptPoll& poll = {});
    // Throws std::invalid_argument for a NaN or infinite tolerance or
    // coordinate, and the spline's errors.
    static SmoothTubeResult analyze(const PolylineSet& curves, double length_abs_tol, double length_rel_tol,
                                    const InterruptPoll& poll = {});
};

}  // namespace zuv::geometry
