#include "module/bindings.hpp"

void bind_transverse_projector(pybind11::module_& /*m*/) {}
