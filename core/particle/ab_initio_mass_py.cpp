#include "module/bindings.hpp"

void bind_ab_initio(pybind11::module_& /*m*/) {}
