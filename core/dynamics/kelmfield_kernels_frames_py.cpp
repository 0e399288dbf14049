// Principal frames and rigid-motion fits of point clouds from Python.
#include <optional>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/intrinsic_frame.hpp"
#include "core/dynamics/kelmfield_kernels_py.hpp"

namespace py = pybind11;

namespace zuv::kelmfield {

namespace {

using analysis::IntrinsicFrame;
using analysis::RigidMotion;

// A private copy of any sequence of real numbers, converted with the other
// arguments (so a bad one is refused before the points are checked); None
// gives no weights.
using PointWeights = std::optional<std::vector<double>>;

// Gives the solvers null for None, otherwise the address of the converted vector, which lives as
// long as the call's argument.
const std::vector<double>* pointer_to(const PointWeights& weights) {
    return weights ? &*weights : nullptr;
}

// Copies the three components in index order into a Python list of floats, so each vector key
// reads as [x, y, z], not as an array.
py::list vector3(const Vec3& v) {
    py::list out;
    for (double x : v) {
        out.append(x);
    }
    return out;
}

}  // namespace

void def_compute_intrinsic_frame(py::module_& m) {
    m.def(
        "compute_intrinsic_frame",
        [](const DoubleArray& points, const PointWeights& weights) {
            // Points are converted, and a wrong shape is refused as a ValueError naming "points",
            // before any frame work starts.
            const analysis::IntrinsicFrameResult frame =
                IntrinsicFrame::compute(as_points(points, "points"), pointer_to(weights));
            py::dict out;
            out["centroid"] = vector3(frame.centroid);
            out["axis_x"] = vector3(frame.axis_x);
            out["axis_y"] = vector3(frame.axis_y);
            out["axis_z"] = vector3(frame.axis_z);
            out["eigenvalues"] = vector3(frame.eigenvalues);
            return out;
        },
        py::arg("points"), py::arg("weights") = py::none());
}

void def_compute_rigid_motion(py::module_& m) {
    m.def(
        "compute_rigid_motion",
        [](const DoubleArray& points, const DoubleArray& velocity, const PointWeights& weights) {
            // Points are converted before velocity, so when both arrays are malformed the error
            // names "points".
            const Polyline x = as_points(points, "points");
            const Polyline v = as_points(velocity, "velocity");
            const RigidMotionResult fit = RigidMotion::fit(x, v, pointer_to(weights));
            py::dict out;
            out["centroid"] = vector3(fit.centroid);
            out["translation"] = vector3(fit.translation);
            out["omega"] = vector3(fit.omega);
            // The per-point fields go back as NumPy arrays through to_numpy. Centroid, translation
            // and omega are short lists, and the two relative measures are plain floats.
            out["translation_field"] = to_numpy(fit.translation_field);
            out["rotation_field"] = to_numpy(fit.rotation_field);
            out["deformation_field"] = to_numpy(fit.deformation_field);
            out["reconstruction_relative_error"] = fit.reconstruction_relative_error;
            out["deformation_relative_norm"] = fit.deformation_relative_norm;
            return out;
        },
        py::arg("points"), py::arg("velocity"), py::arg("weights") = py::none());
}

}  // namespace zuv::kelmfield
