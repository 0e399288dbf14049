#include "module/bindings.hpp"

void bind_field_kernels(pybind11::module_& /*m*/) {}
