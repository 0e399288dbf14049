#include <pybind11/stl.h>

#include "core/dynamics/biot_savart_gate.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

// The Biot–Savart gate of the dynamics, registered after this topic's own
// certificate classes.
void register_biot_savart_gate(py::module_& m) {
    using zuv::BiotSavartGateResult;
    py::class_<BiotSavartGateResult>(m, "BiotSavartGateResult")
        .def_readonly("status", &BiotSavartGateResult::status)
        .def_readonly("observable", &BiotSavartGateResult::observable)
        .def_readonly("estimated_limit", &BiotSavartGateResult::estimated_limit)
        .def_readonly("relative_residual", &BiotSavartGateResult::relative_residual)
        .def_readonly("boundary_margin", &BiotSavartGateResult::boundary_margin)
        .def_readonly("sample_count", &BiotSavartGateResult::sample_count)
        .def_readonly("regularization_id", &BiotSavartGateResult::regularization_id);
    py::class_<zuv::BiotSavartGateAPI>(m, "BiotSavartGateAPI")
        .def_static("evaluate", &zuv::BiotSavartGateAPI::evaluate, py::arg("observable"), py::arg("estimated_limit"),
                    py::arg("boundary_margin"), py::arg("min_boundary_margin"), py::arg("sample_count"),
                    py::arg("regularization_id"), py::arg("residual_tol") = 1e-3,
                    py::arg("use_four_pi_identity") = true);
}

}  // namespace

void bind_polygonal_smooth_certificate(py::module_& m) {
    register_biot_savart_gate(m);
}
