#include "module/bindings.hpp"

void bind_clock_field_eft(pybind11::module_& /*m*/) {}
