#include "module/bindings.hpp"

void bind_swirl_tonic(pybind11::module_& /*m*/) {}
