/*
 * Exposes the polygonal–smooth certificate and the Biot–Savart gate to Python.
 * bind_polygonal_smooth_certificate registers both result structs as read-only classes, followed
 * by the static entry points of their APIs. Certificate evaluation from Python passes the Python
 * interrupt poll, so a long Hausdorff scan can be stopped from the interpreter.
 */
#include "core/common/py_boundary.hpp"
#include "core/dynamics/biot_savart_gate.hpp"
#include "core/invariants/polygonal_smooth_certificate.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

namespace {

void register_certificate(py::module_& m) {
    using zuv::PolygonalSmoothCertificate;
    using zuv::PolygonalSmoothCertificateAPI;
    // No constructor is bound, so Python receives instances only as return values of evaluate, and
    // every field is read-only.
    py::class_<PolygonalSmoothCertificate>(m, "PolygonalSmoothCertificate")
        .def_readonly("status", &PolygonalSmoothCertificate::status)
        .def_readonly("hausdorff_bound", &PolygonalSmoothCertificate::hausdorff_bound)
        .def_readonly("tangent_error", &PolygonalSmoothCertificate::tangent_error)
        .def_readonly("curvature_error", &PolygonalSmoothCertificate::curvature_error)
        .def_readonly("thickness_lower_bound", &PolygonalSmoothCertificate::thickness_lower_bound)
        .def_readonly("polygon_hash", &PolygonalSmoothCertificate::polygon_hash)
        .def_readonly("smooth_hash", &PolygonalSmoothCertificate::smooth_hash);
    // The API class has a deleted default constructor, so only its static methods are bound.
    py::class_<PolygonalSmoothCertificateAPI>(m, "PolygonalSmoothCertificateAPI")
        .def_static(
            "evaluate",
            [](const zuv::Polyline& polygon_pts, const zuv::Polyline& smooth_pts, double tube_radius,
               double hausdorff_tol, double tangent_tol, double curvature_tol) {
                // The wrapper exposes no poll parameter and always supplies the Python interrupt
                // poll in place of evaluate's empty default.
                return PolygonalSmoothCertificateAPI::evaluate(polygon_pts, smooth_pts, tube_radius, hausdorff_tol,
                                                               tangent_tol, curvature_tol,
                                                               zuv::python_interrupt_poll());
            },
            py::arg("polygon_pts"), py::arg("smooth_pts"), py::arg("tube_radius"), py::arg("hausdorff_tol"),
            py::arg("tangent_tol"), py::arg("curvature_tol"))
        .def_static("fingerprint_points", &PolygonalSmoothCertificateAPI::fingerprint_points, py::arg("pts"));
}

// The Biot–Savart gate of the dynamics, registered after this topic's own
// certificate classes.
void register_biot_savart_gate(py::module_& m) {
    using zuv::BiotSavartGateResult;
    // As with the certificate, the gate result has no bound constructor and exposes its fields
    // read-only.
    py::class_<BiotSavartGateResult>(m, "BiotSavartGateResult")
        .def_readonly("status", &BiotSavartGateResult::status)
        .def_readonly("observable", &BiotSavartGateResult::observable)
        .def_readonly("estimated_limit", &BiotSavartGateResult::estimated_limit)
        .def_readonly("relative_residual", &BiotSavartGateResult::relative_residual)
        .def_readonly("boundary_margin", &BiotSavartGateResult::boundary_margin)
        .def_readonly("sample_count", &BiotSavartGateResult::sample_count)
        .def_readonly("regularization_id", &BiotSavartGateResult::regularization_id);
    // The gate's evaluate is bound directly, with residual_tol and use_four_pi_identity keeping
    // their defaults of 1e-3 and true as Python keyword defaults.
    py::class_<zuv::BiotSavartGateAPI>(m, "BiotSavartGateAPI")
        .def_static("evaluate", &zuv::BiotSavartGateAPI::evaluate, py::arg("observable"), py::arg("estimated_limit"),
                    py::arg("boundary_margin"), py::arg("min_boundary_margin"), py::arg("sample_count"),
                    py::arg("regularization_id"), py::arg("residual_tol") = 1e-3,
                    py::arg("use_four_pi_identity") = true);
}

}  // namespace

void bind_polygonal_smooth_certificate(py::module_& m) {
    register_certificate(m);
    register_biot_savart_gate(m);
}
