/*
 * Exposes the action-phase checks to Python. The functions live in a namespace class whose statics
 * forward straight to ActionPhaseAPI, each taking keyword names that match the C++ parameters. A
 * read-only residual record carries results back, and Python reads that record but never builds or
 * edits it.
 */
#include "core/gates/action_phase.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Registers both classes on module m. The residual record comes first, so its Python name is
// already known when action_phase_residuals is bound and appears in that function's signature.
void bind_action_phase(py::module_& m) {
    using zuv::ActionPhaseAPI;
    using zuv::ActionPhaseResiduals;

    // No constructor is bound and every field is def_readonly, so Python can neither create this
    // record nor assign to its flags; instances reach Python only as return values.
    py::class_<ActionPhaseResiduals>(m, "ActionPhaseResiduals")
        .def_readonly("hamiltonian_consistency", &ActionPhaseResiduals::hamiltonian_consistency)
        .def_readonly("velocity_consistency", &ActionPhaseResiduals::velocity_consistency)
        .def_readonly("gamma_consistency", &ActionPhaseResiduals::gamma_consistency)
        .def_readonly("proper_time_consistency", &ActionPhaseResiduals::proper_time_consistency)
        .def_readonly("phase_rate_consistency", &ActionPhaseResiduals::phase_rate_consistency)
        .def_readonly("delta_shape_separability", &ActionPhaseResiduals::delta_shape_separability)
        .def_readonly("finite", &ActionPhaseResiduals::finite)
        .def_readonly("within_tolerance", &ActionPhaseResiduals::within_tolerance)
        .def_readonly("ok", &ActionPhaseResiduals::ok);

    // ActionPhaseAPI is bound only for its statics. Only action_phase_residuals has a default (tol
    // = 1e-12), so every other argument must be given, either by position or by the listed
    // keyword.
    py::class_<ActionPhaseAPI>(m, "ActionPhaseAPI")
        .def_static("mass_shell_hamiltonian", &ActionPhaseAPI::mass_shell_hamiltonian, py::arg("P"), py::arg("E0"),
                    py::arg("c"))
        .def_static("velocity_from_mass_shell", &ActionPhaseAPI::velocity_from_mass_shell, py::arg("P"),
                    py::arg("E0"), py::arg("c"))
        .def_static("gamma_from_mass_shell", &ActionPhaseAPI::gamma_from_mass_shell, py::arg("P"), py::arg("E0"),
                    py::arg("c"))
        .def_static("proper_time_rate", &ActionPhaseAPI::proper_time_rate, py::arg("P"), py::arg("E0"),
                    py::arg("c"))
        .def_static("internal_phase_rate_at_fixed_momentum", &ActionPhaseAPI::internal_phase_rate_at_fixed_momentum,
                    py::arg("P"), py::arg("E0"), py::arg("c"), py::arg("Omega0"))
        .def_static("action_phase_residuals", &ActionPhaseAPI::action_phase_residuals, py::arg("P"), py::arg("E0"),
                    py::arg("c"), py::arg("Omega0"), py::arg("tol") = 1e-12)
        .def_static("delta_shape_separability", &ActionPhaseAPI::delta_shape_separability, py::arg("P"),
                    py::arg("E0"), py::arg("dE0_dq"), py::arg("c"))
        .def_static("coupled_shape_residual", &ActionPhaseAPI::coupled_shape_residual, py::arg("P"), py::arg("E0"),
                    py::arg("dE0_dq"), py::arg("c"), py::arg("eps"), py::arg("f_q"), py::arg("df_dq"))
        .def_static("fixed_v_phase_error_factor", &ActionPhaseAPI::fixed_v_phase_error_factor, py::arg("P"),
                    py::arg("E0"), py::arg("c"));
}
