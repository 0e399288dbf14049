#include "module/bindings.hpp"

void bind_ideal_knot_regime(pybind11::module_& /*m*/) {}
