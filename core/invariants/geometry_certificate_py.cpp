#include "module/bindings.hpp"

void bind_geometry_certificate(pybind11::module_& /*m*/) {}
