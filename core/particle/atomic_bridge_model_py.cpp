#include "module/bindings.hpp"

void bind_atomic_bridge_model(pybind11::module_& /*m*/) {}
