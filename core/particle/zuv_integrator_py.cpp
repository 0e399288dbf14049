#include <tuple>

#include "core/common/py_boundary.hpp"
#include "core/particle/zuv_integrator.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_zuv_integrator(py::module_& m) {
    // Points arrive through the list caster as triples of exactly three
    // numbers; any other inner length is the caster's TypeError before the
    // computation starts.
    m.def(
        "compute_zuv_mass",
        [](const zuv::Polyline& points, double chi_spin) {
            double core = 0.0;
            double fluid = 0.0;
            zuv::compute_zuv_mass(points, chi_spin, core, fluid, zuv::python_interrupt_poll());
            return std::make_tuple(core, fluid);
        },
        py::arg("points"), py::arg("chi_spin"),
        "\nCompute ZUV mass (core + fluid) for a closed polyline.\n\n"
        "Uses Rosenhead\u2013Moore regularized Neumann mutual inductance integral.\n"
        "points: list of [x,y,z] (closed curve by convention).\n"
        "chi_spin: spin factor (e.g. 2 for fermion).\n"
        "Returns: (m_core_kg, m_fluid_kg).\n");
}
