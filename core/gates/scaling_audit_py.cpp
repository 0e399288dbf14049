#include "module/bindings.hpp"

void bind_scaling_audit(pybind11::module_& /*m*/) {}
