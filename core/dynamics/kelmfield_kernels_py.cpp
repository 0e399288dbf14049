#include "module/bindings.hpp"

void bind_kelmfield_kernels(pybind11::module_& /*m*/) {}
