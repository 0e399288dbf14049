#include "module/bindings.hpp"

void bind_density_ontology(pybind11::module_& /*m*/) {}
