#include "module/bindings.hpp"

void bind_pipeline_provenance(pybind11::module_& /*m*/) {}
