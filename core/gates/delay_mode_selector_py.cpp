#include "module/bindings.hpp"

void bind_delay_mode_selector(pybind11::module_& /*m*/) {}
