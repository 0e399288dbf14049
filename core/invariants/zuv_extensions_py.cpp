#include "module/bindings.hpp"

void bind_extensions(pybind11::module_& /*m*/) {}
