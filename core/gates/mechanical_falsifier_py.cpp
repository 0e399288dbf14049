#include "module/bindings.hpp"

void bind_mechanical_falsifier(pybind11::module_& /*m*/) {}
