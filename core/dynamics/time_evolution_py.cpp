#include "module/bindings.hpp"

void bind_time_evolution(pybind11::module_& /*m*/) {}
