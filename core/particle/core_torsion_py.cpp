/*
 * Registers the torsion-mass and anisotropy API and the link-field gate in one Python module, each
 * with its result records as read-only classes. Nothing here computes anything. The torsion calls
 * report rejected input in their ok and NaN fields rather than as Python exceptions.
 */
#include "core/common/py_boundary.hpp"
#include "core/gates/link_field_gate.hpp"
#include "core/particle/core_torsion.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

void register_core_torsion(py::module_& m) {
    using zuv::AnisotropyResiduals;
    using zuv::CoreTorsionAPI;
    using zuv::TorsionMassResult;

    // The fields are read-only, so Python can read each value of a returned record but cannot
    // change it. convention comes back as a str.
    py::class_<TorsionMassResult>(m, "TorsionMassResult")
        .def_readonly("mass", &TorsionMassResult::mass)
        .def_readonly("dimensional_residual", &TorsionMassResult::dimensional_residual)
        .def_readonly("convention", &TorsionMassResult::convention)
        .def_readonly("ok", &TorsionMassResult::ok);

    // epistemic_status holds the open-research gate label, which anisotropy_residuals sets on
    // every result, including rejected ones.
    py::class_<AnisotropyResiduals>(m, "AnisotropyResiduals")
        .def_readonly("chi_hat", &AnisotropyResiduals::chi_hat)
        .def_readonly("delta_aniso", &AnisotropyResiduals::delta_aniso)
        .def_readonly("normalization", &AnisotropyResiduals::normalization)
        .def_readonly("ok", &AnisotropyResiduals::ok)
        .def_readonly("epistemic_status", &AnisotropyResiduals::epistemic_status);

    // The matrix arrives as a std::array, so any other length than nine is the
    // binding layer's TypeError.
    py::class_<CoreTorsionAPI>(m, "CoreTorsionAPI")
        .def_static("torsion_inertial_mass", &CoreTorsionAPI::torsion_inertial_mass, py::arg("E0"), py::arg("I"),
                    py::arg("c_T"))
        .def_static("torsion_inertial_mass_legacy_factor2", &CoreTorsionAPI::torsion_inertial_mass_legacy_factor2,
                    py::arg("E0"), py::arg("I"), py::arg("c_T"))
        .def_static("anisotropy_residuals", &CoreTorsionAPI::anisotropy_residuals, py::arg("M_row_major"),
                    py::arg("E0"), py::arg("c_T"));
}

// The enumeration's first value is exposed as None_ because None is a Python keyword and could not
// be used as an attribute name.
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

    // Mirrors the gate's result record field by field, all read-only.
    py::class_<LinkFieldGateResult>(m, "LinkFieldGateResult")
        .def_readonly("passed", &LinkFieldGateResult::passed)
        .def_readonly("failure", &LinkFieldGateResult::failure)
        .def_readonly("rho_star", &LinkFieldGateResult::rho_star)
        .def_readonly("Gamma_star", &LinkFieldGateResult::Gamma_star)
        .def_readonly("r_star", &LinkFieldGateResult::r_star)
        .def_readonly("phase_residual", &LinkFieldGateResult::phase_residual)
        .def_readonly("epistemic_status", &LinkFieldGateResult::epistemic_status);

    // failure_name has no py::arg, so it takes its argument by position only. On the Python side,
    // evaluate's tol defaults to 1e-6.
    py::class_<LinkFieldGateAPI>(m, "LinkFieldGateAPI")
        .def_static("failure_name", &LinkFieldGateAPI::failure_name)
        .def_static("evaluate", &LinkFieldGateAPI::evaluate, py::arg("rho_star"), py::arg("Gamma_star"),
                    py::arg("r_star"), py::arg("phase_residual"), py::arg("tol") = 1e-6);
}

}  // namespace

// The torsion names first, the link-field gate's after them.
void bind_core_torsion(py::module_& m) {
    register_core_torsion(m);
    register_link_field_gate(m);
}
