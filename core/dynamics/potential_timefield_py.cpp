#include "module/bindings.hpp"

void bind_timefield(pybind11::module_& /*m*/) {}
