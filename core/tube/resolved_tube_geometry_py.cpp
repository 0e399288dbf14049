// Python face of the tube units. Registration order is fixed: the record
// classes first (each before any function that takes or returns it), then the
// static methods class by class, then the module functions.
#include <tuple>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "core/tube/resolved_tube_geometry.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

using zuv::KinkRecord;
using zuv::ResolvedTubeGeometry;
using zuv::ResolvedTubeMetrics;
using zuv::SegmentPair;

// Record classes in their fixed order; the rigidity, solver, tightening and
// contact-stress records follow ResolvedTubeMetrics.
void register_records(py::module_& m) {
    py::class_<SegmentPair>(m, "SegmentPair")
        .def(py::init<>())
        .def_readwrite("i", &SegmentPair::i)
        .def_readwrite("j", &SegmentPair::j)
        .def_readwrite("s", &SegmentPair::s)
        .def_readwrite("t", &SegmentPair::t)
        .def_readwrite("distance", &SegmentPair::distance)
        .def_readwrite("arclength_i", &SegmentPair::arclength_i)
        .def_readwrite("arclength_j", &SegmentPair::arclength_j);

    py::class_<KinkRecord>(m, "KinkRecord")
        .def(py::init<>())
        .def_readwrite("vertex", &KinkRecord::vertex)
        .def_readwrite("minrad_minus", &KinkRecord::minrad_minus)
        .def_readwrite("minrad_plus", &KinkRecord::minrad_plus)
        .def_readwrite("minrad", &KinkRecord::minrad)
        .def_readwrite("turning_angle", &KinkRecord::turning_angle);

    py::class_<ResolvedTubeMetrics>(m, "ResolvedTubeMetrics")
        .def(py::init<>())
        .def_readwrite("length", &ResolvedTubeMetrics::length)
        .def_readwrite("minrad", &ResolvedTubeMetrics::minrad)
        .def_readwrite("min_dcsd", &ResolvedTubeMetrics::min_dcsd)
        .def_readwrite("half_min_dcsd", &ResolvedTubeMetrics::half_min_dcsd)
        .def_readwrite("thickness_rad", &ResolvedTubeMetrics::thickness_rad)
        .def_readwrite("reach_rad", &ResolvedTubeMetrics::reach_rad)
        .def_readwrite("ropelength_rad", &ResolvedTubeMetrics::ropelength_rad)
        .def_readwrite("ropelength_diam", &ResolvedTubeMetrics::ropelength_diam)
        .def_readwrite("edge_length_mean", &ResolvedTubeMetrics::edge_length_mean)
        .def_readwrite("edge_length_rel_std", &ResolvedTubeMetrics::edge_length_rel_std)
        .def_readwrite("edge_length_max_rel_dev", &ResolvedTubeMetrics::edge_length_max_rel_dev)
        .def_readwrite("equilateral_ok", &ResolvedTubeMetrics::equilateral_ok)
        .def_readwrite("lower_bound_ok", &ResolvedTubeMetrics::lower_bound_ok)
        .def_readwrite("struts", &ResolvedTubeMetrics::struts)
        .def_readwrite("kinks", &ResolvedTubeMetrics::kinks);
}

// The constraint-gradient methods take their place between "analyze" and
// "nontrivial_knot_lower_bound_rad".
void register_geometry_methods(py::module_& m) {
    py::class_<ResolvedTubeGeometry>(m, "ResolvedTubeGeometry")
        .def_static("length", &ResolvedTubeGeometry::length, py::arg("points"))
        .def_static("edge_length_mean", &ResolvedTubeGeometry::edge_length_mean, py::arg("points"))
        .def_static("edge_length_relative_std", &ResolvedTubeGeometry::edge_length_relative_std, py::arg("points"))
        .def_static("edge_length_max_relative_deviation", &ResolvedTubeGeometry::edge_length_max_relative_deviation,
                    py::arg("points"))
        .def_static("turning_angle", &ResolvedTubeGeometry::turning_angle, py::arg("a"), py::arg("b"), py::arg("c"))
        .def_static("minrad_at_vertex", &ResolvedTubeGeometry::minrad_at_vertex, py::arg("points"), py::arg("i"))
        .def_static("kink_at_vertex", &ResolvedTubeGeometry::kink_at_vertex, py::arg("points"), py::arg("i"))
        .def_static("global_minrad", &ResolvedTubeGeometry::global_minrad, py::arg("points"))
        .def_static(
            "segment_segment_distance",
            [](const zuv::Vec3& p0, const zuv::Vec3& p1, const zuv::Vec3& q0, const zuv::Vec3& q1) {
                double s = 0.0;
                double t = 0.0;
                const double distance = ResolvedTubeGeometry::segment_segment_distance(p0, p1, q0, q1, &s, &t);
                return std::make_tuple(distance, s, t);
            },
            py::arg("p0"), py::arg("p1"), py::arg("q0"), py::arg("q1"))
        .def_static("dcsd_candidates", &ResolvedTubeGeometry::dcsd_candidates, py::arg("points"),
                    py::arg("skip_neighbors") = 2, py::arg("distance_tol") = 0.0)
        .def_static("analyze", &ResolvedTubeGeometry::analyze, py::arg("points"), py::arg("skip_neighbors") = 2,
                    py::arg("contact_tol") = 0.001, py::arg("equilateral_tol") = 0.001)
        .def_static("nontrivial_knot_lower_bound_rad", &ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad)
        .def_static("radius_to_diameter_ropelength", &ResolvedTubeGeometry::radius_to_diameter_ropelength,
                    py::arg("ropelength_rad"))
        .def_static("diameter_to_radius_ropelength", &ResolvedTubeGeometry::diameter_to_radius_ropelength,
                    py::arg("ropelength_diam"));
}

// Module functions in their fixed order; the gradient, rigidity, writer,
// solver, diagnostics and tightener functions follow these four.
void register_module_functions(py::module_& m) {
    m.def("resolved_tube_analyze", &ResolvedTubeGeometry::analyze, py::arg("points"), py::arg("skip_neighbors") = 2,
          py::arg("contact_tol") = 0.001, py::arg("equilateral_tol") = 0.001);
    m.def("resolved_tube_length", &ResolvedTubeGeometry::length, py::arg("points"));
    m.def("resolved_tube_minrad", &ResolvedTubeGeometry::global_minrad, py::arg("points"));
    m.def("resolved_tube_lower_bound_rad", &ResolvedTubeGeometry::nontrivial_knot_lower_bound_rad);
}

}  // namespace

void bind_resolved_tube_geometry(py::module_& m) {
    register_records(m);
    register_geometry_methods(m);
    register_module_functions(m);
}
