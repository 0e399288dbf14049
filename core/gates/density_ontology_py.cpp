/*
 * Publishes the density ontology to Python: both enumerations, the read-only check result and the
 * static API.
 */
#include "core/common/py_boundary.hpp"
#include "core/gates/density_ontology.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// The enumerations are registered before the API class whose statics take them, so those
// signatures show the Python names.
void bind_density_ontology(py::module_& m) {
    using zuv::DensityOntologyAPI;
    using zuv::DensitySymbol;
    using zuv::EnergyDensityForm;

    // Classic enumerations: out-of-range integers convert, so the "unknown"
    // answers are reachable from Python.
    py::enum_<DensitySymbol>(m, "DensitySymbol")
        .value("RhoSub", DensitySymbol::RhoSub)
        .value("RhoEff", DensitySymbol::RhoEff)
        .value("JOmega", DensitySymbol::JOmega)
        .value("MuL", DensitySymbol::MuL);
    // Unknown is a real member here, so validate_energy_density_form(Unknown) and an out-of-range
    // integer both reach the same rejection message.
    py::enum_<EnergyDensityForm>(m, "EnergyDensityForm")
        .value("HalfRhoEffDtASquared", EnergyDensityForm::HalfRhoEffDtASquared)
        .value("HalfJOmegaOmegaSquared", EnergyDensityForm::HalfJOmegaOmegaSquared)
        .value("HalfRhoFOmegaSquaredNoLength", EnergyDensityForm::HalfRhoFOmegaSquaredNoLength)
        .value("Unknown", EnergyDensityForm::Unknown);

    // With no constructor and read-only fields, these results come only from
    // validate_energy_density_form; the reason string converts to a Python str.
    py::class_<zuv::DimensionalCheckResult>(m, "DimensionalCheckResult")
        .def_readonly("allowed", &zuv::DimensionalCheckResult::allowed)
        .def_readonly("reason", &zuv::DimensionalCheckResult::reason);

    // symbol_name, symbol_unit and validate_energy_density_form have no py::arg, so they take
    // their argument by position only. The two difference tests default abs_tol to 0.0, the
    // tightest tolerance.
    py::class_<DensityOntologyAPI>(m, "DensityOntologyAPI")
        .def_static("symbol_name", &DensityOntologyAPI::symbol_name)
        .def_static("symbol_unit", &DensityOntologyAPI::symbol_unit)
        .def_static("rho_sub_differs_from_rho_f", &DensityOntologyAPI::rho_sub_differs_from_rho_f,
                    py::arg("rho_sub"), py::arg("rho_f"), py::arg("abs_tol") = 0.0)
        .def_static("j_omega_differs_from_mu_l", &DensityOntologyAPI::j_omega_differs_from_mu_l, py::arg("j_omega"),
                    py::arg("mu_l"), py::arg("abs_tol") = 0.0)
        .def_static("rho_f_aliases_rho_eff", &DensityOntologyAPI::rho_f_aliases_rho_eff)
        .def_static("validate_energy_density_form", &DensityOntologyAPI::validate_energy_density_form)
        .def_static("reject_j_omega_equals_rho_f_ell2_without_bridge",
                    &DensityOntologyAPI::reject_j_omega_equals_rho_f_ell2_without_bridge, py::arg("j_omega"),
                    py::arg("rho_f"), py::arg("ell2"));
}
