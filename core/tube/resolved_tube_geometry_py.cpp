// Python face of the tube units. Registration order is fixed: the record
// classes first (each before any function that takes or returns it), then the
// static methods class by class, then the module functions.
#include <cstddef>
#include <stdexcept>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/common/py_file_io.hpp"
#include "core/tube/contact_stress_map.hpp"
#include "core/tube/nonnegative_least_squares.hpp"
#include "core/tube/resolved_tube_geometry.hpp"
#include "core/tube/resolved_tube_tightener.hpp"
#include "core/tube/rigidity_matrix.hpp"
#include "core/tube/resolved_tube_registration.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

using zuv::ContactStressDiagnostics;
using zuv::ContactStressMap;
using zuv::NNLSResult;
using zuv::Polyline;
using zuv::ResolvedTubeGeometry;
using zuv::ResolvedTubeMetrics;
using zuv::ResolvedTubeTightener;
using zuv::RigidityMatrix;
using zuv::SparseRigidityMatrix;
using zuv::TighteningOptions;
using zuv::TighteningResult;

// The edge-pair search is quadratic at worst: these poll for Ctrl-C.
std::vector<zuv::SegmentPair> dcsd_candidates_interruptibly(const Polyline& points, int skip_neighbors,
                                                            double distance_tol) {
    // The poll is the only argument added here; `skip_neighbors` and `distance_tol` get their
    // Python defaults (2 and 0.0) at registration, so the wrapper keeps the C++ argument order
    // minus the trailing poll.
    return ResolvedTubeGeometry::dcsd_candidates(points, skip_neighbors, distance_tol, zuv::python_interrupt_poll());
}

// Shared by the class method `ResolvedTubeGeometry.analyze` and the module function
// `resolved_tube_analyze`, which both register it with the same defaults (2, 0.001, 0.001).
// Changing the argument list here changes both Python entry points.
ResolvedTubeMetrics analyze_interruptibly(const Polyline& points, int skip_neighbors, double contact_tol,
                                          double equilateral_tol) {
    return ResolvedTubeGeometry::analyze(points, skip_neighbors, contact_tol, equilateral_tol,
                                         zuv::python_interrupt_poll());
}

// Takes or returns the record types (`Vec3` aside), so it must run after `register_records` in
// `bind_resolved_tube_geometry`. Otherwise pybind11 cannot convert those arguments and results.
void register_geometry_methods(py::module_& m) {
    // No `py::init` is registered, matching the deleted default constructor, so Python can only
    // call the static methods and never create an instance.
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
                // Python has no out-parameters, so both pointers are always passed non-null here
                // and the two parameters come back as the tuple (distance, s, t). For example, two
                // parallel unit segments one apart can return (1.0, s, t) with any valid closest
                // pair.
                double s = 0.0;
                double t = 0.0;
                const double distance = ResolvedTubeGeometry::segment_segment_distance(p0, p1, q0, q1, &s, &t);
                return std::make_tuple(distance, s, t);
            },
            py::arg("p0"), py::arg("p1"), py::arg("q0"), py::arg("q1"))
        .def_static("dcsd_candidates", &dcsd_candidates_interruptibly, py::arg("points"),
                    py::arg("skip_neighbors") = 2, py::arg("distance_tol") = 0.0)
        .def_static("analyze", &analyze_interruptibly, py::arg("points"), py::arg("skip_neighbors") = 2,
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
    // `if constexpr` discards the branch that does not apply, so `def_static` is never
    // instantiated for `py::module_` and `def` is never used on a class. The forwarded `py::arg`
    // objects keep their names and defaults unchanged.
    if constexpr (std::is_same_v<Target, py::module_>) {
        target.def(name, std::forward<Function>(function), std::forward<Args>(args)...);
    } else {
        target.def_static(name, std::forward<Function>(function), std::forward<Args>(args)...);
    }
}

// Records built in Python can claim any size. The Gram matrices of the solvers
// hold columns x columns doubles and a dense matrix columns x rows, so sizes
// that would allocate beyond these bounds are refused before anything is
// allocated (8192 columns: a 512 MiB Gram matrix; 3 * 2^24 rows: the library's
// 2^24 sample bound in vertices).
constexpr std::size_t max_rows = 3 * (std::size_t{1} << 24);
// The error messages below quote these bounds as literal numbers (50331648, 8192, 134217728), so
// changing a constant means changing its message too.
constexpr std::size_t max_columns = zuv::tube::detail::max_contact_columns;
using zuv::tube::detail::max_dense_entries;

template <typename MatrixForm>
void check_solver_matrix(const MatrixForm& matrix) {
    // Works for the dense and the sparse form alike, since it only reads `row_count` and
    // `columns.size()`. It checks only the sizes the record claims, before the solver builds its
    // columns x columns Gram matrix.
    if (matrix.row_count > max_rows) {
        throw std::invalid_argument("matrix.row_count must be at most 50331648.");
    }
    if (matrix.columns.size() > max_columns) {
        throw std::invalid_argument("matrix must have at most 8192 columns.");
    }
}

// Counts every strut and kink whatever the `include_struts` or `include_kinks` flags say, so the
// bound covers the largest matrix the builder could make. Each contact is one column of 3N rows.
void check_contacts(const Polyline& points, const ResolvedTubeMetrics& tube, bool dense) {
    const std::size_t contacts = tube.struts.size() + tube.kinks.size();
    // Checked first, so the product on the dense test below starts from at most 8192 contacts.
    if (contacts > max_columns) {
        throw std::invalid_argument("tube must have at most 8192 struts and kinks.");
    }
    // Dense only: for example, 100 struts and 50 kinks on 200 points give 150 * 3 * 200 = 90,000
    // entries, well under the bound. The sparse form skips this test.
    if (dense && contacts * 3 * points.size() > max_dense_entries) {
        throw std::invalid_argument("tube and points would make a dense matrix of more than 134217728 entries.");
    }
}

template <typename Target>
void def_rigidity_builders(Target& target, const char* dense_name, const char* sparse_name) {
    // The two lambdas differ only in the `dense` flag passed to `check_contacts` and in which
    // builder they call. Both return whatever `ContactStressMap` builds.
    const auto dense = [](const Polyline& points, const ResolvedTubeMetrics& tube, bool include_struts,
                          bool include_kinks, double kink_finite_difference_step, bool use_analytic_kink_gradient) {
        check_contacts(points, tube, true);
        return ContactStressMap::build_rigidity_matrix(points, tube, include_struts, include_kinks,
                                                       kink_finite_difference_step, use_analytic_kink_gradient);
    };
    const auto sparse = [](const Polyline& points, const ResolvedTubeMetrics& tube, bool include_struts,
                           bool include_kinks, double kink_finite_difference_step, bool use_analytic_kink_gradient) {
        check_contacts(points, tube, false);
        return ContactStressMap::build_sparse_rigidity_matrix(points, tube, include_struts, include_kinks,
                                                              kink_finite_difference_step, use_analytic_kink_gradient);
    };
    // Built once so the dense and sparse builders share identical argument names and defaults.
    const auto args = std::make_tuple(py::arg("points"), py::arg("tube"), py::arg("include_struts") = true,
                                      py::arg("include_kinks") = true, py::arg("kink_finite_difference_step") = 1e-6,
                                      py::arg("use_analytic_kink_gradient") = true);
    // `std::apply` unpacks the tuple into the variadic `def_function`, so each name is registered
    // with all six `py::arg`s in the same order.
    std::apply([&](const auto&... a) { def_function(target, dense_name, dense, a...); }, args);
    std::apply([&](const auto&... a) { def_function(target, sparse_name, sparse, a...); }, args);
}

RigidityMatrix checked_sparse_to_dense(const SparseRigidityMatrix& sparse) {
    // `||` tests the row bound before the product is formed. Only the total entry count is
    // bounded, not the column count: 3000 rows * 100 columns = 300,000 entries passes, while the
    // 8192-column limit of `check_solver_matrix` is not applied here.
    if (sparse.row_count > max_rows || sparse.row_count * sparse.columns.size() > max_dense_entries) {
        throw std::invalid_argument("sparse.row_count times the number of columns must be at most 134217728.");
    }
    return ContactStressMap::sparse_to_dense(sparse);
}

// Solvers poll for Ctrl-C between iterations.
template <typename MatrixForm>
auto descent_solver(NNLSResult (*solve)(const MatrixForm&, const std::vector<double>&, std::size_t, double,
                                        const zuv::InterruptPoll&)) {
    // `MatrixForm` is deduced from the function pointer, so one template serves the dense and the
    // sparse solver. The returned lambda hides the poll from the Python signature and supplies the
    // Python one itself.
    return [solve](const MatrixForm& matrix, const std::vector<double>& target, std::size_t max_iterations,
                   double tolerance) {
        // Size limits are checked before `solve` runs, so an oversized record built in Python is
        // refused before the solver allocates anything.
        check_solver_matrix(matrix);
        return solve(matrix, target, max_iterations, tolerance, zuv::python_interrupt_poll());
    };
}

template <typename MatrixForm>
auto active_set_solver(NNLSResult (*solve)(const MatrixForm&, const std::vector<double>&, std::size_t, double,
                                           double, const zuv::InterruptPoll&)) {
    // Same as the descent wrapper, with the extra `ridge` argument passed through in its position
    // before the poll.
    return [solve](const MatrixForm& matrix, const std::vector<double>& target, std::size_t max_iterations,
                   double tolerance, double ridge) {
        check_solver_matrix(matrix);
        return solve(matrix, target, max_iterations, tolerance, ridge, zuv::python_interrupt_poll());
    };
}

template <typename Target, typename Solver>
void def_descent_solver(Target& target, const char* name, Solver solver) {
    // Descent solvers default to 5000 iterations; the active-set ones below default to 2000 with a
    // ridge of 1e-12.
    def_function(target, name, descent_solver(solver), py::arg("matrix"), py::arg("target"),
                 py::arg("max_iterations") = 5000, py::arg("tolerance") = 1e-10);
}

// The writers poll for Ctrl-C between blocks; an interrupted write leaves the
// old file in place. Their file I/O lets other threads run (a FIFO's reader
// may be one), so the matrix is taken by value: another thread may change the
// Python-owned record meanwhile.
template <typename Target>
void def_matrix_market_writer(Target& target, const char* name) {
    // The lambda given to `call_with_file_io` captures `sparse` and `path` by reference. Both are
    // parameters of the outer lambda and live until it returns.
    def_function(
        target, name,
        [](SparseRigidityMatrix sparse, const zuv::PathArg& path, bool one_based_indices) {
            zuv::call_with_file_io([&] {
                ContactStressMap::write_sparse_matrix_market(sparse, path, one_based_indices,
                                                             zuv::python_interrupt_poll());
            });
        },
        py::arg("sparse"), py::arg("path"), py::arg("one_based_indices") = true);
}

// `Write` is one of the vector writers of ContactStressMap.
template <typename Target, typename Write>
void def_vector_writer(Target& target, const char* name, Write write) {
    // `write` is a function pointer captured by value, so the lambda stays valid after
    // `def_vector_writer` returns.
    def_function(
        target, name,
        [write](const std::vector<double>& vector, const zuv::PathArg& path) {
            // The poll is supplied here, so Python callers pass only the vector and the path.
            zuv::call_with_file_io([&] { write(vector, path, zuv::python_interrupt_poll()); });
        },
        py::arg("vector"), py::arg("path"));
}

template <typename Target, typename Solver>
void def_active_set_solver(Target& target, const char* name, Solver solver) {
    // Registers the active-set wrapper with its own defaults, which differ from the descent
    // defaults.
    def_function(target, name, active_set_solver(solver), py::arg("matrix"), py::arg("target"),
                 py::arg("max_iterations") = 2000, py::arg("tolerance") = 1e-10, py::arg("ridge") = 1e-12);
}

template <typename Target>
void def_diagnostics(Target& target, const char* name) {
    // Registered both as `ContactStressMap.diagnose_length_criticality` and as the module function
    // `resolved_tube_kkt_diagnostics`, with the same defaults.
    def_function(
        target, name,
        [](const Polyline& points, const ResolvedTubeMetrics& tube, bool solve_nnls, std::size_t max_iterations,
           double tolerance, bool use_sparse_solver, bool use_analytic_kink_gradient, bool use_active_set_solver) {
            // The dense-entry bound applies only when the dense path is chosen; with the default
            // `use_sparse_solver = true` only the 8192-contact bound is checked.
            check_contacts(points, tube, !use_sparse_solver);
            return ContactStressMap::diagnose_length_criticality(points, tube, solve_nnls, max_iterations, tolerance,
                                                                 use_sparse_solver, use_analytic_kink_gradient,
                                                                 use_active_set_solver, zuv::python_interrupt_poll());
        },
        py::arg("points"), py::arg("tube"), py::arg("solve_nnls") = true, py::arg("max_iterations") = 5000,
        py::arg("tolerance") = 1e-10, py::arg("use_sparse_solver") = true, py::arg("use_analytic_kink_gradient") = true,
        py::arg("use_active_set_solver") = true);
}

// Same defaults as `analyze` (2, 0.001, 0.001). The poll lets Ctrl-C stop the analyses this runs.
Polyline rescale_interruptibly(const Polyline& points, double target_thickness, int skip_neighbors,
                               double contact_tol, double equilateral_tol) {
    return ResolvedTubeTightener::rescale_to_thickness(points, target_thickness, skip_neighbors, contact_tol,
                                                       equilateral_tol, zuv::python_interrupt_poll());
}

// Adds only the poll; the target thickness and the options pass through unchanged.
Polyline correct_interruptibly(const Polyline& points, double target_thickness, const TighteningOptions& options) {
    return ResolvedTubeTightener::correct_thickness(points, target_thickness, options, zuv::python_interrupt_poll());
}

// Ctrl-C stops a run (between trials, or inside an analysis or a solve) with KeyboardInterrupt.
TighteningResult tighten_interruptibly(const Polyline& initial_points, const TighteningOptions& options) {
    return ResolvedTubeTightener::tighten(initial_points, options, zuv::python_interrupt_poll());
}

// Returns a Python tuple (gradient, diagnostics), since the C++ call reports its diagnostics
// through a pointer rather than its result.
std::tuple<std::vector<double>, ContactStressDiagnostics> projected_gradient_with_diagnostics(
    const Polyline& points, const ResolvedTubeMetrics& tube, const TighteningOptions& options) {
    // The dense bound is checked only when the options select the dense solver, mirroring
    // `def_diagnostics`.
    check_contacts(points, tube, !options.use_sparse_solver);
    // Default-constructed and filled by `projected_gradient_flat` through the pointer; the caller
    // never sees it half-built.
    ContactStressDiagnostics diag;
    std::vector<double> gradient = ResolvedTubeTightener::projected_gradient_flat(points, tube, options, &diag,
                                                                                  zuv::python_interrupt_poll());
    // Moves both parts into the tuple rather than copying the gradient vector.
    return {std::move(gradient), std::move(diag)};
}

// Every `options` default below is this one Python object, so these methods all start from the
// same `TighteningOptions` value.
void register_tightener_methods(py::module_& m, const py::object& default_options) {
    // Only static methods are registered; as with the geometry class, Python gets no constructor.
    py::class_<ResolvedTubeTightener>(m, "ResolvedTubeTightener")
        .def_static("rescale_to_thickness", &rescale_interruptibly, py::arg("points"),
                    py::arg("target_thickness"), py::arg("skip_neighbors") = 2, py::arg("contact_tol") = 0.001,
                    py::arg("equilateral_tol") = 0.001)
        .def_static("correct_thickness", &correct_interruptibly, py::arg("points"),
                    py::arg("target_thickness"), py::arg("options") = default_options)
        .def_static("projected_gradient_flat", &projected_gradient_with_diagnostics, py::arg("points"),
                    py::arg("tube"), py::arg("options") = default_options)
        .def_static("tighten", &tighten_interruptibly, py::arg("initial_points"), py::arg("options") = default_options);
}

void register_contact_stress_methods(py::module_& m) {
    // Kept in a named variable so the helper templates can take it as `Target`, where
    // `def_function` picks `def_static`.
    py::class_<ContactStressMap> cls(m, "ContactStressMap");
    // Registered here under the class names; `register_module_functions` registers the same
    // lambdas again under `resolved_tube_` names.
    def_rigidity_builders(cls, "build_rigidity_matrix", "build_sparse_rigidity_matrix");
    // Only the total entry count is checked before conversion; see `checked_sparse_to_dense`.
    cls.def_static("sparse_to_dense", &checked_sparse_to_dense, py::arg("sparse"));
    def_matrix_market_writer(cls, "write_sparse_matrix_market");
    // Each writer is bound through the same template; only the `ContactStressMap` function pointer
    // differs.
    def_vector_writer(cls, "write_vector_market", &ContactStressMap::write_vector_market);
    def_vector_writer(cls, "write_vector_csv", &ContactStressMap::write_vector_csv);
    // The dense and sparse descent solvers share one template; the pointer type decides which
    // matrix form the Python argument must be.
    def_descent_solver(cls, "solve_nonnegative_least_squares", &ContactStressMap::solve_nonnegative_least_squares);
    def_descent_solver(cls, "solve_nonnegative_least_squares_sparse",
                       &ContactStressMap::solve_nonnegative_least_squares_sparse);
    // Both active-set variants go through `active_set_solver`, which adds the `ridge` argument.
    def_active_set_solver(cls, "solve_nonnegative_least_squares_active_set",
                          &ContactStressMap::solve_nonnegative_least_squares_active_set);
    def_active_set_solver(cls, "solve_nonnegative_least_squares_sparse_active_set",
                          &ContactStressMap::solve_nonnegative_least_squares_sparse_active_set);
    // Takes both the points and the tube record, checked by `check_contacts` before the analysis
    // runs.
    def_diagnostics(cls, "diagnose_length_criticality");
}

// Module functions in their fixed order.
void register_module_functions(py::module_& m, const py::object& default_options) {
    // Same wrapper and defaults as the class method `analyze`, so the two Python names behave
    // identically.
    m.def("resolved_tube_analyze", &analyze_interruptibly, py::arg("points"), py::arg("skip_neighbors") = 2,
          py::arg("contact_tol") = 0.001, py::arg("equilateral_tol") = 0.001);
    m.def("resolved_tube_length", &ResolvedTubeGeometry::length, py::arg("points"));
    m.def("resolved_tube_minrad", &ResolvedTubeGeometry::global_minrad, py::arg("points"));
    m.def("resolved_tube_lower_bound_rad", &ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad);
    m.def("resolved_tube_length_gradient_flat", &ResolvedTubeGeometry::length_gradient_flat, py::arg("points"));
    // Only the Python names differ from the class versions; the size checks are the same.
    def_rigidity_builders(m, "resolved_tube_build_rigidity_matrix", "resolved_tube_build_sparse_rigidity_matrix");
    def_matrix_market_writer(m, "resolved_tube_write_matrix_market");
    def_vector_writer(m, "resolved_tube_write_vector_market", &ContactStressMap::write_vector_market);
    // Only the sparse active-set solver has a module-level name; its defaults come from
    // `def_active_set_solver`.
    def_active_set_solver(m, "resolved_tube_solve_active_set",
                          &ContactStressMap::solve_nonnegative_least_squares_sparse_active_set);
    def_diagnostics(m, "resolved_tube_kkt_diagnostics");
    // Uses the shared `default_options` object, like the tightener class method.
    m.def("resolved_tube_tighten", &tighten_interruptibly, py::arg("initial_points"),
          py::arg("options") = default_options);
    m.def("resolved_tube_projected_gradient", &projected_gradient_with_diagnostics, py::arg("points"), py::arg("tube"),
          py::arg("options") = default_options);
}

}  // namespace

// Entry point called with the extension module. Every class and function in this file is attached
// to `m` in the order of the calls below.
void bind_resolved_tube_geometry(py::module_& m) {
    // Must come first: `py::cast(TighteningOptions{})` below throws unless that class is already
    // registered, and the later functions take or return the record types.
    zuv::tube_registration::register_records(m);
    // One default options object, made once the class exists and shared by
    // every function that takes options.
    const py::object default_options = py::cast(TighteningOptions{});
    // Geometry, tightener and contact-stress classes come before the module functions, matching
    // the fixed registration order.
    register_geometry_methods(m);
    register_tightener_methods(m, default_options);
    register_contact_stress_methods(m);
    // Receives the same default options object as the tightener class, so module and class
    // functions share one default.
    register_module_functions(m, default_options);
}
