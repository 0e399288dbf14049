#include "module/bindings.hpp"

void bind_resolved_tube_geometry(pybind11::module_& /*m*/) {}
