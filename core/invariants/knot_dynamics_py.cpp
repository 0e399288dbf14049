// Knot-level Python API: curve records, parsers and evaluators, invariants,
// mass models, curve topology, compiled-in resources and the vortex knot
// system. Registered in nine fixed groups, defined in the group units
// knot_dynamics_<group>_py.cpp: classes and enumerations come before the
// functions whose signatures name them.
#include "core/invariants/knot_dynamics_py.hpp"

#include "module/bindings.hpp"

namespace py = pybind11;

namespace zuv::knot_py {

Polyline to_vec3(const DoubleArray& points, const std::string& label) {
    if (points.ndim() != 2 || points.shape(1) != 3) {
        throw std::invalid_argument(points_shape_message(label, "shape " + shape_text(points)));
    }
    return to_vec3_list(points, label);
}

std::vector<double> to_vector(const DoubleArray& values) {
    return std::vector<double>(values.data(), values.data() + values.size());
}

}  // namespace zuv::knot_py

void bind_knot(py::module_& m) {
    using namespace zuv::knot_py;
    register_curve_records(m);           // 1
    register_mass_model_types(m);        // 2
    register_ideal_records(m);           // 3
    register_parsers_and_evaluation(m);  // 4
    register_mass_predictions(m);        // 5
    register_numpy_evaluation(m);        // 6
    register_curve_topology(m);          // 7
    register_lookups_and_resources(m);   // 8
    register_vortex_knot_system(m);      // 9
}
