// NodeAnalyzer: local extrema and the deepest minima of sampled curves, as
// static methods.
#include <pybind11/pybind11.h>

#include "core/spectral/multisector_fitter_py.hpp"
#include "core/spectral/node_analyzer.hpp"

namespace py = pybind11;

namespace zuv::multisector_py {

void register_node_analyzer(py::module_& m) { py::class_<NodeAnalyzer>(m, "NodeAnalyzer"); }

}  // namespace zuv::multisector_py
