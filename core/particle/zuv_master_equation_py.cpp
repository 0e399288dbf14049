#include "module/bindings.hpp"

void bind_zuv_master_equation(pybind11::module_& /*m*/) {}
