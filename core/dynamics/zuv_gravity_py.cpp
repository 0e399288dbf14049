#include "module/bindings.hpp"

void bind_zuv_gravity(pybind11::module_& /*m*/) {}
