// Python face of the knot-level mass models: groups 2 and 5 of bind_knot.
#include "core/invariants/knot_dynamics_py.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

// Group 2 registers no names yet.
void register_mass_model_types(py::module_& /*m*/) {}

// Group 5 registers no names yet.
void register_mass_predictions(py::module_& /*m*/) {}

}  // namespace zuv::knot_py
