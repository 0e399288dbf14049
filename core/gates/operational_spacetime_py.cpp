#include "module/bindings.hpp"

void bind_operational_spacetime(pybind11::module_& /*m*/) {}
