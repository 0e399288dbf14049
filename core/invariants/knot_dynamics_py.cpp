// Knot-level Python API: curve records, parsers and evaluators, invariants,
// mass models, curve topology, compiled-in resources and the vortex knot
// system. Registered in nine fixed groups: classes and enumerations come before
// the functions whose signatures name them.
#include "module/bindings.hpp"

#include "core/knot_data/embedded_ideal_files.hpp"

namespace py = pybind11;

namespace {

// FourierBlock, SectorGate, KnotInvariants.
void register_curve_records(py::module_& /*m*/) {}

// Mass-model parameter records, Xi models, the mass functional and the knot
// particle model.
void register_mass_model_types(py::module_& /*m*/) {}

// IdealABComponent, IdealABBlock, fourier_knot.
void register_ideal_records(py::module_& /*m*/) {}

// Parsers, Fourier evaluation, descriptors and the invariant builders.
void register_parsers_and_evaluation(py::module_& /*m*/) {}

// Particle predictions and knot datasets.
void register_mass_predictions(py::module_& /*m*/) {}

// fourier_knot_eval: evaluation on NumPy arrays.
void register_numpy_evaluation(py::module_& /*m*/) {}

// FourierResult, writhe, linking, twist, PD codes, field grids and helicity.
void register_curve_topology(py::module_& /*m*/) {}

// Curvature, ideal-database lookups, compiled-in resources, LoadedKnot.
void register_lookups_and_resources(py::module_& m) {
    m.def("get_embedded_ideal_files", &zuv::get_embedded_ideal_files,
          "Return embedded ideal*.txt resources as {relative_name: content}.");
}

// VortexKnotSystem.
void register_vortex_knot_system(py::module_& /*m*/) {}

}  // namespace

void bind_knot(py::module_& m) {
    register_curve_records(m);
    register_mass_model_types(m);
    register_ideal_records(m);
    register_parsers_and_evaluation(m);
    register_mass_predictions(m);
    register_numpy_evaluation(m);
    register_curve_topology(m);
    register_lookups_and_resources(m);
    register_vortex_knot_system(m);
}
