// Python face of the thermodynamic relations: module functions.
#include "core/dynamics/thermo_dynamics.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// Each binding points at a ThermoDynamics static member, which forwards to continuum::thermo under
// the same Python name.
void bind_thermo_dynamics(py::module_& m) {
    using zuv::ThermoDynamics;
    // The k in the doc string is R/cp, the exponent the code computes.
    m.def("potential_temperature", &ThermoDynamics::potential_temperature, py::arg("T"), py::arg("p0"), py::arg("p"),
          py::arg("R"), py::arg("cp"), "Compute potential temperature θ = T (p0/p)^k");
    // cp·dθ is formed with its exponent kept apart before θ divides it.
    m.def("entropy_from_theta", &ThermoDynamics::entropy_from_theta, py::arg("cp"), py::arg("theta"),
          py::arg("dtheta"), "Entropy differential ds = cp * dθ / θ");
    m.def("entropy_from_pv", &ThermoDynamics::entropy_from_pv, py::arg("N"), py::arg("R"), py::arg("p"), py::arg("V"),
          py::arg("gamma"), "Entropy from pressure and volume ds = NR/(γ-1) * (ln(p)+ln(V))");
    // p·V is formed scaled before E is added, so an overflowing product can still give a finite
    // enthalpy.
    m.def("enthalpy", &ThermoDynamics::enthalpy, py::arg("internal_energy"), py::arg("p"), py::arg("V"),
          "Enthalpy H = E + pV");
}
