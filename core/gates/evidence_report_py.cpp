#include "module/bindings.hpp"

void bind_evidence_report(pybind11::module_& /*m*/) {}
