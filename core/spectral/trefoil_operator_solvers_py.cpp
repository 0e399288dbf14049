// TrefoilOperator: the Jacobi eigensolver, spectral statistics and the two
// anchored operators, in their registration order. Eigen-results leave as a
// dict {"eigenvalues", "eigenvectors" (None when not computed), "n"}.
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/jacobi_eigensolver.hpp"
#include "core/spectral/trefoil_operator_py.hpp"

namespace py = pybind11;

namespace zuv::trefoil_py {

namespace {

// A histogram holds n_bins doubles.
constexpr std::uint64_t kMaxHistogramBins = std::uint64_t{1} << 27;

// Every eigen-result leaves through this dict. The eigenvalues go through to_numpy. The
// eigenvectors, held flat, are handed to matrix_to_numpy with result.n as the matrix order.
py::dict spectral_result_to_dict(const SpectralResult& result) {
    py::dict out;
    out["eigenvalues"] = to_numpy(result.eigenvalues);
    // An empty eigenvectors vector becomes None instead of being passed to matrix_to_numpy.
    if (result.eigenvectors.empty()) {
        out["eigenvectors"] = py::none();
    } else {
        out["eigenvectors"] = matrix_to_numpy(result.eigenvectors, static_cast<std::size_t>(result.n));
    }
    // n comes from the result, not from the caller's input shape.
    out["n"] = result.n;
    return out;
}

// The element count as size_t: the length each spectral routine takes next to data().
std::size_t count_of(const DoubleArray& array) { return static_cast<std::size_t>(array.size()); }

// Bounds n before any operator is built. The operator is n × n, so at the limit of 8192 that is
// 8192² = 67,108,864 doubles, or 512 MiB.
py::dict node_anchored(double u_min, double u_max, std::uint64_t n, std::int32_t boundary_mode,
                       bool force_center_dirichlet, const DoubleArray& target_nodes, double well_amplitude,
                       double well_sigma, double harmonic_coeff, double quartic_coeff, double constant_shift,
                       double kinetic_prefactor, std::uint64_t max_sweeps, double tol, bool sort_ascending) {
    require_n_at_most("build_and_solve_node_anchored_operator", n, kMaxMatrixOrder);
    // Only a one-dimensional target_nodes passes. Its data pointer and count_of length reach the
    // builder as they are.
    require_1d(target_nodes, "build_and_solve_node_anchored_operator(target_nodes)");
    // grid_of and boundary_of pack the scalar arguments into Grid1D and BoundaryOptions. The
    // builder's SpectralResult then leaves through spectral_result_to_dict.
    return spectral_result_to_dict(TrefoilOperator::buildAndSolveNodeAnchoredOperator(
        grid_of(u_min, u_max, n), boundary_of(boundary_mode, force_center_dirichlet), target_nodes.data(),
        count_of(target_nodes), well_amplitude, well_sigma, harmonic_coeff, quartic_coeff, constant_shift,
        kinetic_prefactor, max_sweeps, tol, sort_ascending, python_interrupt_poll()));
}

// Follows the same sequence as node_anchored: bound n by kMaxMatrixOrder, require a 1-D
// trace_density, pack grid and boundary, build, solve and convert.
py::dict trace_anchored(double u_min, double u_max, std::uint64_t n, std::int32_t boundary_mode,
                        bool force_center_dirichlet, const DoubleArray& trace_density, double trace_scale,
                        double smooth_strength, double constant_shift, double kinetic_prefactor,
                        std::uint64_t max_sweeps, double tol, bool sort_ascending) {
    require_n_at_most("build_and_solve_trace_anchored_operator", n, kMaxMatrixOrder);
    require_1d(trace_density, "build_and_solve_trace_anchored_operator(trace_density)");
    return spectral_result_to_dict(TrefoilOperator::buildAndSolveTraceAnchoredOperator(
        grid_of(u_min, u_max, n), boundary_of(boundary_mode, force_center_dirichlet), trace_density.data(),
        count_of(trace_density), trace_scale, smooth_strength, constant_shift, kinetic_prefactor, max_sweeps, tol,
        sort_ascending, python_interrupt_poll()));
}

}  // namespace

// Every method is static, and the def_static calls fix the order in which they are registered on
// the class.
void register_solver_methods(TrefoilOperatorClass& cls) {
    cls.def_static(
        "eigenvalues",
        [](const DoubleArray& matrix, std::uint64_t max_sweeps, double tol, bool sort_ascending) {
            // require_square rejects a non-square input and returns its order n. The finiteness
            // check then runs before the solver, so a NaN or infinite entry raises with this
            // message instead of reaching the sweeps.
            const std::size_t n = require_square(matrix, "eigenvalues: matrix must be square (n,n)");
            spectral::require_finite_matrix(matrix.data(), n, "eigenvalues: matrix must be finite");
            return to_numpy(
                spectral::eigenvalues(matrix.data(), n, max_sweeps, tol, sort_ascending, python_interrupt_poll()));
        },
        py::arg("matrix"), py::arg("max_sweeps") = 100, py::arg("tol") = 1e-12, py::arg("sort_ascending") = true);
    cls.def_static(
        "trace_from_diagonal",
        [](const DoubleArray& matrix) {
            // Only squareness is checked here, not finiteness, so non-finite diagonal entries
            // reach the trace as they are.
            const std::size_t n = require_square(matrix, "trace_from_diagonal: matrix must be square (n,n)");
            return spectral::trace_from_diagonal(matrix.data(), n);
        },
        py::arg("matrix"));
    cls.def_static(
        "logdet_from_eigenvalues",
        [](const DoubleArray& eigenvalues, double regularization) {
            // regularization defaults to 1e-15 and is passed through unchanged with the eigenvalue
            // count.
            require_1d(eigenvalues, "logdet_from_eigenvalues(eigenvalues)");
            return spectral::log_det_from_eigenvalues(eigenvalues.data(), count_of(eigenvalues), regularization);
        },
        py::arg("eigenvalues"), py::arg("regularization") = 1e-15);
    cls.def_static(
        "spectral_density_histogram",
        [](const DoubleArray& eigenvalues, double x_min, double x_max, std::uint64_t n_bins) {
            require_1d(eigenvalues, "spectral_density_histogram(eigenvalues)");
            // 2^27 = 134,217,728 bins of one double each is 1 GiB. The comparison happens before
            // the histogram is allocated, and the limit matches the number in the message.
            if (n_bins > kMaxHistogramBins) {
                throw std::invalid_argument("spectral_density_histogram: n_bins must be at most 134217728");
            }
            return to_numpy(
                spectral::spectral_density_histogram(eigenvalues.data(), count_of(eigenvalues), x_min, x_max, n_bins));
        },
        py::arg("eigenvalues"), py::arg("x_min"), py::arg("x_max"), py::arg("n_bins"));
    cls.def_static(
        "jacobi_eigensolve_symmetric",
        [](const DoubleArray& matrix, bool compute_eigenvectors, std::uint64_t max_sweeps, double tol,
           bool sort_ascending) {
            // Uses the same shape and finiteness checks as eigenvalues. compute_eigenvectors goes
            // to the solver, and the dict's eigenvectors entry is None whenever the result carries
            // none.
            const std::size_t n = require_square(matrix, "jacobi_eigensolve_symmetric: matrix must be square (n,n)");
            spectral::require_finite_matrix(matrix.data(), n, "jacobi_eigensolve_symmetric: matrix must be finite");
            return spectral_result_to_dict(spectral::jacobi_eigen_solve_symmetric(
                matrix.data(), n, compute_eigenvectors, max_sweeps, tol, sort_ascending, python_interrupt_poll()));
        },
        py::arg("matrix"), py::arg("compute_eigenvectors") = true, py::arg("max_sweeps") = 100, py::arg("tol") = 1e-12,
        py::arg("sort_ascending") = true);
    // The py::arg names bind, in order, to node_anchored's parameters, so adding or reordering a
    // parameter means doing the same here. Everything from harmonic_coeff on has a default.
    cls.def_static("build_and_solve_node_anchored_operator", &node_anchored, py::arg("u_min"), py::arg("u_max"),
                   py::arg("n"), py::arg("boundary_mode"), py::arg("force_center_dirichlet"), py::arg("target_nodes"),
                   py::arg("well_amplitude"), py::arg("well_sigma"), py::arg("harmonic_coeff") = 0.0,
                   py::arg("quartic_coeff") = 0.0, py::arg("constant_shift") = 0.0, py::arg("kinetic_prefactor") = 1.0,
                   py::arg("max_sweeps") = 100, py::arg("tol") = 1e-12, py::arg("sort_ascending") = true);
    // Parameters from smooth_strength on have defaults; trace_scale, like the grid and boundary
    // arguments, must be given.
    cls.def_static("build_and_solve_trace_anchored_operator", &trace_anchored, py::arg("u_min"), py::arg("u_max"),
                   py::arg("n"), py::arg("boundary_mode"), py::arg("force_center_dirichlet"),
                   py::arg("trace_density"), py::arg("trace_scale"), py::arg("smooth_strength") = 0.0,
                   py::arg("constant_shift") = 0.0, py::arg("kinetic_prefactor") = 1.0, py::arg("max_sweeps") = 100,
                   py::arg("tol") = 1e-12, py::arg("sort_ascending") = true);
    cls.def_static(
        "nearest_eigenvalues_to_targets",
        [](const DoubleArray& eigenvalues, const DoubleArray& targets) {
            // Each array is checked on its own, so the error names which argument was not 1-D.
            require_1d(eigenvalues, "nearest_eigenvalues_to_targets(eigenvalues)");
            require_1d(targets, "nearest_eigenvalues_to_targets(targets)");
            return to_numpy(spectral::nearest_eigenvalues_to_targets(eigenvalues.data(), count_of(eigenvalues),
                                                                     targets.data(), count_of(targets),
                                                                     python_interrupt_poll()));
        },
        py::arg("eigenvalues"), py::arg("targets"));
}

}  // namespace zuv::trefoil_py
