// Curve sampling and the polygonal Gauss integrals from Python.
#include <cstddef>
#include <stdexcept>

#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/curve_sampling.hpp"
#include "core/dynamics/kelmfield_kernels_py.hpp"
#include "core/dynamics/polygonal_gauss.hpp"

namespace py = pybind11;

namespace zuv::kelmfield {

namespace {

using curve::CurveSampling;

// The samplers allocate n points; the library's bound on sample counts keeps
// a caller's n from asking for unbounded memory.
constexpr std::size_t kMaxSamples = 16777216;

// n up to and including 16777216 passes; 16777217 raises std::invalid_argument, which pybind11
// maps to ValueError, before any sampler allocates.
void require_sample_count(std::size_t n) {
    if (n > kMaxSamples) {
        throw std::invalid_argument("n must be at most 16777216.");
    }
}

// The dict has the same three keys whether writhe or linking produced the result.
py::dict gauss_dict(const knot::PolygonalGaussResult& result) {
    py::dict out;
    out["signed_integral"] = result.signed_integral;
    out["absolute_integral"] = result.absolute_integral;
    out["linking_integer_audit"] = result.linking_integer_audit;
    return out;
}

}  // namespace

void def_resample_closed_curve(py::module_& m) {
    m.def(
        "resample_closed_curve",
        [](const DoubleArray& points, std::size_t n) {
            // The points are converted before n is checked, so a malformed points array is
            // reported even when n is also too large.
            const Polyline curve = as_points(points, "points");
            require_sample_count(n);
            return to_numpy(CurveSampling::resample_closed_arclength(curve, n));
        },
        py::arg("points"), py::arg("n"));
}

void def_sample_curve(py::module_& m) {
    m.def(
        "sample_curve",
        [](const DoubleArray& points, std::size_t n, bool arclength_uniform) {
            const Polyline curve = as_points(points, "points");
            // When arclength_uniform is false, or n equals the point count (say 64 points and n =
            // 64), the points come back unchanged and n is never checked.
            if (arclength_uniform && n != curve.size()) {
                require_sample_count(n);
                return to_numpy(CurveSampling::resample_closed_arclength(curve, n));
            }
            return to_numpy(curve);
        },
        py::arg("points"), py::arg("n"), py::arg("arclength_uniform") = true);
}

void def_sample_circle(py::module_& m) {
    m.def(
        "sample_circle",
        [](std::size_t n, double R, double z) {
            // n is checked before sampling, so an oversized n fails without allocating; R defaults
            // to 1 and z to 0.
            require_sample_count(n);
            return to_numpy(CurveSampling::sample_circle(n, R, z));
        },
        py::arg("n"), py::arg("R") = 1.0, py::arg("z") = 0.0);
}

void def_compute_polygonal_gauss(py::module_& m) {
    m.def(
        "compute_polygonal_gauss",
        [](const DoubleArray& curve_a, const py::object& curve_b, bool same_curve) {
            const Polyline a = as_points(curve_a, "curve_a");
            // same_curve defaults to true, so curve_b is ignored unless same_curve=False is
            // passed; a None curve_b also takes the writhe of curve_a.
            if (same_curve || curve_b.is_none()) {
                return gauss_dict(knot::PolygonalGaussInvariants::writhe(a, python_interrupt_poll()));
            }
            // curve_b is converted only on the linking path, so it is never inspected when the
            // writhe is taken.
            const Polyline b = as_points(py::handle(curve_b), "curve_b");
            return gauss_dict(knot::PolygonalGaussInvariants::linking(a, b, python_interrupt_poll()));
        },
        py::arg("curve_a"), py::arg("curve_b") = py::none(), py::arg("same_curve") = true);
}

}  // namespace zuv::kelmfield
