#include "module/bindings.hpp"

void bind_multisector_fitter(pybind11::module_& /*m*/) {}
