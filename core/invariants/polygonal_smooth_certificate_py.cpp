#include "module/bindings.hpp"

void bind_polygonal_smooth_certificate(pybind11::module_& /*m*/) {}
