#include "module/bindings.hpp"

void bind_zuv_integrator(pybind11::module_& /*m*/) {}
