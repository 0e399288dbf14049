// Shared by the registration units of the knot-level Python API: the groups
// that bind_knot (knot_dynamics_py.cpp) registers in its fixed order, each
// defined in a group unit knot_dynamics_<group>_py.cpp, and the conversions
// those units share.
#pragma once

#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/common/py_file_io.hpp"
#include "core/common/vec3.hpp"

namespace zuv::knot_py {

// pd_from_curve's (N, 3) shape text, followed by the shape it got.
inline constexpr const char* kShapeMessage = "pd_from_curve: expected array with shape (N,3)";

// The registration's (N, 3) conversion of the argument `label`
// ("compute_curvature(points)"): another shape is reported with that label and
// the shape (points_shape_message).
Polyline to_vec3(const DoubleArray& points, const std::string& label);

// The values of an array already converted to C-contiguous float64, in
// memory order.
std::vector<double> to_vector(const DoubleArray& values);

// Defines `function` with the arguments `leading...` followed by the catalogue
// metadata and sampling controls the invariant builders and the particle
// predictors share, in their order and with their defaults: knot_name empty,
// crossing_number, braid_index, seifert_genus and chirality 0, hyperbolic
// False, hyperbolic_volume 0.0, nsamples 2048, exclude_window None (pairs
// left out by arclength; an integer leaves out the pairs that close in
// index).
template <class Function, class... Leading>
void def_with_catalogue_arguments(pybind11::module_& m, const char* name, Function&& function, const char* doc,
                                  const Leading&... leading) {
    namespace py = pybind11;
    m.def(name, std::forward<Function>(function), leading..., py::arg("knot_name") = "",
          py::arg("crossing_number") = 0, py::arg("braid_index") = 0, py::arg("seifert_genus") = 0,
          py::arg("chirality") = 0, py::arg("hyperbolic") = false, py::arg("hyperbolic_volume") = 0.0,
          py::arg("nsamples") = 2048, py::arg("exclude_window") = py::none(), doc);
}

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
