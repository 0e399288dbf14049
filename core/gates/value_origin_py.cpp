#include "module/bindings.hpp"

void bind_value_origin(pybind11::module_& /*m*/) {}
