// Shared pieces of the kelmfield kernel registration: its point conversions
// and one registration function per Python function, defined in the group
// units kelmfield_kernels_<group>_py.cpp. `bind_kelmfield_kernels`
// (kelmfield_kernels_py.cpp) calls them in the module's fixed order.
#pragma once

#include <string>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/common/vec3.hpp"
#include "core/dynamics/filament_velocity.hpp"

namespace zuv::kelmfield {

// The text every point conversion of these functions raises as ValueError,
// followed by the argument and the shape it has ("Expected (N,3) array:
// curve_a has shape (400, 2)").
inline constexpr const char* kPointsMessage = "Expected (N,3) array";

// A C-contiguous float64 (N, 3) array, the argument `argument`, to points.
Polyline as_points(const DoubleArray& array, const std::string& argument);

// Any object NumPy turns into a float64 (N, 3) array (a curve-list element,
// a filament's "points") to points: anything but real numbers is a
// TypeError, another shape a ValueError naming `argument` and the shape.
Polyline as_points(const pybind11::handle& object, const std::string& argument);

// One polyline per element of the list `argument`, in list order.
PolylineSet as_curve_list(const pybind11::list& curves, const std::string& argument);

// The filament dictionaries (or key-value pair lists) of `filaments`, in
// order; every component read is dynamic.
FilamentSystemState parse_filaments(const pybind11::list& filaments);

// The velocity options of a dictionary; absent keys keep their defaults.
VelocityOptions parse_velocity_options(const pybind11::dict& options);

// Curve sampling and Gauss integrals (kelmfield_kernels_curves_py.cpp).
void def_resample_closed_curve(pybind11::module_& m);
void def_sample_curve(pybind11::module_& m);
void def_sample_circle(pybind11::module_& m);
void def_compute_polygonal_gauss(pybind11::module_& m);

// Clearance and the topology guard (kelmfield_kernels_clearance_py.cpp).
void def_analyze_resolved_tube_clearance(pybind11::module_& m);
void def_compute_topology_clearance(pybind11::module_& m);
void def_guard_topology_step(pybind11::module_& m);

// Continuous reach and smooth tubes (kelmfield_kernels_reach_py.cpp).
void def_compute_continuous_reach(pybind11::module_& m);
void def_analyze_smooth_resolved_tube(pybind11::module_& m);

// Filament systems (kelmfield_kernels_filaments_py.cpp). `default_options`
// is the one empty dictionary every call without options shares.
void def_compute_filament_velocity(pybind11::module_& m, const pybind11::dict& default_options);
void def_compute_regularized_mutual_velocity(pybind11::module_& m, const pybind11::dict& default_options);
void def_rk4_step(pybind11::module_& m, const pybind11::dict& default_options);
void def_estimate_cfl_dt(pybind11::module_& m, const pybind11::dict& default_options);

// Frames and rigid motion (kelmfield_kernels_frames_py.cpp).
void def_compute_intrinsic_frame(pybind11::module_& m);
void def_compute_rigid_motion(pybind11::module_& m);

}  // namespace zuv::kelmfield
