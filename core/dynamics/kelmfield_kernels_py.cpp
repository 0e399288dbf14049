// Python face of the filament-system and curve-geometry kernels: fifteen
// module functions without doc strings. The functions live in group units
// (kelmfield_kernels_<group>_py.cpp); the order below is the module's.
#include "core/dynamics/kelmfield_kernels_py.hpp"

#include "module/bindings.hpp"

namespace py = pybind11;

namespace zuv::kelmfield {

Polyline as_points(const DoubleArray& array, const std::string& argument) {
    return to_vec3_list(array, kPointsMessage, argument);
}

Polyline as_points(const py::handle& object, const std::string& argument) {
    return to_vec3_list(object, kPointsMessage, argument);
}

PolylineSet as_curve_list(const py::list& curves, const std::string& argument) {
    return to_polyline_set(curves, kPointsMessage, argument);
}

}  // namespace zuv::kelmfield

void bind_kelmfield_kernels(py::module_& m) {
    using namespace zuv::kelmfield;
    // Read only by the functions; made once so every call shares it.
    const py::dict default_options;

    // 1-4 curve sampling and Gauss integrals.
    def_resample_closed_curve(m);
    def_sample_curve(m);
    def_sample_circle(m);
    def_compute_polygonal_gauss(m);

    // 5-6 clearance.
    def_analyze_resolved_tube_clearance(m);
    def_compute_topology_clearance(m);

    // 7-8 continuous reach.
    def_compute_continuous_reach(m);
    def_analyze_smooth_resolved_tube(m);

    // 9-12 filament systems.
    def_compute_filament_velocity(m, default_options);
    def_compute_regularized_mutual_velocity(m, default_options);
    def_rk4_step(m, default_options);
    def_estimate_cfl_dt(m, default_options);

    // 13 topology guard.
    def_guard_topology_step(m);

    // 14-15 frames and rigid motion.
    def_compute_intrinsic_frame(m);
    def_compute_rigid_motion(m);
}
