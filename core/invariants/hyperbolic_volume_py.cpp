#include "module/bindings.hpp"

void bind_hyperbolic_volume(pybind11::module_& /*m*/) {}
