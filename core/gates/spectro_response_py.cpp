#include "module/bindings.hpp"

void bind_spectro_response(pybind11::module_& /*m*/) {}
