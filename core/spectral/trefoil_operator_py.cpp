#include "module/bindings.hpp"

void bind_trefoil_operator(pybind11::module_& /*m*/) {}
