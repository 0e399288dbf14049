/*
 * Registers the Lamb–Oseen and Hill formulas as module-level functions, and the golden NLS closure
 * as a Python class together with its density-regime enum. The two root-finding methods are
 * wrapped in lambdas that hand them a poll of Python's interrupt state, so a long search can be
 * stopped from Python. Every other method is bound directly to its C++ member.
 */
#include "core/common/py_boundary.hpp"
#include "core/particle/golden_nls_closure.hpp"
#include "core/particle/vortex_ring.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_vortex_ring(py::module_& m) {
    using zuv::GoldenNLSClosure;
    using zuv::VortexRing;

    // Positional arguments only (no names), no doc strings.
    m.def("lamb_oseen_velocity", &VortexRing::lamb_oseen_velocity);
    m.def("lamb_oseen_vorticity", &VortexRing::lamb_oseen_vorticity);
    m.def("hill_streamfunction", &VortexRing::hill_streamfunction);
    m.def("hill_vorticity", &VortexRing::hill_vorticity);
    m.def("hill_circulation", &VortexRing::hill_circulation);
    m.def("hill_velocity", &VortexRing::hill_velocity);

    // export_values also places EFFECTIVE_FLUID and CORE_DOMINATED in the module namespace, beside
    // their attributes on DensityRegime.
    py::enum_<GoldenNLSClosure::DensityRegime>(m, "DensityRegime")
        .value("EFFECTIVE_FLUID", GoldenNLSClosure::EFFECTIVE_FLUID)
        .value("CORE_DOMINATED", GoldenNLSClosure::CORE_DOMINATED)
        .export_values();

    // Read once at compile time, so that the three methods taking a target mass share one keyword
    // default.
    constexpr double target = GoldenNLSClosure::kDefaultTargetMass;
    py::class_<GoldenNLSClosure>(m, "GoldenNLSClosure")
        .def(py::init<GoldenNLSClosure::DensityRegime>(), py::arg("regime") = GoldenNLSClosure::CORE_DOMINATED)
        .def("set_regime", &GoldenNLSClosure::set_regime, zuv::changes_object)
        .def("get_active_density", &GoldenNLSClosure::get_active_density)
        .def("calculate_loop_energy", &GoldenNLSClosure::calculate_loop_energy, py::arg("R"))
        .def("calculate_loop_mass", &GoldenNLSClosure::calculate_loop_mass, py::arg("R"))
        .def("calculate_screened_mass", &GoldenNLSClosure::calculate_screened_mass, py::arg("bare_mass"),
             py::arg("double_k"))
        .def(
            "infer_geometric_ratio",
            [](const GoldenNLSClosure& self, double target_mass, double tolerance, std::int32_t max_iter) {
                // The lambda keeps the Python signature to three arguments. A fresh interrupt poll
                // is made on each call and passed as the trailing argument.
                return self.infer_geometric_ratio(target_mass, tolerance, max_iter, zuv::python_interrupt_poll());
            },
            py::arg("target_mass") = target, py::arg("tolerance") = 1e-12, py::arg("max_iter") = 100)
        .def(
            "infer_geometric_ratio_safe",
            [](const GoldenNLSClosure& self, double target_mass, double x0, double x_min, double x_max, double x_tol,
               double f_tol, std::int32_t max_iter) {
                // The seven Python arguments are passed through in their declared order, followed
                // by a fresh interrupt poll.
                return self.infer_geometric_ratio_safe(target_mass, x0, x_min, x_max, x_tol, f_tol, max_iter,
                                                       zuv::python_interrupt_poll());
            },
            py::arg("target_mass") = target, py::arg("x0") = 1.0, py::arg("x_min") = 1e-06, py::arg("x_max") = 10.0,
            py::arg("x_tol") = 1e-12, py::arg("f_tol") = 1e-12, py::arg("max_iter") = 100)
        .def("geometric_ratio_residual", &GoldenNLSClosure::geometric_ratio_residual, py::arg("x"),
             py::arg("target_mass") = target)
        .def_static("infer_effective_base", &GoldenNLSClosure::infer_effective_base, py::arg("ratio"),
                    py::arg("exponent_n"))
        .def_static("predicted_ratio_from_base", &GoldenNLSClosure::predicted_ratio_from_base, py::arg("base"),
                    py::arg("exponent_n"))
        .def_static("relative_error", &GoldenNLSClosure::relative_error, py::arg("predicted"), py::arg("observed"));
}
