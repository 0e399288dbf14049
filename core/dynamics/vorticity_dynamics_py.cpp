#include "module/bindings.hpp"

void bind_vorticity_dynamics(pybind11::module_& /*m*/) {}
