// The record classes of the tube registration, in their fixed order: each
// before any function that takes or returns it (see
// resolved_tube_geometry_py.cpp for the whole order).
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/tube/contact_stress_map.hpp"
#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/resolved_tube_registration.hpp"
#include "core/tube/resolved_tube_tightener.hpp"
#include "core/tube/rigidity_matrix.hpp"

namespace py = pybind11;

namespace zuv::tube_registration {

// Registers the record classes on module m in an order where each class comes before any class
// whose fields hold it, so lists such as ResolvedTubeMetrics.struts convert to these Python
// classes. Each class gets a default constructor and plain read-write fields: Python may store any
// value, and the tightener checks values only when one of its methods runs.
void register_records(py::module_& m) {
    py::class_<SegmentPair>(m, "SegmentPair")
        .def(py::init<>())
        .def_readwrite("i", &SegmentPair::i)
        .def_readwrite("j", &SegmentPair::j)
        .def_readwrite("s", &SegmentPair::s)
        .def_readwrite("t", &SegmentPair::t)
        .def_readwrite("distance", &SegmentPair::distance)
        .def_readwrite("arclength_i", &SegmentPair::arclength_i)
        .def_readwrite("arclength_j", &SegmentPair::arclength_j);

    // Registered ahead of ResolvedTubeMetrics, whose kinks list holds these records, just as
    // SegmentPair comes before its struts list.
    py::class_<KinkRecord>(m, "KinkRecord")
        .def(py::init<>())
        .def_readwrite("vertex", &KinkRecord::vertex)
        .def_readwrite("minrad_minus", &KinkRecord::minrad_minus)
        .def_readwrite("minrad_plus", &KinkRecord::minrad_plus)
        .def_readwrite("minrad", &KinkRecord::minrad)
        .def_readwrite("turning_angle", &KinkRecord::turning_angle);

    // Kept as a named object because the list fields below go through def_readwrite_copy, which
    // takes the class handle after the chained definitions end.
    py::class_<ResolvedTubeMetrics> metrics(m, "ResolvedTubeMetrics");
    metrics.def(py::init<>())
        .def_readwrite("length", &ResolvedTubeMetrics::length)
        .def_readwrite("minrad", &ResolvedTubeMetrics::minrad)
        .def_readwrite("min_dcsd", &ResolvedTubeMetrics::min_dcsd)
        .def_readwrite("half_min_dcsd", &ResolvedTubeMetrics::half_min_dcsd)
        .def_readwrite("thickness_rad", &ResolvedTubeMetrics::thickness_rad)
        .def_readwrite("reach_rad", &ResolvedTubeMetrics::reach_rad)
        .def_readwrite("ropelength_rad", &ResolvedTubeMetrics::ropelength_rad)
        .def_readwrite("ropelength_diam", &ResolvedTubeMetrics::ropelength_diam)
        .def_readwrite("edge_length_mean", &ResolvedTubeMetrics::edge_length_mean)
        .def_readwrite("edge_length_rel_std", &ResolvedTubeMetrics::edge_length_rel_std)
        .def_readwrite("edge_length_max_rel_dev", &ResolvedTubeMetrics::edge_length_max_rel_dev)
        .def_readwrite("equilateral_ok", &ResolvedTubeMetrics::equilateral_ok)
        .def_readwrite("lower_bound_ok", &ResolvedTubeMetrics::lower_bound_ok);
    // Reading struts gives a copy, so appending to the returned list leaves the metrics unchanged;
    // build the list in Python and assign it back whole.
    def_readwrite_copy(metrics, "struts", &ResolvedTubeMetrics::struts);
    def_readwrite_copy(metrics, "kinks", &ResolvedTubeMetrics::kinks);

    // Registered before SparseRigidityColumn, whose entries list holds these row and value pairs.
    py::class_<SparseEntry>(m, "SparseEntry")
        .def(py::init<>())
        .def_readwrite("row", &SparseEntry::row)
        .def_readwrite("value", &SparseEntry::value);

    py::class_<RigidityColumn>(m, "RigidityColumn")
        .def(py::init<>())
        .def_readwrite("kind", &RigidityColumn::kind)
        .def_readwrite("strut_index", &RigidityColumn::strut_index)
        .def_readwrite("kink_index", &RigidityColumn::kink_index)
        .def_readwrite("vertex", &RigidityColumn::vertex)
        .def_readwrite("norm", &RigidityColumn::norm)
        .def_readwrite("values", &RigidityColumn::values);

    // The dense form, built by projected_gradient_flat when use_sparse_solver is off; before
    // building it, require_solvable_contacts refuses more than 8192 struts and kinks, and more
    // than 134217728 for struts plus kinks times 3 times the point count (100 contacts on 400
    // points give 120000, well inside).
    py::class_<RigidityMatrix> dense(m, "RigidityMatrix");
    dense.def(py::init<>())
        .def_readwrite("row_count", &RigidityMatrix::row_count)
        .def_readwrite("column_count", &RigidityMatrix::column_count);
    def_readwrite_copy(dense, "columns", &RigidityMatrix::columns);

    py::class_<SparseRigidityColumn> sparse_column(m, "SparseRigidityColumn");
    sparse_column.def(py::init<>())
        .def_readwrite("kind", &SparseRigidityColumn::kind)
        .def_readwrite("strut_index", &SparseRigidityColumn::strut_index)
        .def_readwrite("kink_index", &SparseRigidityColumn::kink_index)
        .def_readwrite("vertex", &SparseRigidityColumn::vertex)
        .def_readwrite("norm", &SparseRigidityColumn::norm);
    def_readwrite_copy(sparse_column, "entries", &SparseRigidityColumn::entries);

    // The sparse form, always used by the Newton correction pass and by projected_gradient_flat
    // when use_sparse_solver is set; it keeps the 8192 contact cap but skips the dense entry
    // bound.
    py::class_<SparseRigidityMatrix> sparse(m, "SparseRigidityMatrix");
    sparse.def(py::init<>())
        .def_readwrite("row_count", &SparseRigidityMatrix::row_count)
        .def_readwrite("column_count", &SparseRigidityMatrix::column_count)
        .def_readwrite("nonzero_count", &SparseRigidityMatrix::nonzero_count);
    def_readwrite_copy(sparse, "columns", &SparseRigidityMatrix::columns);

    // When the tightener fills diagnostics, multipliers and algorithm are moved out of this result
    // into ContactStressDiagnostics.multipliers and nnls_algorithm.
    py::class_<NNLSResult>(m, "NNLSResult")
        .def(py::init<>())
        .def_readwrite("multipliers", &NNLSResult::multipliers)
        .def_readwrite("residual_norm", &NNLSResult::residual_norm)
        .def_readwrite("relative_residual", &NNLSResult::relative_residual)
        .def_readwrite("objective", &NNLSResult::objective)
        .def_readwrite("iterations", &NNLSResult::iterations)
        .def_readwrite("converged", &NNLSResult::converged)
        .def_readwrite("algorithm", &NNLSResult::algorithm)
        .def_readwrite("active_set_size", &NNLSResult::active_set_size);

    // Checked only when correct_thickness, projected_gradient_flat or tighten runs: NaN is refused
    // for every float here, +inf for most, and -inf only where a negative value counts as 0;
    // line_search_shrink is clamped to 0.05..0.95 and newton_correction_damping to 0..1.
    // correction_strategy "none" skips correction, "scale" only rescales about the centroid, and
    // any other string runs up to three Newton passes, then rescales if the tube is still too
    // thin.
    py::class_<TighteningOptions>(m, "TighteningOptions")
        .def(py::init<>())
        .def_readwrite("max_steps", &TighteningOptions::max_steps)
        .def_readwrite("line_search_trials", &TighteningOptions::line_search_trials)
        .def_readwrite("nnls_max_iterations", &TighteningOptions::nnls_max_iterations)
        .def_readwrite("skip_neighbors", &TighteningOptions::skip_neighbors)
        .def_readwrite("contact_tol", &TighteningOptions::contact_tol)
        .def_readwrite("equilateral_tol", &TighteningOptions::equilateral_tol)
        .def_readwrite("target_kkt_residual", &TighteningOptions::target_kkt_residual)
        .def_readwrite("nnls_tolerance", &TighteningOptions::nnls_tolerance)
        .def_readwrite("max_step_size", &TighteningOptions::max_step_size)
        .def_readwrite("min_step_size", &TighteningOptions::min_step_size)
        .def_readwrite("line_search_shrink", &TighteningOptions::line_search_shrink)
        .def_readwrite("thickness_floor_fraction", &TighteningOptions::thickness_floor_fraction)
        .def_readwrite("ropelength_increase_tolerance", &TighteningOptions::ropelength_increase_tolerance)
        .def_readwrite("newton_correction_damping", &TighteningOptions::newton_correction_damping)
        .def_readwrite("newton_ridge", &TighteningOptions::newton_ridge)
        .def_readwrite("use_sparse_solver", &TighteningOptions::use_sparse_solver)
        .def_readwrite("use_active_set_solver", &TighteningOptions::use_active_set_solver)
        .def_readwrite("use_analytic_kink_gradient", &TighteningOptions::use_analytic_kink_gradient)
        .def_readwrite("normalize_direction", &TighteningOptions::normalize_direction)
        .def_readwrite("preserve_initial_thickness", &TighteningOptions::preserve_initial_thickness)
        .def_readwrite("correction_strategy", &TighteningOptions::correction_strategy);

    // tighten pushes one record per step, accepted or not. alpha is its value after the line
    // search: with max_step_size 0.1, shrink 0.5 and three trials that all fail, the trials use
    // 0.1, 0.05 and 0.025 but alpha reads 0.0125. kkt_residual_before is the projected norm over
    // the gradient norm, e.g. 0.02 / 4 = 0.005.
    py::class_<TighteningStepRecord>(m, "TighteningStepRecord")
        .def(py::init<>())
        .def_readwrite("step", &TighteningStepRecord::step)
        .def_readwrite("ropelength_before", &TighteningStepRecord::ropelength_before)
        .def_readwrite("ropelength_after", &TighteningStepRecord::ropelength_after)
        .def_readwrite("thickness_before", &TighteningStepRecord::thickness_before)
        .def_readwrite("thickness_after", &TighteningStepRecord::thickness_after)
        .def_readwrite("length_before", &TighteningStepRecord::length_before)
        .def_readwrite("length_after", &TighteningStepRecord::length_after)
        .def_readwrite("kkt_residual_before", &TighteningStepRecord::kkt_residual_before)
        .def_readwrite("projected_gradient_norm", &TighteningStepRecord::projected_gradient_norm)
        .def_readwrite("alpha", &TighteningStepRecord::alpha)
        .def_readwrite("strut_count", &TighteningStepRecord::strut_count)
        .def_readwrite("kink_count", &TighteningStepRecord::kink_count)
        .def_readwrite("rigidity_columns", &TighteningStepRecord::rigidity_columns)
        .def_readwrite("accepted", &TighteningStepRecord::accepted)
        .def_readwrite("thickness_corrected", &TighteningStepRecord::thickness_corrected)
        .def_readwrite("correction_strategy", &TighteningStepRecord::correction_strategy)
        .def_readwrite("solver_algorithm", &TighteningStepRecord::solver_algorithm);

    // `metrics` is read through a reference bound to the result (pybind11's
    // default for a record member): assigning `metrics` copies into that same
    // member, so the reference stays valid. The lists read as new copies.
    py::class_<TighteningResult> result(m, "TighteningResult");
    // tighten sets reason to one of max_steps_zero, nonpositive_initial_thickness,
    // skip_window_contact, target_kkt_residual, zero_projected_gradient, line_search_failed or
    // max_steps; converged is true only with target_kkt_residual. points and metrics hold the last
    // accepted polygon and its analysis, or the input when no step was taken.
    result.def(py::init<>())
        .def_readwrite("points", &TighteningResult::points)
        .def_readwrite("metrics", &TighteningResult::metrics);
    // steps has one record per loop pass, so a run stopped by convergence at its first check has
    // none, while a failed line search still adds the failing step.
    def_readwrite_copy(result, "steps", &TighteningResult::steps);
    result.def_readwrite("converged", &TighteningResult::converged)
        .def_readwrite("reason", &TighteningResult::reason);

    // Filled by projected_gradient_flat: contact_residual is residual_norm over gradient_norm
    // (with a tiny floor), e.g. 0.3 / 6 = 0.05, and nnls_converged is false whenever that ratio is
    // not finite. solved_nnls is false when there are no contact columns, and then no multipliers
    // are solved.
    py::class_<ContactStressDiagnostics>(m, "ContactStressDiagnostics")
        .def(py::init<>())
        .def_readwrite("contact_residual", &ContactStressDiagnostics::contact_residual)
        .def_readwrite("strut_weight_sum", &ContactStressDiagnostics::strut_weight_sum)
        .def_readwrite("kink_weight_sum", &ContactStressDiagnostics::kink_weight_sum)
        .def_readwrite("contact_entropy", &ContactStressDiagnostics::contact_entropy)
        .def_readwrite("gradient_norm", &ContactStressDiagnostics::gradient_norm)
        .def_readwrite("residual_norm", &ContactStressDiagnostics::residual_norm)
        .def_readwrite("nnls_objective", &ContactStressDiagnostics::nnls_objective)
        .def_readwrite("strut_count", &ContactStressDiagnostics::strut_count)
        .def_readwrite("kink_count", &ContactStressDiagnostics::kink_count)
        .def_readwrite("rigidity_rows", &ContactStressDiagnostics::rigidity_rows)
        .def_readwrite("rigidity_columns", &ContactStressDiagnostics::rigidity_columns)
        .def_readwrite("nnls_iterations", &ContactStressDiagnostics::nnls_iterations)
        .def_readwrite("nnls_active_set_size", &ContactStressDiagnostics::nnls_active_set_size)
        .def_readwrite("nnls_algorithm", &ContactStressDiagnostics::nnls_algorithm)
        .def_readwrite("solved_nnls", &ContactStressDiagnostics::solved_nnls)
        .def_readwrite("nnls_converged", &ContactStressDiagnostics::nnls_converged)
        .def_readwrite("multipliers", &ContactStressDiagnostics::multipliers);
}

}  // namespace zuv::tube_registration
