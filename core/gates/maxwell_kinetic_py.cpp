#include "module/bindings.hpp"

void bind_maxwell_kinetic(pybind11::module_& /*m*/) {}
