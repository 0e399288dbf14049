#include "module/bindings.hpp"

void bind_core_torsion(pybind11::module_& /*m*/) {}
