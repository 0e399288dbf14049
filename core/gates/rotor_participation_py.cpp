/*
 * Exposes the rotor participation formulas to Python as an enum, a read-only result record and a
 * class of static functions. Each call goes straight to the C++ function, so a non-positive input
 * comes back as float NaN rather than as an exception.
 */
#include "core/gates/rotor_participation.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_rotor_participation(py::module_& m) {
    using zuv::RotorParticipationAPI;
    using zuv::RotorParticipationResult;
    using zuv::WaveModeClass;

    // These are the values classify_wave_mode returns, with the same integers 0, 1 and 2 as the
    // C++ enumerators.
    py::enum_<WaveModeClass>(m, "WaveModeClass")
        .value("LinearTwist", WaveModeClass::LinearTwist)
        .value("QuadraticKelvinBend", WaveModeClass::QuadraticKelvinBend)
        .value("Unknown", WaveModeClass::Unknown);

    py::class_<RotorParticipationResult>(m, "RotorParticipationResult")
        .def_readonly("j_omega_rot", &RotorParticipationResult::j_omega_rot)
        .def_readonly("phi_dyn_ref", &RotorParticipationResult::phi_dyn_ref)
        .def_readonly("ell_rho_eq_ref", &RotorParticipationResult::ell_rho_eq_ref)
        .def_readonly("c_omega", &RotorParticipationResult::c_omega);

    // No constructor is bound, in line with the deleted C++ one. Only evaluate has keyword
    // arguments with defaults, so evaluate() with no arguments gives the canonical core.
    py::class_<RotorParticipationAPI>(m, "RotorParticipationAPI")
        .def_static("j_omega_rot", &RotorParticipationAPI::j_omega_rot)
        .def_static("phi_dyn_ref", &RotorParticipationAPI::phi_dyn_ref)
        .def_static("ell_rho_eq_ref", &RotorParticipationAPI::ell_rho_eq_ref)
        .def_static("c_omega_equals_v_swirl", &RotorParticipationAPI::c_omega_equals_v_swirl)
        .def_static("evaluate", &RotorParticipationAPI::evaluate,
                    py::arg("r_c") = RotorParticipationAPI::kDefaultCoreRadius,
                    py::arg("rho_horn") = RotorParticipationAPI::kDefaultHornDensity,
                    py::arg("rho_ref") = RotorParticipationAPI::kDefaultReferenceDensity,
                    py::arg("v_swirl") = RotorParticipationAPI::kDefaultSwirlSpeed)
        .def_static("classify_wave_mode", &RotorParticipationAPI::classify_wave_mode);
}
