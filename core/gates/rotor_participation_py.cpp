#include "module/bindings.hpp"

void bind_rotor_participation(pybind11::module_& /*m*/) {}
