// Shared by the registration units of the knot-level Python API: the groups
// that bind_knot (knot_dynamics_py.cpp) registers in its fixed order, each
// defined in a group unit knot_dynamics_<group>_py.cpp, and the conversions
// those units share.
#pragma once

#include <vector>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/common/vec3.hpp"

namespace zuv::knot_py {

// The registration's one (N, 3) conversion: every caller reports a bad array
// with the same text, whichever Python function met it.
Polyline to_vec3(const DoubleArray& points);

// The values of an array already converted to C-contiguous float64, in
// memory order.
std::vector<double> to_vector(const DoubleArray& values);

// Records (knot_dynamics_records_py.cpp).
void register_curve_records(pybind11::module_& m);
void register_ideal_records(pybind11::module_& m);

// Mass models (knot_dynamics_mass_py.cpp).
void register_mass_model_types(pybind11::module_& m);
void register_mass_predictions(pybind11::module_& m);

// Parsers and Fourier evaluation (knot_dynamics_evaluation_py.cpp).
void register_parsers_and_evaluation(pybind11::module_& m);
void register_numpy_evaluation(pybind11::module_& m);

// Curve topology and the vortex knot system (knot_dynamics_topology_py.cpp).
void register_curve_topology(pybind11::module_& m);
void register_vortex_knot_system(pybind11::module_& m);

// Ideal-database lookups and compiled-in resources
// (knot_dynamics_resources_py.cpp).
void register_lookups_and_resources(pybind11::module_& m);

}  // namespace zuv::knot_py
