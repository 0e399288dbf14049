#include "module/bindings.hpp"

void bind_worldsheet_guards(pybind11::module_& /*m*/) {}
