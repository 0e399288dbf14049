#include "module/bindings.hpp"

void bind_canonical_constants(pybind11::module_& /*m*/) {}
