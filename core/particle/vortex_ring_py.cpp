#include "module/bindings.hpp"

void bind_vortex_ring(pybind11::module_& /*m*/) {}
