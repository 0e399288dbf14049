// Analysis is the hot loop of tightening: every trial analyses its candidate
// and a corrected trial several more polygons. `analyze` is a pure function,
// so an analysis already made of the same polygon with the same arguments is
// reused instead of repeated (the polygon a Newton pass starts from is the one
// just analysed, and so is the one a correction returns); results are the
// ones the repeated analyses would give, bit for bit.
#include "core/tube/resolved_tube_tightener.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "core/tube/dense_solve.hpp"
#include "core/tube/nonnegative_least_squares.hpp"
#include "core/tube/rigidity_matrix.hpp"
#include "core/tube/tube_detail.hpp"

namespace zuv {

using tube::detail::eps_d;

namespace {

struct AnalysedPolygon {
    Polyline points;
    ResolvedTubeMetrics metrics;
};

bool positive_finite(double x) { return x > 0.0 && std::isfinite(x); }

bool finite_points(const Polyline& points) {
    return std::all_of(points.begin(), points.end(), [](const Vec3& p) {
        return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
    });
}

// The float options, refused where a run cannot honestly read them. A NaN
// passes every comparison the options meet and slips through the clamps; it
// and the infinities of the step sizes became NaN or infinite trial
// coordinates, which the analysis then refused as "points must have finite
// coordinates." of points that were fine. An infinity keeps its meaning only
// where the options' own rules map it to a finite value: the clamps of
// line_search_shrink and newton_correction_damping, and "negative counts as
// 0" (or as the default tolerance) for -inf. contact_tol and equilateral_tol
// are the analysis's to check.
enum class Infinities { refused, negative_allowed, allowed };

constexpr double infinity = std::numeric_limits<double>::infinity();

void check_option(double value, Infinities infinities, const char* refusal) {
    const bool allowed = std::isfinite(value) ||
                         (infinities == Infinities::allowed && !std::isnan(value)) ||
                         (infinities == Infinities::negative_allowed && value == -infinity);
    if (!allowed) {
        throw std::invalid_argument(refusal);
    }
}

void check_options(const TighteningOptions& options) {
    check_option(options.target_kkt_residual, Infinities::refused, "target_kkt_residual must be finite.");
    check_option(options.nnls_tolerance, Infinities::negative_allowed, "nnls_tolerance must not be NaN or +inf.");
    check_option(options.max_step_size, Infinities::refused, "max_step_size must be finite.");
    check_option(options.min_step_size, Infinities::refused, "min_step_size must be finite.");
    check_option(options.line_search_shrink, Infinities::allowed, "line_search_shrink must not be NaN.");
    check_option(options.thickness_floor_fraction, Infinities::negative_allowed,
                 "thickness_floor_fraction must not be NaN or +inf.");
    check_option(options.ropelength_increase_tolerance, Infinities::negative_allowed,
                 "ropelength_increase_tolerance must not be NaN or +inf.");
    check_option(options.newton_correction_damping, Infinities::allowed, "newton_correction_damping must not be NaN.");
    check_option(options.newton_ridge, Infinities::negative_allowed, "newton_ridge must not be NaN or +inf.");
}

// A target the rescale and the correction cannot mean: a NaN fails every
// comparison, and the tube can grow to no infinite thickness, so both
// returned the polygon unchanged as if it were thick enough. A target <= 0
// (-inf too) asks for nothing and keeps that meaning.
void check_target_thickness(double target_thickness) {
    if (std::isnan(target_thickness) || target_thickness == infinity) {
        throw std::invalid_argument("target_thickness must not be NaN or +inf.");
    }
}

static_assert(tube::detail::max_contact_columns == 8192 && tube::detail::max_dense_entries == 134217728,
              "the refusal texts name the bounds");

// A huge contact_tol makes nearly every edge pair a strut, and the contact
// solves hold a Gram matrix of (struts + kinks)^2 doubles (the dense form
// also contacts x 3N): refused before any matrix is built.
void require_solvable_contacts(const Polyline& points, const ResolvedTubeMetrics& tube, bool dense) {
    const std::size_t contacts = tube.struts.size() + tube.kinks.size();
    if (contacts > tube::detail::max_contact_columns) {
        throw std::invalid_argument("options: more than 8192 struts and kinks lie within contact_tol of the "
                                    "thickness.");
    }
    if (dense && contacts * 3 * points.size() > tube::detail::max_dense_entries) {
        throw std::invalid_argument("options: the dense contact matrix would have more than 134217728 entries; "
                                    "use_sparse_solver avoids it.");
    }
}

ResolvedTubeMetrics analyse(const Polyline& points, const TighteningOptions& options, const InterruptPoll& poll) {
    return ResolvedTubeGeometry::analyze(points, options.skip_neighbors, options.contact_tol, options.equilateral_tol,
                                         poll);
}

// Step 4 of the rescale, given the analysis of `points`; nothing when the
// polygon stays as it is.
std::optional<Polyline> rescaled(const Polyline& points, const ResolvedTubeMetrics& metrics, double target_thickness) {
    const double thickness = metrics.thickness_rad;
    if (!positive_finite(thickness) || thickness >= target_thickness) {
        return std::nullopt;
    }
    // Slightly past the target, so the rounding of the scaled analysis does
    // not leave the tube a hair too thin.
    const Vec3 c = tube::detail::centroid_of(points);
    const double f = (target_thickness / thickness) * 1.000000000001;
    Polyline out;
    out.reserve(points.size());
    for (const Vec3& p : points) {
        out.push_back(v_add(c, v_mul(v_sub(p, c), f)));
    }
    return out;
}

AnalysedPolygon rescaled_and_analysed(AnalysedPolygon polygon, double target_thickness,
                                      const TighteningOptions& options, const InterruptPoll& poll) {
    if (std::optional<Polyline> scaled = rescaled(polygon.points, polygon.metrics, target_thickness)) {
        polygon.metrics = analyse(*scaled, options, poll);
        polygon.points = std::move(*scaled);
    }
    return polygon;
}

// One damped Newton step on the violated contacts of Q: s = A y with
// (A^T A + ridge) y = target - value over the contacts below the target.
// Nothing when the pass has to stop. The Gram system has a row per contact,
// up to 8192: its products and its solve poll.
std::optional<Polyline> newton_pass(const Polyline& q, const ResolvedTubeMetrics& metrics, double target_thickness,
                                    const TighteningOptions& options, const InterruptPoll& poll) {
    require_solvable_contacts(q, metrics, false);
    const SparseRigidityMatrix a =
        build_sparse_rigidity_matrix(q, metrics, true, true, 1e-6, options.use_analytic_kink_gradient);
    if (a.columns.empty()) {
        return std::nullopt;
    }
    std::vector<double> violation(a.columns.size(), 0.0);
    bool violated = false;
    for (std::size_t j = 0; j < a.columns.size(); ++j) {
        const double value = tube::detail::sparse_constraint_value(metrics, a.columns[j]);
        if (std::isfinite(value) && value < target_thickness) {
            violation[j] = target_thickness - value;
            violated = true;
        }
    }
    if (!violated) {
        return std::nullopt;
    }
    // The Gram matrix is formed in the rows of the system that solves it: formed apart and copied in, the
    // largest system (8192 contacts) held twice half a gigabyte.
    const std::size_t m = a.columns.size();
    InterruptGate gate(poll);
    tube::detail::DenseSystem system;
    system.reset(m, &gate);
    for (std::size_t i = 0; i < m; ++i) {
        gate.spend(m);
        std::fill(system.row(i), system.row(i) + m, 0.0);
        system.rhs(i) = violation[i];
    }
    std::vector<double> unused_rhs;
    tube::detail::sparse_gram_into(a, unused_rhs, std::vector<double>(a.row_count, 0.0), &gate, system.rows());
    std::vector<double> y;
    if (!system.solve(y, std::max(options.newton_ridge, 0.0), poll ? &gate : nullptr)) {
        return std::nullopt;
    }
    const std::vector<double> s = tube::detail::matvec_sparse_columns(a, y);
    if (!positive_finite(tube::detail::max_vertex_step_norm(s))) {
        return std::nullopt;
    }
    return tube::detail::apply_flat_step(q, s, tube::detail::clamp(options.newton_correction_damping, 0.0, 1.0));
}

// `correct_thickness` from step 3 on, given the analysis of the polygon and
// returning the analysis of its result.
AnalysedPolygon corrected(AnalysedPolygon polygon, double target_thickness, const TighteningOptions& options,
                          const InterruptPoll& poll) {
    if (!positive_finite(target_thickness) || options.correction_strategy == "none" ||
        polygon.metrics.thickness_rad >= target_thickness) {
        return polygon;
    }
    if (options.correction_strategy == "scale") {
        return rescaled_and_analysed(std::move(polygon), target_thickness, options, poll);
    }
    bool analysed = true;  // polygon.metrics describes polygon.points
    for (int pass = 0; pass < 3; ++pass) {
        if (!analysed) {
            polygon.metrics = analyse(polygon.points, options, poll);
            analysed = true;
        }
        if (polygon.metrics.thickness_rad >= target_thickness) {
            return polygon;
        }
        std::optional<Polyline> stepped =
            newton_pass(polygon.points, polygon.metrics, target_thickness, options, poll);
        if (!stepped) {
            break;
        }
        polygon.points = std::move(*stepped);
        analysed = false;
    }
    if (!analysed) {
        polygon.metrics = analyse(polygon.points, options, poll);
    }
    if (target_thickness > polygon.metrics.thickness_rad) {
        return rescaled_and_analysed(std::move(polygon), target_thickness, options, poll);
    }
    return polygon;
}

template <typename MatrixForm>
std::vector<double> balanced_part(const MatrixForm& a, const std::vector<double>& lambda) {
    if constexpr (std::is_same_v<MatrixForm, SparseRigidityMatrix>) {
        return tube::detail::matvec_sparse_columns(a, lambda);
    } else {
        return tube::detail::matvec_columns(a, lambda);
    }
}

// Steps 4 to 6 of the projected gradient for either matrix form.
template <typename MatrixForm>
std::vector<double> projected_with(const MatrixForm& a, const std::vector<double>& g, const ResolvedTubeMetrics& tube,
                                   const TighteningOptions& options, ContactStressDiagnostics* diagnostics,
                                   const InterruptPoll& poll) {
    std::vector<double> d(g.size(), 0.0);
    NNLSResult solved;
    if (!a.columns.empty()) {
        solved = tube::detail::solve_contact_multipliers(a, g, options.nnls_max_iterations, options.nnls_tolerance,
                                                         options.use_active_set_solver, poll);
        d = balanced_part(a, solved.multipliers);
    }
    for (std::size_t k = 0; k < d.size(); ++k) {
        d[k] -= g[k];
    }
    if (diagnostics != nullptr) {
        ContactStressDiagnostics diag;
        diag.gradient_norm = tube::detail::flat_norm(g);
        diag.residual_norm = tube::detail::flat_norm(d);
        diag.contact_residual = diag.residual_norm / std::max(eps_d, diag.gradient_norm);
        diag.rigidity_rows = a.row_count;
        diag.rigidity_columns = a.column_count;
        diag.strut_count = tube.struts.size();
        diag.kink_count = tube.kinks.size();
        diag.solved_nnls = !a.columns.empty();
        // As in the diagnosis: a non-finite residual is never a converged balance.
        diag.nnls_converged = solved.converged && std::isfinite(diag.contact_residual);
        diag.nnls_iterations = solved.iterations;
        diag.nnls_active_set_size = solved.active_set_size;
        diag.nnls_algorithm = std::move(solved.algorithm);
        diag.nnls_objective = solved.objective;
        diag.multipliers = std::move(solved.multipliers);
        *diagnostics = std::move(diag);
    }
    return d;
}

// The thickness tests of a trial, also applied to the edge pairs the
// analysis leaves out (`window_pairs_hold`).
bool holds_thickness(double h, double floor, double initial_thickness, const TighteningOptions& options) {
    if (!(h + 1e-12 >= floor)) {
        return false;
    }
    // The fraction is not clamped here, unlike the floor's.
    return !options.preserve_initial_thickness || h + 1e-12 >= options.thickness_floor_fraction * initial_thickness;
}

bool trial_acceptable(const ResolvedTubeMetrics& trial, const ResolvedTubeMetrics& current, double floor,
                      double initial_thickness, const TighteningOptions& options) {
    const double h = trial.thickness_rad;
    // A thickness or length that is not finite measures no tube: the
    // ropelength of such a trial can still pass the tests below (it is 0 for
    // an infinite thickness, and a finite ratio where only the length
    // overflows the double range).
    if (!(h > 0.0) || !std::isfinite(h) || !std::isfinite(trial.length) ||
        !holds_thickness(h, floor, initial_thickness, options)) {
        return false;
    }
    const double r = current.ropelength_rad;
    return trial.length < current.length ||
           trial.ropelength_rad <= r + std::max(r, 1.0) * std::max(options.ropelength_increase_tolerance, 0.0);
}

// The smallest thickness the acceptance tests let through.
double held_thickness(double floor, double initial_thickness, const TighteningOptions& options) {
    if (!options.preserve_initial_thickness) {
        return floor;
    }
    return std::max(floor, options.thickness_floor_fraction * initial_thickness);
}

// The analysis pairs only edges more than `skip_neighbors` apart by index,
// which stands for "far apart along the curve" only while the edges keep
// near equal lengths. Tightening lets some edges grow several times the mean,
// and then two strands inside the index window can lie farther apart along
// the curve than a tube of radius r bends round (pi r): nothing in the
// analysis keeps them apart, and they can pass through each other and change
// the knot. This measures those pairs as well: the window pairs whose start
// vertices lie farther apart along the shorter way round than pi r plus the
// longest edge, so that every point of one edge is more than pi r along the
// curve from every point of the other. r is the smallest thickness the step
// accepts; true when every such pair passes the thickness tests.
// O(N * skip) cheap tests, and segment distances only past the arc limit.
bool window_pairs_hold(const Polyline& points, double floor, double initial_thickness,
                       const TighteningOptions& options, InterruptGate& gate) {
    const double held = held_thickness(floor, initial_thickness, options);
    const std::size_t n = points.size();
    const std::size_t widest = std::min(static_cast<std::size_t>(std::max(options.skip_neighbors, 0)), n / 2);
    // Adjacent edges are never farther apart than the longest edge.
    if (!(held > 0.0) || widest < 2) {
        return true;
    }
    const std::vector<double> cum = tube::detail::cumulative_lengths(points);
    const double total = cum[n];
    double longest = 0.0;
    for (std::size_t k = 0; k < n; ++k) {
        longest = std::max(longest, cum[k + 1] - cum[k]);
    }
    const double arc_limit = tube::detail::pi_d * held + longest;
    for (std::size_t i = 0; i < n; ++i) {
        gate.spend(widest);
        for (std::size_t offset = 2; offset <= widest; ++offset) {
            const std::size_t k = (i + offset) % n;
            const std::size_t a = std::min(i, k);
            const std::size_t b = std::max(i, k);
            const double forward = cum[b] - cum[a];
            if (!(std::min(forward, total - forward) > arc_limit)) {
                continue;
            }
            const double distance = ResolvedTubeGeometry::segment_segment_distance(
                points[a], points[a + 1], points[b], points[(b + 1) % n], nullptr, nullptr);
            if (!holds_thickness(distance / 2.0, floor, initial_thickness, options)) {
                return false;
            }
        }
    }
    return true;
}

}  // namespace

Polyline ResolvedTubeTightener::rescale_to_thickness(const Polyline& points, double target_thickness,
                                                     int skip_neighbors, double contact_tol, double equilateral_tol,
                                                     const InterruptPoll& poll) {
    check_target_thickness(target_thickness);
    if (points.empty() || !positive_finite(target_thickness)) {
        return points;
    }
    const ResolvedTubeMetrics metrics =
        ResolvedTubeGeometry::analyze(points, skip_neighbors, contact_tol, equilateral_tol, poll);
    return rescaled(points, metrics, target_thickness).value_or(points);
}

Polyline ResolvedTubeTightener::correct_thickness(const Polyline& points, double target_thickness,
                                                  const TighteningOptions& options, const InterruptPoll& poll) {
    check_options(options);
    check_target_thickness(target_thickness);
    if (points.empty() || !positive_finite(target_thickness) || options.correction_strategy == "none") {
        return points;
    }
    return corrected({points, analyse(points, options, poll)}, target_thickness, options, poll).points;
}

std::vector<double> ResolvedTubeTightener::projected_gradient_flat(const Polyline& points,
                                                                   const ResolvedTubeMetrics& tube,
                                                                   const TighteningOptions& options,
                                                                   ContactStressDiagnostics* diagnostics,
                                                                   const InterruptPoll& poll) {
    check_options(options);
    const std::vector<double> g = ResolvedTubeGeometry::length_gradient_flat(points);
    if (g.empty()) {
        return g;
    }
    require_solvable_contacts(points, tube, !options.use_sparse_solver);
    if (options.use_sparse_solver) {
        return projected_with(
            build_sparse_rigidity_matrix(points, tube, true, true, 1e-6, options.use_analytic_kink_gradient), g, tube,
            options, diagnostics, poll);
    }
    return projected_with(build_rigidity_matrix(points, tube, true, true, 1e-6, options.use_analytic_kink_gradient),
                          g, tube, options, diagnostics, poll);
}

TighteningResult ResolvedTubeTightener::tighten(const Polyline& initial_points, const TighteningOptions& options,
                                                const InterruptPoll& poll) {
    if (initial_points.size() < 3) {
        throw std::invalid_argument("tighten requires at least 3 points.");
    }
    check_options(options);
    InterruptGate gate(poll);
    TighteningResult result;
    result.points = initial_points;
    result.metrics = analyse(initial_points, options, poll);
    if (options.max_steps == 0) {
        result.reason = "max_steps_zero";
        return result;
    }
    const double initial_thickness = result.metrics.thickness_rad;
    if (!positive_finite(initial_thickness)) {
        result.reason = "nonpositive_initial_thickness";
        return result;
    }
    // A start that no step of the run could be accepted from.
    if (!window_pairs_hold(result.points, std::max(options.thickness_floor_fraction, 0.0) * initial_thickness,
                           initial_thickness, options, gate)) {
        result.reason = "skip_window_contact";
        return result;
    }
    const double shrink = tube::detail::clamp(options.line_search_shrink, 0.05, 0.95);

    for (std::size_t k = 0; k < options.max_steps; ++k) {
        gate.poll_now();
        ContactStressDiagnostics diag;
        std::vector<double> d = projected_gradient_flat(result.points, result.metrics, options, &diag, poll);
        const double n = tube::detail::flat_norm(d);
        const double kkt = n / std::max(eps_d, diag.gradient_norm);
        if (options.target_kkt_residual >= kkt) {
            result.converged = true;
            result.reason = "target_kkt_residual";
            return result;
        }
        if (!std::isfinite(n) || n <= eps_d) {
            result.reason = "zero_projected_gradient";
            return result;
        }
        if (options.normalize_direction) {
            d = tube::detail::normalized_direction_by_vertex_step(std::move(d));
        }

        const ResolvedTubeMetrics& current = result.metrics;
        TighteningStepRecord record;
        record.step = k;
        record.ropelength_before = current.ropelength_rad;
        record.thickness_before = current.thickness_rad;
        record.length_before = current.length;
        record.kkt_residual_before = kkt;
        record.projected_gradient_norm = n;
        record.strut_count = current.struts.size();
        record.kink_count = current.kinks.size();
        record.rigidity_columns = diag.rigidity_columns;
        record.solver_algorithm = diag.nnls_algorithm;
        record.correction_strategy = options.correction_strategy;

        const double floor = std::max(options.thickness_floor_fraction, 0.0) * current.thickness_rad;
        const double target = options.preserve_initial_thickness ? initial_thickness : floor;
        double alpha = std::max(options.max_step_size, options.min_step_size);
        std::optional<AnalysedPolygon> best;
        bool corrected_trial = false;
        bool window_blocked = false;
        if (options.line_search_trials > 0 && !(alpha < options.min_step_size)) {
            for (std::size_t trial = 1;; ++trial) {
                gate.poll_now();
                AnalysedPolygon candidate;
                candidate.points = tube::detail::apply_flat_step(result.points, d, alpha);
                // A step so long that a coordinate overflows is a trial that
                // fails, not points to refuse.
                const bool finite = finite_points(candidate.points);
                bool was_corrected = false;
                if (finite) {
                    candidate.metrics = analyse(candidate.points, options, poll);
                    const double h = candidate.metrics.thickness_rad;
                    if (floor > h || (options.preserve_initial_thickness && initial_thickness > h)) {
                        candidate = corrected(std::move(candidate), target, options, poll);
                        was_corrected = true;
                    }
                }
                if (finite && trial_acceptable(candidate.metrics, current, floor, initial_thickness, options)) {
                    if (window_pairs_hold(candidate.points, floor, initial_thickness, options, gate)) {
                        best = std::move(candidate);
                        corrected_trial = was_corrected;
                        break;
                    }
                    window_blocked = true;
                }
                alpha *= shrink;
                if (trial >= options.line_search_trials || alpha < options.min_step_size) {
                    break;
                }
            }
        }

        const ResolvedTubeMetrics& after = best ? best->metrics : current;
        record.alpha = alpha;
        record.accepted = best.has_value();
        record.thickness_corrected = corrected_trial;
        record.ropelength_after = after.ropelength_rad;
        record.thickness_after = after.thickness_rad;
        record.length_after = after.length;
        result.steps.push_back(std::move(record));
        if (!best) {
            // Named for the window pairs when they turned down a trial that
            // would otherwise have been taken.
            result.reason = window_blocked ? "skip_window_contact" : "line_search_failed";
            return result;
        }
        result.points = std::move(best->points);
        result.metrics = std::move(best->metrics);
    }
    result.reason = "max_steps";
    return result;
}

}  // namespace zuv
