#include "module/bindings.hpp"

void bind_radiation_flow(pybind11::module_& /*m*/) {}
