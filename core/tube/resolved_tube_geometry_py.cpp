// Python face of the tube units. Registration order is fixed: the record
// classes first (each before any function that takes or returns it), then the
// static methods class by class, then the module functions.
#include <tuple>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/common/py_boundary.hpp"
#include "core/tube/contact_stress_map.hpp"
#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/resolved_tube_tightener.hpp"
#include "core/tube/rigidity_matrix.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

using zuv::ContactStressDiagnostics;
using zuv::ContactStressMap;
using zuv::KinkRecord;
using zuv::NNLSResult;
using zuv::Polyline;
using zuv::ResolvedTubeGeometry;
using zuv::ResolvedTubeMetrics;
using zuv::ResolvedTubeTightener;
using zuv::TighteningOptions;
using zuv::TighteningResult;
using zuv::TighteningStepRecord;
using zuv::RigidityColumn;
using zuv::RigidityMatrix;
using zuv::SegmentPair;
using zuv::SparseEntry;
using zuv::SparseRigidityColumn;
using zuv::SparseRigidityMatrix;

// Record classes in their fixed order.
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

    py::class_<KinkRecord>(m, "KinkRecord")
        .def(py::init<>())
        .def_readwrite("vertex", &KinkRecord::vertex)
        .def_readwrite("minrad_minus", &KinkRecord::minrad_minus)
        .def_readwrite("minrad_plus", &KinkRecord::minrad_plus)
        .def_readwrite("minrad", &KinkRecord::minrad)
        .def_readwrite("turning_angle", &KinkRecord::turning_angle);

    py::class_<ResolvedTubeMetrics>(m, "ResolvedTubeMetrics")
        .def(py::init<>())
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
        .def_readwrite("lower_bound_ok", &ResolvedTubeMetrics::lower_bound_ok)
        .def_readwrite("struts", &ResolvedTubeMetrics::struts)
        .def_readwrite("kinks", &ResolvedTubeMetrics::kinks);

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

    py::class_<RigidityMatrix>(m, "RigidityMatrix")
        .def(py::init<>())
        .def_readwrite("row_count", &RigidityMatrix::row_count)
        .def_readwrite("column_count", &RigidityMatrix::column_count)
        .def_readwrite("columns", &RigidityMatrix::columns);

    py::class_<SparseRigidityColumn>(m, "SparseRigidityColumn")
        .def(py::init<>())
        .def_readwrite("kind", &SparseRigidityColumn::kind)
        .def_readwrite("strut_index", &SparseRigidityColumn::strut_index)
        .def_readwrite("kink_index", &SparseRigidityColumn::kink_index)
        .def_readwrite("vertex", &SparseRigidityColumn::vertex)
        .def_readwrite("norm", &SparseRigidityColumn::norm)
        .def_readwrite("entries", &SparseRigidityColumn::entries);

    py::class_<SparseRigidityMatrix>(m, "SparseRigidityMatrix")
        .def(py::init<>())
        .def_readwrite("row_count", &SparseRigidityMatrix::row_count)
        .def_readwrite("column_count", &SparseRigidityMatrix::column_count)
        .def_readwrite("nonzero_count", &SparseRigidityMatrix::nonzero_count)
        .def_readwrite("columns", &SparseRigidityMatrix::columns);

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
    // default for a record member), the lists as new copies.
    py::class_<TighteningResult>(m, "TighteningResult")
        .def(py::init<>())
        .def_readwrite("points", &TighteningResult::points)
        .def_readwrite("metrics", &TighteningResult::metrics)
        .def_readwrite("steps", &TighteningResult::steps)
        .def_readwrite("converged", &TighteningResult::converged)
        .def_readwrite("reason", &TighteningResult::reason);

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

void register_geometry_methods(py::module_& m) {
    py::class_<ResolvedTubeGeometry>(m, "ResolvedTubeGeometry")
        .def_static("length", &ResolvedTubeGeometry::length, py::arg("points"))
        .def_static("edge_length_mean", &ResolvedTubeGeometry::edge_length_mean, py::arg("points"))
        .def_static("edge_length_relative_std", &ResolvedTubeGeometry::edge_length_relative_std, py::arg("points"))
        .def_static("edge_length_max_relative_deviation", &ResolvedTubeGeometry::edge_length_max_relative_deviation,
                    py::arg("points"))
        .def_static("turning_angle", &ResolvedTubeGeometry::turning_angle, py::arg("a"), py::arg("b"), py::arg("c"))
        .def_static("minrad_at_vertex", &ResolvedTubeGeometry::minrad_at_vertex, py::arg("points"), py::arg("i"))
        .def_static("kink_at_vertex", &ResolvedTubeGeometry::kink_at_vertex, py::arg("points"), py::arg("i"))
        .def_static("global_minrad", &ResolvedTubeGeometry::global_minrad, py::arg("points"))
        .def_static(
            "segment_segment_distance",
            [](const zuv::Vec3& p0, const zuv::Vec3& p1, const zuv::Vec3& q0, const zuv::Vec3& q1) {
                double s = 0.0;
                double t = 0.0;
                const double distance = ResolvedTubeGeometry::segment_segment_distance(p0, p1, q0, q1, &s, &t);
                return std::make_tuple(distance, s, t);
            },
            py::arg("p0"), py::arg("p1"), py::arg("q0"), py::arg("q1"))
        .def_static("dcsd_candidates", &ResolvedTubeGeometry::dcsd_candidates, py::arg("points"),
                    py::arg("skip_neighbors") = 2, py::arg("distance_tol") = 0.0)
        .def_static("analyze", &ResolvedTubeGeometry::analyze, py::arg("points"), py::arg("skip_neighbors") = 2,
                    py::arg("contact_tol") = 0.001, py::arg("equilateral_tol") = 0.001)
        .def_static("length_gradient_flat", &ResolvedTubeGeometry::length_gradient_flat, py::arg("points"))
        .def_static("strut_gradient_flat", &ResolvedTubeGeometry::strut_gradient_flat, py::arg("points"),
                    py::arg("pair"))
        .def_static("kink_minrad_plus_gradient_flat", &ResolvedTubeGeometry::kink_minrad_plus_gradient_flat,
                    py::arg("points"), py::arg("kink"))
        .def_static("kink_minrad_minus_gradient_flat", &ResolvedTubeGeometry::kink_minrad_minus_gradient_flat,
                    py::arg("points"), py::arg("kink"))
        .def_static("kink_minrad_gradient_flat", &ResolvedTubeGeometry::kink_minrad_gradient_flat, py::arg("points"),
                    py::arg("kink"), py::arg("use_analytic") = true, py::arg("finite_difference_step") = 1e-6)
        .def_static("nontrivial_knot_lower_bound_rad", &ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad)
        .def_static("radius_to_diameter_ropelength", &ResolvedTubeGeometry::radius_to_diameter_ropelength,
                    py::arg("ropelength_rad"))
        .def_static("diameter_to_radius_ropelength", &ResolvedTubeGeometry::diameter_to_radius_ropelength,
                    py::arg("ropelength_diam"));
}

// The functions registered twice take the same arguments as a class method and
// as a module function. `Target` is the module or a class of static methods.
template <typename Target, typename Function, typename... Args>
void def_function(Target& target, const char* name, Function&& function, Args&&... args) {
    if constexpr (std::is_same_v<Target, py::module_>) {
        target.def(name, std::forward<Function>(function), std::forward<Args>(args)...);
    } else {
        target.def_static(name, std::forward<Function>(function), std::forward<Args>(args)...);
    }
}

template <typename Target, typename Builder>
void def_rigidity_builder(Target& target, const char* name, Builder builder) {
    def_function(target, name, builder, py::arg("points"), py::arg("tube"), py::arg("include_struts") = true,
                 py::arg("include_kinks") = true, py::arg("kink_finite_difference_step") = 1e-6,
                 py::arg("use_analytic_kink_gradient") = true);
}

template <typename Target, typename Solver>
void def_active_set_solver(Target& target, const char* name, Solver solver) {
    def_function(target, name, solver, py::arg("matrix"), py::arg("target"), py::arg("max_iterations") = 2000,
                 py::arg("tolerance") = 1e-10, py::arg("ridge") = 1e-12);
}

template <typename Target>
void def_diagnostics(Target& target, const char* name) {
    def_function(target, name, &ContactStressMap::diagnose_length_criticality, py::arg("points"), py::arg("tube"),
                 py::arg("solve_nnls") = true, py::arg("max_iterations") = 5000, py::arg("tolerance") = 1e-10,
                 py::arg("use_sparse_solver") = true, py::arg("use_analytic_kink_gradient") = true,
                 py::arg("use_active_set_solver") = true);
}

// Ctrl-C stops a run between trials with KeyboardInterrupt.
TighteningResult tighten_interruptibly(const Polyline& initial_points, const TighteningOptions& options) {
    return ResolvedTubeTightener::tighten(initial_points, options, zuv::python_interrupt_poll());
}

std::tuple<std::vector<double>, ContactStressDiagnostics> projected_gradient_with_diagnostics(
    const Polyline& points, const ResolvedTubeMetrics& tube, const TighteningOptions& options) {
    ContactStressDiagnostics diag;
    std::vector<double> gradient = ResolvedTubeTightener::projected_gradient_flat(points, tube, options, &diag);
    return {std::move(gradient), std::move(diag)};
}

void register_tightener_methods(py::module_& m, const py::object& default_options) {
    py::class_<ResolvedTubeTightener>(m, "ResolvedTubeTightener")
        .def_static("rescale_to_thickness", &ResolvedTubeTightener::rescale_to_thickness, py::arg("points"),
                    py::arg("target_thickness"), py::arg("skip_neighbors") = 2, py::arg("contact_tol") = 0.001,
                    py::arg("equilateral_tol") = 0.001)
        .def_static("correct_thickness", &ResolvedTubeTightener::correct_thickness, py::arg("points"),
                    py::arg("target_thickness"), py::arg("options") = default_options)
        .def_static("projected_gradient_flat", &projected_gradient_with_diagnostics, py::arg("points"),
                    py::arg("tube"), py::arg("options") = default_options)
        .def_static("tighten", &tighten_interruptibly, py::arg("initial_points"), py::arg("options") = default_options);
}

void register_contact_stress_methods(py::module_& m) {
    py::class_<ContactStressMap> cls(m, "ContactStressMap");
    def_rigidity_builder(cls, "build_rigidity_matrix", &ContactStressMap::build_rigidity_matrix);
    def_rigidity_builder(cls, "build_sparse_rigidity_matrix", &ContactStressMap::build_sparse_rigidity_matrix);
    cls.def_static("sparse_to_dense", &ContactStressMap::sparse_to_dense, py::arg("sparse"));
    cls.def_static("solve_nonnegative_least_squares", &ContactStressMap::solve_nonnegative_least_squares,
                   py::arg("matrix"), py::arg("target"), py::arg("max_iterations") = 5000,
                   py::arg("tolerance") = 1e-10);
    cls.def_static("solve_nonnegative_least_squares_sparse", &ContactStressMap::solve_nonnegative_least_squares_sparse,
                   py::arg("matrix"), py::arg("target"), py::arg("max_iterations") = 5000,
                   py::arg("tolerance") = 1e-10);
    def_active_set_solver(cls, "solve_nonnegative_least_squares_active_set",
                          &ContactStressMap::solve_nonnegative_least_squares_active_set);
    def_active_set_solver(cls, "solve_nonnegative_least_squares_sparse_active_set",
                          &ContactStressMap::solve_nonnegative_least_squares_sparse_active_set);
    def_diagnostics(cls, "diagnose_length_criticality");
}

// Module functions in their fixed order.
void register_module_functions(py::module_& m, const py::object& default_options) {
    m.def("resolved_tube_analyze", &ResolvedTubeGeometry::analyze, py::arg("points"), py::arg("skip_neighbors") = 2,
          py::arg("contact_tol") = 0.001, py::arg("equilateral_tol") = 0.001);
    m.def("resolved_tube_length", &ResolvedTubeGeometry::length, py::arg("points"));
    m.def("resolved_tube_minrad", &ResolvedTubeGeometry::global_minrad, py::arg("points"));
    m.def("resolved_tube_lower_bound_rad", &ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad);
    m.def("resolved_tube_length_gradient_flat", &ResolvedTubeGeometry::length_gradient_flat, py::arg("points"));
    def_rigidity_builder(m, "resolved_tube_build_rigidity_matrix", &ContactStressMap::build_rigidity_matrix);
    def_rigidity_builder(m, "resolved_tube_build_sparse_rigidity_matrix",
                         &ContactStressMap::build_sparse_rigidity_matrix);
    def_active_set_solver(m, "resolved_tube_solve_active_set",
                          &ContactStressMap::solve_nonnegative_least_squares_sparse_active_set);
    def_diagnostics(m, "resolved_tube_kkt_diagnostics");
    m.def("resolved_tube_tighten", &tighten_interruptibly, py::arg("initial_points"),
          py::arg("options") = default_options);
    m.def("resolved_tube_projected_gradient", &projected_gradient_with_diagnostics, py::arg("points"), py::arg("tube"),
          py::arg("options") = default_options);
}

}  // namespace

void bind_resolved_tube_geometry(py::module_& m) {
    register_records(m);
    // One default options object, made once the class exists and shared by
    // every function that takes options.
    const py::object default_options = py::cast(TighteningOptions{});
    register_geometry_methods(m);
    register_tightener_methods(m, default_options);
    register_contact_stress_methods(m);
    register_module_functions(m, default_options);
}
