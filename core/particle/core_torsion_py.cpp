#include <pybind11/stl.h>

#include "core/gates/link_field_gate.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

void register_link_field_gate(py::module_& m) {
    using zuv::LinkFieldGateAPI;
    using zuv::LinkFieldGateResult;
    using zuv::LinkGateFailure;

    // A classic enumeration, so LinkGateFailure(9) can be built and named.
    py::enum_<LinkGateFailure>(m, "LinkGateFailure")
        .value("None_", LinkGateFailure::None_)
        .value("E", LinkGateFailure::E)
        .value("T", LinkGateFailure::T)
        .value("N", LinkGateFailure::N)
        .value("M", LinkGateFailure::M);

    py::class_<LinkFieldGateResult>(m, "LinkFieldGateResult")
        .def_readonly("passed", &LinkFieldGateResult::passed)
        .def_readonly("failure", &LinkFieldGateResult::failure)
        .def_readonly("rho_star", &LinkFieldGateResult::rho_star)
        .def_readonly("Gamma_star", &LinkFieldGateResult::Gamma_star)
        .def_readonly("r_star", &LinkFieldGateResult::r_star)
        .def_readonly("phase_residual", &LinkFieldGateResult::phase_residual)
        .def_readonly("epistemic_status", &LinkFieldGateResult::epistemic_status);

    py::class_<LinkFieldGateAPI>(m, "LinkFieldGateAPI")
        .def_static("failure_name", &LinkFieldGateAPI::failure_name)
        .def_static("evaluate", &LinkFieldGateAPI::evaluate, py::arg("rho_star"), py::arg("Gamma_star"),
                    py::arg("r_star"), py::arg("phase_residual"), py::arg("tol") = 1e-6);
}

}  // namespace

// The torsion records and CoreTorsionAPI take the first places of this
// function; the link-field gate's names always come after them.
void bind_core_torsion(py::module_& m) {
    register_link_field_gate(m);
}
