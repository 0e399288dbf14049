#include "module/bindings.hpp"

void bind_qss_spectroscopy(pybind11::module_& /*m*/) {}
