#include "module/bindings.hpp"

void bind_thermo_dynamics(pybind11::module_& /*m*/) {}
