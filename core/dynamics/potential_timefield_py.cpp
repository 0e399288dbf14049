// Python face of the time field: two potentials, two dilation maps and their
// older names. The potentials are O(N²) and can be interrupted with Ctrl-C.
#include <string>
#include <vector>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/potential_timefield.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

using zuv::Vec3;
using Potential = std::vector<double> (*)(const std::vector<Vec3>&, const std::vector<Vec3>&, double,
                                          const zuv::InterruptPoll&);

// Every sentence of this group is framed by a line feed and twelve blanks
// before it and a line feed and eight blanks after it.
std::string timefield_doc(const char* sentence) { return std::string("\n            ") + sentence + "\n        "; }

void def_potential(py::module_& m, const char* name, Potential potential, double default_epsilon,
                   const char* sentence) {
    m.def(
        name,
        [potential](const std::vector<Vec3>& positions, const std::vector<Vec3>& vorticity, double epsilon) {
            return potential(positions, vorticity, epsilon, zuv::python_interrupt_poll());
        },
        py::arg("positions"), py::arg("vorticity"), py::arg("epsilon") = default_epsilon,
        timefield_doc(sentence).c_str());
}

}  // namespace

void bind_timefield(py::module_& m) {
    using zuv::TimeField;
    constexpr double kDefaultReferenceSpeed = 1093845.63;
    def_potential(m, "compute_gravitational_potential_gradient", &TimeField::compute_gravitational_potential_gradient,
                  7e-7, "Compute Ætheric gravitational potential field from vorticity gradients.");
    m.def("compute_time_dilation_map_sqrt", &TimeField::compute_time_dilation_map_sqrt, py::arg("tangents"),
          py::arg("C_e") = kDefaultReferenceSpeed,
          timefield_doc("Compute time dilation factors from knot tangential velocities (sqrt method).").c_str());
    def_potential(m, "compute_gravitational_potential_direct", &TimeField::compute_gravitational_potential_direct,
                  0.1, "Compute Æther gravitational potential field from vorticity.");
    m.def("compute_time_dilation_map_linear", &TimeField::compute_time_dilation_map_linear, py::arg("tangents"),
          py::arg("C_e"), timefield_doc("Compute local time dilation factor map from tangential velocities.").c_str());
    def_potential(m, "compute_gravitational_potential", &zuv::compute_gravitational_potential, 7e-7,
                  "Compute Ætheric gravitational potential field (backward compatibility).");
    m.def("compute_time_dilation_map", &zuv::compute_time_dilation_map, py::arg("tangents"),
          py::arg("C_e") = kDefaultReferenceSpeed,
          timefield_doc("Compute time dilation factors (backward compatibility).").c_str());
}
