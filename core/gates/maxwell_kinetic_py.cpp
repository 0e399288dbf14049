/*
 * Binds the three-gate activation check to Python as a read-only result type and a class of static
 * functions.
 */
#include "core/gates/maxwell_kinetic.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_maxwell_kinetic(py::module_& m) {
    using zuv::MaxwellKineticAPI;
    using zuv::MaxwellKineticResult;

    // No constructor is bound, so results come only from evaluate.
    py::class_<MaxwellKineticResult>(m, "MaxwellKineticResult")
        .def_readonly("coupling_nonzero", &MaxwellKineticResult::coupling_nonzero)
        .def_readonly("drive_above_gap", &MaxwellKineticResult::drive_above_gap)
        .def_readonly("lifetime_observable", &MaxwellKineticResult::lifetime_observable)
        .def_readonly("three_gate_ok", &MaxwellKineticResult::three_gate_ok)
        .def_readonly("tau_inv", &MaxwellKineticResult::tau_inv)
        .def_readonly("message", &MaxwellKineticResult::message);

    // No py::arg names are given, so Python callers pass the arguments by position, the eight
    // doubles of evaluate in header order.
    py::class_<MaxwellKineticAPI>(m, "MaxwellKineticAPI")
        .def_static("three_gate_condition", &MaxwellKineticAPI::three_gate_condition)
        .def_static("collision_rate_inv", &MaxwellKineticAPI::collision_rate_inv)
        .def_static("evaluate", &MaxwellKineticAPI::evaluate);
}
