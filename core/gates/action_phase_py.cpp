#include "module/bindings.hpp"

void bind_action_phase(pybind11::module_& /*m*/) {}
