#include "module/bindings.hpp"

void bind_zuv_tension_scales(pybind11::module_& /*m*/) {}
