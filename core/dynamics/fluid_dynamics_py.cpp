#include "module/bindings.hpp"

void bind_fluid_dynamics(pybind11::module_& /*m*/) {}
