#include "module/bindings.hpp"

void bind_kam_diagnostics(pybind11::module_& /*m*/) {}
