// Python face of the radiation force and the van der Pol right-hand sides:
// positional-only module functions without doc strings.
#include "core/dynamics/radiation_flow.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_radiation_flow(py::module_& m) {
    using zuv::RadiationFlow;
    m.def("radiation_force", &RadiationFlow::radiation_force);
    m.def("van_der_pol_dx", &RadiationFlow::van_der_pol_dx);
    m.def("van_der_pol_dy", &RadiationFlow::van_der_pol_dy);
}
