/*
 * Exposes the worldsheet guards to Python under their C++ names: a read-only result record and the
 * static guard functions.
 */
#include "core/gates/worldsheet_guards.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_worldsheet_guards(py::module_& m) {
    using zuv::WorldsheetGuardResult;
    using zuv::WorldsheetGuardsAPI;

    // No constructor is bound, so records reach Python only from evaluate.
    py::class_<WorldsheetGuardResult>(m, "WorldsheetGuardResult")
        .def_readonly("form_degree_ok", &WorldsheetGuardResult::form_degree_ok)
        .def_readonly("charge_not_gamma0", &WorldsheetGuardResult::charge_not_gamma0)
        .def_readonly("b_not_a_em", &WorldsheetGuardResult::b_not_a_em)
        .def_readonly("material_v_not_a_eff", &WorldsheetGuardResult::material_v_not_a_eff)
        .def_readonly("passed", &WorldsheetGuardResult::passed)
        .def_readonly("message", &WorldsheetGuardResult::message);

    // With the defaults, the single guards work alone. sphere_dimension 2 asks whether the degree
    // is 2, which is the opposite of evaluate's form_degree_ok. abs_tol 0 requires q_B != gamma_0
    // for finite values. The two claim guards and ladder_stage_name take positional arguments
    // only.
    py::class_<WorldsheetGuardsAPI>(m, "WorldsheetGuardsAPI")
        .def_static("two_form_degree_guard", &WorldsheetGuardsAPI::two_form_degree_guard, py::arg("form_degree_H"),
                    py::arg("sphere_dimension") = 2)
        .def_static("charge_differs_from_circulation", &WorldsheetGuardsAPI::charge_differs_from_circulation,
                    py::arg("q_B"), py::arg("gamma_0"), py::arg("abs_tol") = 0.0)
        .def_static("b_field_not_identified_with_a_em", &WorldsheetGuardsAPI::b_field_not_identified_with_a_em)
        .def_static("material_velocity_not_a_eff", &WorldsheetGuardsAPI::material_velocity_not_a_eff)
        .def_static("evaluate", &WorldsheetGuardsAPI::evaluate, py::arg("form_degree_H"), py::arg("q_B"),
                    py::arg("gamma_0"), py::arg("claimed_b_is_a_em"), py::arg("claimed_v_is_a_eff"))
        .def_static("ladder_stage_name", &WorldsheetGuardsAPI::ladder_stage_name);
}
