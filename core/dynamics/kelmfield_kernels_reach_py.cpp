// Smooth tubes from Python: the continuous reach of spline curves and the
// smooth tube analysis, each returned as a dictionary with fixed keys.
#include <pybind11/pybind11.h>

#include "core/common/py_boundary.hpp"
#include "core/dynamics/continuous_reach.hpp"
#include "core/dynamics/kelmfield_kernels_py.hpp"

namespace py = pybind11;

namespace zuv::kelmfield {

namespace {

using geometry::ContinuousReachResult;
using geometry::SmoothTubeResult;

// The pair-search keys both dictionaries end their reach part with.
void add_search_keys(py::dict& out, const ContinuousReachResult& r) {
    // These keys are inserted after the caller's own keys, so in the dictionary's order they come
    // last in reach_dict and just before the two length keys in smooth_tube_dict.
    out["curvature_intervals_examined"] = r.curvature_intervals_examined;
    out["dcsd_seed_count"] = r.dcsd_seed_count;
    out["dcsd_refined_count"] = r.dcsd_refined_count;
    out["dcsd_rejected_count"] = r.dcsd_rejected_count;
    out["search_resolution"] = r.search_resolution;
    out["refinement_tolerance"] = r.refinement_tolerance;
    out["search_converged"] = r.search_converged;
}

py::dict reach_dict(const ContinuousReachResult& r) {
    py::dict out;
    out["curvature_radius"] = r.curvature_radius;
    out["self_dcsd"] = r.self_dcsd;
    out["self_radius"] = r.self_radius;
    out["inter_component_distance"] = r.inter_component_distance;
    out["inter_component_radius"] = r.inter_component_radius;
    out["reach"] = r.reach;
    // The limiter is given as the string reach_limiter_name returns, not as a number.
    out["limiter"] = geometry::reach_limiter_name(r.limiter);
    out["orth_residual"] = r.orth_residual;
    out["component_count"] = r.component_count;
    add_search_keys(out, r);
    return out;
}

// The analyzer's own members, then the search's from the reach result it
// holds, then the length integration's; no "inter_component_distance",
// "component_count" or "orth_residual" here.
py::dict smooth_tube_dict(const SmoothTubeResult& t) {
    // Taken by reference into t, which outlives the build. Only the limiter and the search keys
    // come from here; the radii and reach come from t's own members.
    const ContinuousReachResult& r = t.reach_result;
    py::dict out;
    out["spline_length"] = t.spline_length;
    out["spline_length_error"] = t.spline_length_error;
    out["curvature_radius"] = t.curvature_radius;
    out["self_dcsd"] = t.self_dcsd;
    out["self_radius"] = t.self_radius;
    out["inter_component_radius"] = t.inter_component_radius;
    out["reach"] = t.reach;
    out["ropelength_rad"] = t.ropelength_rad;
    out["ropelength_diam"] = t.ropelength_diam;
    out["orthogonality_residual"] = t.orthogonality_residual;
    out["converged"] = t.converged;
    // Read from the nested reach result, not from t.
    out["limiter"] = geometry::reach_limiter_name(r.limiter);
    add_search_keys(out, r);
    out["length_interval_count"] = t.length_result.interval_count;
    out["length_converged"] = t.length_result.converged;
    return out;
}

}  // namespace

void def_compute_continuous_reach(py::module_& m) {
    m.def(
        "compute_continuous_reach",
        [](const py::list& curves) {
            // Every list element is converted before the solver runs, so a bad curve raises a
            // ValueError naming "curves" and no reach search starts.
            const PolylineSet polylines = as_curve_list(curves, "curves");
            // python_interrupt_poll() is handed to the solver as its interrupt poll, and the
            // result is turned straight into a fresh dictionary.
            return reach_dict(geometry::ContinuousReachSolver::compute(polylines, python_interrupt_poll()));
        },
        py::arg("curves"));
}

void def_analyze_smooth_resolved_tube(py::module_& m) {
    m.def(
        "analyze_smooth_resolved_tube",
        [](const py::list& curves, double length_abs_tol, double length_rel_tol) {
            const PolylineSet polylines = as_curve_list(curves, "curves");
            // Both tolerances default to 1e-10 on the Python side and are passed on unchanged;
            // this binding does not check their sign or finiteness.
            return smooth_tube_dict(geometry::SmoothTubeAnalyzer::analyze(polylines, length_abs_tol, length_rel_tol,
                                                                          python_interrupt_poll()));
        },
        py::arg("curves"), py::arg("length_abs_tol") = 1e-10, py::arg("length_rel_tol") = 1e-10);
}

}  // namespace zuv::kelmfield
