// TrefoilOperator: grids, finite-difference operators, potentials and the
// Schrödinger matrix, in their registration order.
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/spectral/trefoil_operator_py.hpp"

namespace py = pybind11;

namespace zuv::trefoil_py {

namespace {

DoubleArray second_difference(double u_min, double u_max, std::uint64_t n, std::int32_t boundary_mode,
                              bool force_center_dirichlet) {
    // Builders that return an n·n matrix are checked against kMaxMatrixOrder. Those that return a
    // length-n vector are checked against kMaxVectorLength.
    require_n_at_most("build_second_difference", n, kMaxMatrixOrder);
    return matrix_to_numpy(
        spectral::build_second_difference(grid_of(u_min, u_max, n), boundary_of(boundary_mode, force_center_dirichlet)),
        n);
}

DoubleArray kinetic(double u_min, double u_max, std::uint64_t n, std::int32_t boundary_mode,
                    bool force_center_dirichlet, double kinetic_prefactor) {
    require_n_at_most("build_laplacian_schrodinger_kinetic", n, kMaxMatrixOrder);
    // kinetic_prefactor is forwarded unchanged. boundary_of turns the integer mode and the centre
    // flag into the options record the core builders take.
    return matrix_to_numpy(spectral::build_laplacian_schrodinger_kinetic(
                               grid_of(u_min, u_max, n), boundary_of(boundary_mode, force_center_dirichlet),
                               kinetic_prefactor),
                           n);
}

DoubleArray potential_from_nodes(double u_min, double u_max, std::uint64_t n, const DoubleArray& target_nodes,
                                 double well_amplitude, double well_sigma, double harmonic_coeff,
                                 double quartic_coeff, double constant_shift) {
    require_n_at_most("build_potential_from_nodes", n, kMaxVectorLength);
    require_1d(target_nodes, "build_potential_from_nodes(target_nodes)");
    // target_nodes may have any length. The Python interrupt poll is passed so that a long build
    // over many nodes can be stopped from Python.
    return to_numpy(spectral::build_potential_from_nodes(
        grid_of(u_min, u_max, n), target_nodes.data(), static_cast<std::size_t>(target_nodes.size()), well_amplitude,
        well_sigma, harmonic_coeff, quartic_coeff, constant_shift, python_interrupt_poll()));
}

// trace·scale + shift, then the box smoothing a positive strength asks for.
DoubleArray potential_from_trace_density(const DoubleArray& trace_density, double scale, double constant_shift,
                                         double smooth_strength) {
    require_1d(trace_density, "build_potential_from_trace_density(trace_density)");
    // The trace density's length sets the output length. It is not capped, since the data already
    // exists in the caller's array.
    const auto count = static_cast<std::size_t>(trace_density.size());
    std::vector<double> v =
        spectral::build_potential_from_trace_density(trace_density.data(), count, scale, constant_shift);
    // smoothing_halfwidth turns the strength and the sample count into a window half-width. Only a
    // positive half-width runs the box smoothing, so the default strength of 0 returns the scaled
    // and shifted values as they are.
    const std::int64_t halfwidth = spectral::smoothing_halfwidth(smooth_strength, count);
    if (halfwidth > 0) {
        v = spectral::smooth_potential_box(v.data(), count, halfwidth, python_interrupt_poll());
    }
    return to_numpy(v);
}

DoubleArray schrodinger_matrix(double u_min, double u_max, std::uint64_t n, std::int32_t boundary_mode,
                               bool force_center_dirichlet, const DoubleArray& potential, double kinetic_prefactor) {
    require_n_at_most("assemble_schrodinger_matrix", n, kMaxMatrixOrder);
    require_1d(potential, "assemble_schrodinger_matrix(potential)");
    // The assembly reads one potential value per grid point, so a length other than n is refused
    // before the grid is built.
    if (static_cast<std::uint64_t>(potential.size()) != n) {
        throw std::runtime_error("assemble_schrodinger_matrix: potential length must equal n");
    }
    return matrix_to_numpy(spectral::assemble_schrodinger_matrix(grid_of(u_min, u_max, n),
                                                                 boundary_of(boundary_mode, force_center_dirichlet),
                                                                 potential.data(), kinetic_prefactor),
                           n);
}

}  // namespace

void register_operator_methods(TrefoilOperatorClass& cls) {
    cls.def_static(
        "build_identity",
        [](std::uint64_t n) {
            require_n_at_most("build_identity", n, kMaxMatrixOrder);
            // The identity's order comes straight from n, checked against the matrix cap.
            return matrix_to_numpy(spectral::build_identity(n), n);
        },
        py::arg("n"));
    cls.def_static(
        "build_uniform_grid",
        [](double u_min, double u_max, std::uint64_t n) {
            require_n_at_most("build_uniform_grid", n, kMaxVectorLength);
            return to_numpy(spectral::build_uniform_grid(grid_of(u_min, u_max, n)));
        },
        py::arg("u_min"), py::arg("u_max"), py::arg("n"));
    // Both boundary arguments have defaults here: mode 0 and the centre Dirichlet flag on.
    // assemble_schrodinger_matrix below requires callers to pass them explicitly.
    cls.def_static("build_second_difference", &second_difference, py::arg("u_min"), py::arg("u_max"), py::arg("n"),
                   py::arg("boundary_mode") = 0, py::arg("force_center_dirichlet") = true);
    cls.def_static("build_laplacian_schrodinger_kinetic", &kinetic, py::arg("u_min"), py::arg("u_max"), py::arg("n"),
                   py::arg("boundary_mode") = 0, py::arg("force_center_dirichlet") = true,
                   py::arg("kinetic_prefactor") = 1.0);
    cls.def_static(
        "build_potential_from_options",
        [](double u_min, double u_max, std::uint64_t n, const PotentialOptions& opts) {
            require_n_at_most("build_potential_from_options", n, kMaxVectorLength);
            // The options record is passed whole, including its list of Gaussian wells. The
            // interrupt poll lets a long evaluation over many wells be stopped.
            return to_numpy(
                spectral::build_potential_from_options(grid_of(u_min, u_max, n), opts, python_interrupt_poll()));
        },
        py::arg("u_min"), py::arg("u_max"), py::arg("n"), py::arg("opts"));
    cls.def_static("build_potential_from_nodes", &potential_from_nodes, py::arg("u_min"), py::arg("u_max"),
                   py::arg("n"), py::arg("target_nodes"), py::arg("well_amplitude"), py::arg("well_sigma"),
                   py::arg("harmonic_coeff") = 0.0, py::arg("quartic_coeff") = 0.0, py::arg("constant_shift") = 0.0);
    // The keyword order here is scale, constant_shift, smooth_strength.
    // build_potential_from_phi_abs below takes scale, smooth_strength, constant_shift, so
    // positional calls to the two are not interchangeable.
    cls.def_static("build_potential_from_trace_density", &potential_from_trace_density, py::arg("trace_density"),
                   py::arg("scale"), py::arg("constant_shift") = 0.0, py::arg("smooth_strength") = 0.0);
    cls.def_static(
        "build_potential_from_phi_abs",
        [](const DoubleArray& phi_abs, double scale, double smooth_strength, double constant_shift) {
            require_1d(phi_abs, "build_potential_from_phi_abs(phi_abs)");
            // Smoothing is done inside the core routine, unlike the trace-density binding above,
            // which calls the half-width and box-smoothing steps itself.
            return to_numpy(spectral::build_potential_from_phi_abs(phi_abs.data(),
                                                                   static_cast<std::size_t>(phi_abs.size()), scale,
                                                                   smooth_strength, constant_shift,
                                                                   python_interrupt_poll()));
        },
        py::arg("phi_abs"), py::arg("scale"), py::arg("smooth_strength") = 0.0, py::arg("constant_shift") = 0.0);
    // boundary_mode and force_center_dirichlet have no defaults here and must be given. Only
    // kinetic_prefactor defaults, to 1.
    cls.def_static("assemble_schrodinger_matrix", &schrodinger_matrix, py::arg("u_min"), py::arg("u_max"),
                   py::arg("n"), py::arg("boundary_mode"), py::arg("force_center_dirichlet"), py::arg("potential"),
                   py::arg("kinetic_prefactor") = 1.0);
    cls.def_static(
        "apply_diagonal_shift",
        [](const DoubleArray& matrix, double shift) {
            // Any square matrix is accepted. The order is taken from its shape and passed to the
            // core, which returns a new matrix rather than changing the input.
            const std::size_t n = require_square(matrix, "apply_diagonal_shift: matrix must be square (n,n)");
            return matrix_to_numpy(spectral::apply_diagonal_shift(matrix.data(), n, shift), n);
        },
        py::arg("matrix"), py::arg("shift"));
}

}  // namespace zuv::trefoil_py
