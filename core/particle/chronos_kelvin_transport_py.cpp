#include "module/bindings.hpp"

void bind_chronos_kelvin_transport(pybind11::module_& /*m*/) {}
