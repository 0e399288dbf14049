// Tightening a closed polygonal tube towards minimal ropelength while holding
// its thickness: each step moves the vertices against the part of the length
// gradient that no non-negative combination of the contact gradients
// balances, tries the move with a backtracking line search, and repairs lost
// thickness with a damped Newton step on the contacts or a uniform rescale.
//
// All lengths in the options are absolute (in the unit of the points), so a
// curve is best scaled to the tube diameter it should end with before it is
// tightened. Every operation that takes options throws std::invalid_argument
// naming a float option that is NaN, or infinite where the options' rules
// give it no meaning (see check_options).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "core/common/interrupt.hpp"
#include "core/common/vec3.hpp"
#include "core/tube/contact_stress_map.hpp"
#include "core/tube/resolved_tube_geometry.hpp"

namespace zuv {

struct TighteningOptions {
    std::size_t max_steps = 100;
    std::size_t line_search_trials = 24;
    std::size_t nnls_max_iterations = 2000;
    int skip_neighbors = 2;
    double contact_tol = 0.001;
    double equilateral_tol = 0.001;
    double target_kkt_residual = 0.0001;  // relative projected gradient that counts as converged
    double nnls_tolerance = 1e-10;
    double max_step_size = 0.01;  // first trial step, the largest vertex move when normalised
    double min_step_size = 1e-8;
    double line_search_shrink = 0.5;  // clamped to [0.05, 0.95]
    double thickness_floor_fraction = 0.999;
    double ropelength_increase_tolerance = 1e-10;  // fraction of max(ropelength, 1)
    double newton_correction_damping = 1.0;        // clamped to [0, 1]
    double newton_ridge = 1e-10;
    bool use_sparse_solver = true;
    bool use_active_set_solver = true;
    bool use_analytic_kink_gradient = true;
    bool normalize_direction = true;
    bool preserve_initial_thickness = true;
    std::string correction_strategy = "newton";  // "none", "scale", or the Newton correction
};

// One line search.
struct TighteningStepRecord {
    std::size_t step = 0;
    double ropelength_before = 0.0;  // in radii
    double ropelength_after = 0.0;
    double thickness_before = 0.0;
    double thickness_after = 0.0;
    double length_before = 0.0;
    double length_after = 0.0;
    double kkt_residual_before = 0.0;
    double projected_gradient_norm = 0.0;  // before normalisation
    double alpha = 0.0;                    // accepted trial step, or where the search gave up
    std::size_t strut_count = 0;
    std::size_t kink_count = 0;
    std::size_t rigidity_columns = 0;
    bool accepted = false;
    bool thickness_corrected = false;
    std::string correction_strategy;
    std::string solver_algorithm;
};

struct TighteningResult {
    Polyline points;
    ResolvedTubeMetrics metrics;
    std::vector<TighteningStepRecord> steps;
    bool converged = false;  // only when the run ended with "target_kkt_residual"
    // "max_steps_zero", "nonpositive_initial_thickness", "target_kkt_residual",
    // "zero_projected_gradient", "line_search_failed", "skip_window_contact"
    // (edges within the index skip but far apart along the curve came too
    // close: at the start, or in a step no trial could make) or "max_steps".
    std::string reason;
};

class ResolvedTubeTightener {
public:
    ResolvedTubeTightener() = delete;

    // Scaled about the centroid up to `target_thickness` (times 1 + 1e-12);
    // unchanged when the target is not positive and finite, or the tube is
    // already that thick or has no usable thickness. `poll` is handed to the
    // analysis.
    static Polyline rescale_to_thickness(const Polyline& points, double target_thickness, int skip_neighbors,
                                         double contact_tol, double equilateral_tol, const InterruptPoll& poll = {});
    // Restores `target_thickness` with the options' correction strategy;
    // `poll` is handed to every analysis.
    static Polyline correct_thickness(const Polyline& points, double target_thickness,
                                      const TighteningOptions& options, const InterruptPoll& poll = {});
    // The part of the length gradient no non-negative combination of the
    // contact gradients balances, negated: A lambda - g. `tube` is the
    // caller's analysis of `points`; `diagnostics`, when given, is reset and
    // filled with the fit. `poll` is handed to the solver. Throws
    // std::invalid_argument ("options: more than 8192 struts and kinks lie
    // within contact_tol of the thickness.") when the contacts exceed the
    // solves' bound, and for a dense matrix of more than 2^27 entries; so do
    // the Newton corrections of `correct_thickness` and `tighten`.
    static std::vector<double> projected_gradient_flat(const Polyline& points, const ResolvedTubeMetrics& tube,
                                                       const TighteningOptions& options,
                                                       ContactStressDiagnostics* diagnostics = nullptr,
                                                       const InterruptPoll& poll = {});
    // Throws std::invalid_argument for fewer than 3 points. A trial whose
    // coordinates, thickness or length is not finite is never accepted.
    // `poll` is called between trials and inside the analyses and solves; it
    // stops the run by throwing.
    static TighteningResult tighten(const Polyline& initial_points, const TighteningOptions& options,
                                    const InterruptPoll& poll = {});
};

}  // namespace zuv
