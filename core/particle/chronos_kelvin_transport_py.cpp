/*
 * Exposes the ChronosKelvinTransport formulas to Python as static methods with the same names and
 * keyword arguments. The C++ checks' std::invalid_argument reaches Python as ValueError.
 */
#include "core/particle/chronos_kelvin_transport.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_chronos_kelvin_transport(py::module_& m) {
    using zuv::ChronosKelvinTransport;
    // Default speed for the four formulas that take r_c and c. pybind11 does not see C++ defaults,
    // so this value must track the header's by hand.
    constexpr double c = 299792458.0;

    // No constructor is bound, so in Python the class serves only as a namespace of static
    // functions.
    py::class_<ChronosKelvinTransport>(m, "ChronosKelvinTransport")
        .def_static("kelvin_invariant", &ChronosKelvinTransport::kelvin_invariant, py::arg("R"), py::arg("omega"))
        .def_static("omega_from_invariant", &ChronosKelvinTransport::omega_from_invariant, py::arg("invariant"),
                    py::arg("R"))
        .def_static("omega_from_swirl_clock", &ChronosKelvinTransport::omega_from_swirl_clock, py::arg("S_t"),
                    py::arg("r_c"), py::arg("c") = c)
        .def_static("vorticity_from_swirl_clock", &ChronosKelvinTransport::vorticity_from_swirl_clock,
                    py::arg("S_t"), py::arg("r_c"), py::arg("c") = c)
        .def_static("swirl_clock_from_omega", &ChronosKelvinTransport::swirl_clock_from_omega, py::arg("omega"),
                    py::arg("r_c"), py::arg("c") = c)
        .def_static("chronos_kelvin_invariant", &ChronosKelvinTransport::chronos_kelvin_invariant, py::arg("R"),
                    py::arg("S_t"), py::arg("r_c"), py::arg("c") = c)
        .def_static("clock_radius_derivative", &ChronosKelvinTransport::clock_radius_derivative, py::arg("S_t"),
                    py::arg("R"), py::arg("dR_dt"))
        .def_static("radius_from_clock_invariant", &ChronosKelvinTransport::radius_from_clock_invariant,
                    py::arg("invariant"), py::arg("S_t"), py::arg("r_c"), py::arg("c") = c);
}
