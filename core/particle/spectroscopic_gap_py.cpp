#include "module/bindings.hpp"

void bind_spectroscopic_gap(pybind11::module_& /*m*/) {}
