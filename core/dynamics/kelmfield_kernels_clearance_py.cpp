// Clearance of closed polylines and the topology guard from Python.
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/kelmfield_kernels_py.hpp"
#include "core/dynamics/polyline_clearance.hpp"
#include "core/dynamics/topology_guard.hpp"

namespace py = pybind11;

namespace zuv::kelmfield {

namespace {

// Every caller of the clearance passes this neighbour skip.
constexpr int kClearanceSkip = 2;

// Both clearance bindings return this dict, so their results share the same three keys, each named
// after the result field it copies.
py::dict clearance_dict(const geometry::ClearanceResult& result) {
    py::dict out;
    out["clearance"] = result.clearance;
    out["self_min"] = result.self_min;
    out["inter_min"] = result.inter_min;
    return out;
}

// The guard's six fields go under keys named after the fields, message included, so Python gets
// the guard's verdict and both clearances in one value.
py::dict guard_dict(const topology::TopologyGuardResult& result) {
    py::dict out;
    out["contact"] = result.contact;
    out["warn_only"] = result.warn_only;
    out["safe_dt_fraction"] = result.safe_dt_fraction;
    out["clearance_before"] = result.clearance_before;
    out["clearance_after"] = result.clearance_after;
    out["message"] = result.message;
    return out;
}

}  // namespace

void def_analyze_resolved_tube_clearance(py::module_& m) {
    // The resolved-tube clearance always passes the fixed neighbour skip of 2 and
    // python_interrupt_poll(); core_radius defaults to 0.
    m.def(
        "analyze_resolved_tube_clearance",
        [](const py::list& curves, double core_radius) {
            const PolylineSet polylines = as_curve_list(curves, "curves");
            return clearance_dict(geometry::multi_component_clearance(polylines, core_radius, kClearanceSkip,
                                                                      python_interrupt_poll()));
        },
        py::arg("curves"), py::arg("core_radius") = 0.0);
}

void def_compute_topology_clearance(py::module_& m) {
    m.def(
        "compute_topology_clearance",
        [](const py::list& curves, double core_radius) {
            // The curves are converted as in the resolved-tube binding, but
            // TopologyGuard::compute_clearance is called with no skip argument.
            const PolylineSet polylines = as_curve_list(curves, "curves");
            return clearance_dict(
                topology::TopologyGuard::compute_clearance(polylines, core_radius, python_interrupt_poll()));
        },
        py::arg("curves"), py::arg("core_radius") = 0.0);
}

void def_guard_topology_step(py::module_& m) {
    m.def(
        "guard_topology_step",
        [](const py::list& before, const py::list& after, double contact_threshold, double max_displacement,
           double core_radius) {
            // before is converted first, so a malformed before list is reported ahead of after;
            // contact_threshold and max_displacement have no default and must be given.
            const PolylineSet from = as_curve_list(before, "before");
            const PolylineSet to = as_curve_list(after, "after");
            return guard_dict(topology::TopologyGuard::guard_step(from, to, contact_threshold, max_displacement,
                                                                  core_radius, python_interrupt_poll()));
        },
        py::arg("before"), py::arg("after"), py::arg("contact_threshold"), py::arg("max_displacement"),
        py::arg("core_radius") = 0.0);
}

}  // namespace zuv::kelmfield
