#include "module/bindings.hpp"

void bind_frenet_helicity(pybind11::module_& /*m*/) {}
