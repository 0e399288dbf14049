// Python face of the clock-field relations: the record
// "ClockSectorConstraints", then the namespace class "ClockFieldEFT".

#include "core/common/py_boundary.hpp"
#include "core/dynamics/clock_field_eft.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Registers two Python classes on `m`. The argument names given to `py::arg` become the Python
// keyword names, so renaming one breaks callers that pass it by keyword.
void bind_clock_field_eft(py::module_& m) {
    using zuv::ClockFieldEFT;
    using zuv::ClockSectorConstraints;

    // Exposed with only a default constructor and read-write fields. Python builds an empty record
    // and sets each field by name.
    py::class_<ClockSectorConstraints>(m, "ClockSectorConstraints")
        .def(py::init<>())
        .def_readwrite("c13", &ClockSectorConstraints::c13)
        .def_readwrite("tensor_speed", &ClockSectorConstraints::tensor_speed)
        .def_readwrite("tensor_speed_fractional_offset", &ClockSectorConstraints::tensor_speed_fractional_offset)
        .def_readwrite("gw170817_ok", &ClockSectorConstraints::gw170817_ok);

    // No constructor is bound, so Python cannot create instances and calls these only as static
    // methods on the class. `tensor_speed` defaults `c` to 299792458.0, the SI speed of light in
    // m/s. Both `satisfies_gw170817` and `constraints` default `tolerance` to 1e-15.
    py::class_<ClockFieldEFT>(m, "ClockFieldEFT")
        .def_static("c13", &ClockFieldEFT::c13, py::arg("c1"), py::arg("c3"))
        .def_static("tensor_speed", &ClockFieldEFT::tensor_speed, py::arg("c13"), py::arg("c") = 299792458.0)
        .def_static("tensor_speed_fractional_offset", &ClockFieldEFT::tensor_speed_fractional_offset, py::arg("c13"))
        .def_static("satisfies_gw170817", &ClockFieldEFT::satisfies_gw170817, py::arg("c13"),
                    py::arg("tolerance") = 1e-15)
        .def_static("constraints", &ClockFieldEFT::constraints, py::arg("c1"), py::arg("c3"),
                    py::arg("tolerance") = 1e-15)
        .def_static("poisson_source", &ClockFieldEFT::poisson_source, py::arg("rho_matter"), py::arg("G_eff"))
        .def_static("effective_gravity_from_potential_gradient",
                    &ClockFieldEFT::effective_gravity_from_potential_gradient, py::arg("grad_chi"))
        .def_static("unit_timelike_from_gradient_minkowski", &ClockFieldEFT::unit_timelike_from_gradient_minkowski,
                    py::arg("grad_chi"));
}
