#include "module/bindings.hpp"

void bind_field_ops(pybind11::module_& /*m*/) {}
