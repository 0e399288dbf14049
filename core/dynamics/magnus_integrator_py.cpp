#include "module/bindings.hpp"

void bind_magnus_integrator(pybind11::module_& /*m*/) {}
