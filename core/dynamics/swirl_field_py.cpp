#include "module/bindings.hpp"

void bind_swirl_field(pybind11::module_& /*m*/) {}
