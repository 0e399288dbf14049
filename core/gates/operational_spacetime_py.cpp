/*
 * Makes the special-relativity kinematics callable from Python: two result types whose fields
 * Python can read but not set, and a class holding four static functions. Neither result type nor
 * the API class gets a py::init, so Python never builds them; the results come only from the
 * functions, and the API class serves as a namespace. Each function defaults c to 1.0, so Python
 * callers pass c only when working in units other than natural ones.
 */
#include "core/common/py_boundary.hpp"
#include "core/gates/operational_spacetime.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_operational_spacetime(py::module_& m) {
    using zuv::LorentzMapResult;
    using zuv::OperationalSpacetimeAPI;
    using zuv::RadarInterval;

    // A false causal comes with NaN radar_time and radar_distance, so callers can test causal
    // before using them.
    py::class_<RadarInterval>(m, "RadarInterval")
        .def_readonly("emission_time", &RadarInterval::emission_time)
        .def_readonly("reception_time", &RadarInterval::reception_time)
        .def_readonly("radar_time", &RadarInterval::radar_time)
        .def_readonly("radar_distance", &RadarInterval::radar_distance)
        .def_readonly("causal", &RadarInterval::causal);

    // An unusable boost reaches Python as six NaN floats: the four event coordinates, gamma and
    // invariant_residual.
    py::class_<LorentzMapResult>(m, "LorentzMapResult")
        .def_readonly("transformed_event", &LorentzMapResult::transformed_event)
        .def_readonly("gamma", &LorentzMapResult::gamma)
        .def_readonly("invariant_residual", &LorentzMapResult::invariant_residual);

    // Events and velocities are any sequences of four and three numbers.
    py::class_<OperationalSpacetimeAPI>(m, "OperationalSpacetimeAPI")
        .def_static("radar_interval", &OperationalSpacetimeAPI::radar_interval, py::arg("emission_time"),
                    py::arg("reception_time"), py::arg("c") = 1.0)
        .def_static("lorentz_boost_x", &OperationalSpacetimeAPI::lorentz_boost_x, py::arg("event"), py::arg("v"),
                    py::arg("c") = 1.0)
        .def_static("lorentz_boost", &OperationalSpacetimeAPI::lorentz_boost, py::arg("event"),
                    py::arg("velocity"), py::arg("c") = 1.0)
        .def_static("minkowski_interval2", &OperationalSpacetimeAPI::minkowski_interval2, py::arg("a"),
                    py::arg("b"), py::arg("c") = 1.0);
}
