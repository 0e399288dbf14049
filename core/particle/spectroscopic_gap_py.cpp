/*
 * Exposes the spectroscopic-gap formulas to Python as static methods of a SpectroscopicGap class.
 * Each method takes keyword arguments whose defaults repeat the C++ defaults. A
 * std::invalid_argument thrown by a check reaches Python as a ValueError, through pybind11's
 * standard exception translation.
 */
#include "core/particle/spectroscopic_gap.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_spectroscopic_gap(py::module_& m) {
    using zuv::SpectroscopicGap;

    // The C++ class deletes its constructor and no init is bound, so the Python class is used only
    // through its static methods.
    py::class_<SpectroscopicGap>(m, "SpectroscopicGap")
        .def_static("kelvin_gap_joule", &SpectroscopicGap::kelvin_gap_joule, py::arg("hbar"), py::arg("v_swirl"),
                    py::arg("r_c"), py::arg("multiplier") = 1.0)
        .def_static("joule_to_ev", &SpectroscopicGap::joule_to_ev, py::arg("E_joule"))
        .def_static("ev_to_joule", &SpectroscopicGap::ev_to_joule, py::arg("E_ev"))
        .def_static("kelvin_gap_ev", &SpectroscopicGap::kelvin_gap_ev, py::arg("hbar"), py::arg("v_swirl"),
                    py::arg("r_c"), py::arg("multiplier") = 1.0)
        .def_static("boltzmann_suppression", &SpectroscopicGap::boltzmann_suppression, py::arg("gap_joule"),
                    py::arg("temperature_K"), py::arg("k_B") = 1.380649e-23)
        .def_static("is_decoupled_from_atomic_transition", &SpectroscopicGap::is_decoupled_from_atomic_transition,
                    py::arg("transition_ev"), py::arg("gap_ev"), py::arg("safety_factor") = 10.0)
        .def_static("gap_ratio", &SpectroscopicGap::gap_ratio, py::arg("transition_ev"), py::arg("gap_ev"));
}
