#include "module/bindings.hpp"

void bind_biot_savart(pybind11::module_& /*m*/) {}
