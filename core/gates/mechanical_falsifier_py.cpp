/*
 * Binds the blind mechanical falsifier to Python as a read-only result type and its static
 * functions.
 */
#include "core/gates/mechanical_falsifier.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_mechanical_falsifier(py::module_& m) {
    using zuv::MechanicalFalsifierAPI;
    using zuv::MechanicalFalsifierResult;

    // No constructor is bound, so Python receives results only from evaluate.
    py::class_<MechanicalFalsifierResult>(m, "MechanicalFalsifierResult")
        .def_readonly("delta_p_omega", &MechanicalFalsifierResult::delta_p_omega)
        .def_readonly("C_blind", &MechanicalFalsifierResult::C_blind)
        .def_readonly("scaling_ok", &MechanicalFalsifierResult::scaling_ok)
        .def_readonly("message", &MechanicalFalsifierResult::message);

    // No py::arg names are given, so each function takes its arguments by position only.
    py::class_<MechanicalFalsifierAPI>(m, "MechanicalFalsifierAPI")
        .def_static("delta_p_omega", &MechanicalFalsifierAPI::delta_p_omega)
        .def_static("C_blind", &MechanicalFalsifierAPI::C_blind)
        .def_static("blind_scaling_gate", &MechanicalFalsifierAPI::blind_scaling_gate)
        .def_static("evaluate", &MechanicalFalsifierAPI::evaluate);
}
