/*
 * Exposes the geometry certificates to Python: one call to bind_geometry_certificate registers the
 * status enumeration, the four result records with read-only fields, and the certificate
 * operations as static methods of GeometryCertificateAPI. Only the tube evaluation is wrapped in a
 * lambda, which supplies zuv::python_interrupt_poll() as the poll the tube analysis receives; the
 * other operations are bound directly. Python callers get defaults the C++ declarations lack:
 * tolerances and ratio_epsilon of 1e-9, a pressure floor of 0, tau_rank 1e-12 and a conditioning
 * bound of 1e12.
 */
#include "core/common/certificate_status.hpp"
#include "core/common/py_boundary.hpp"
#include "core/invariants/geometry_certificate.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

// No record here has a Python constructor bound, so Python obtains records only as results of the
// static operations, and cannot change their fields.
void bind_geometry_certificate(py::module_& m) {
    using zuv::ChronosFirstHittingResult;
    using zuv::ContactSaturationResult;
    using zuv::GeometryCertificate;
    using zuv::GeometryCertificateAPI;
    using zuv::Rank9ChannelDiagnostics;

    // Registered before every record that holds a status. The values stay
    // inside the enumeration (no module-level Pass, Fail, ...).
    py::enum_<zuv::CertificateStatus>(m, "CertificateStatus")
        .value("Pass", zuv::CertificateStatus::Pass)
        .value("Fail", zuv::CertificateStatus::Fail)
        .value("Indeterminate", zuv::CertificateStatus::Indeterminate)
        .value("NotEvaluated", zuv::CertificateStatus::NotEvaluated);

    // geometry_hash is computed before any input check, so it is present even on an Indeterminate
    // certificate.
    py::class_<GeometryCertificate>(m, "GeometryCertificate")
        .def_readonly("status", &GeometryCertificate::status)
        .def_readonly("minimum_separation", &GeometryCertificate::minimum_separation)
        .def_readonly("minimum_radius_of_curvature", &GeometryCertificate::minimum_radius_of_curvature)
        .def_readonly("tube_radius", &GeometryCertificate::tube_radius)
        .def_readonly("thickness_margin", &GeometryCertificate::thickness_margin)
        .def_readonly("discretization_error", &GeometryCertificate::discretization_error)
        .def_readonly("geometry_hash", &GeometryCertificate::geometry_hash);

    // When one pressure is unusable, peak, ratio and count read 0 from Python while
    // saturation_pressure still echoes the argument.
    py::class_<ContactSaturationResult>(m, "ContactSaturationResult")
        .def_readonly("status", &ContactSaturationResult::status)
        .def_readonly("peak_contact_pressure", &ContactSaturationResult::peak_contact_pressure)
        .def_readonly("saturation_pressure", &ContactSaturationResult::saturation_pressure)
        .def_readonly("saturation_ratio", &ContactSaturationResult::saturation_ratio)
        .def_readonly("active_contact_count", &ContactSaturationResult::active_contact_count);

    // event_index is the index of the first sample at or above the threshold, 0 when the first
    // sample already is; an Indeterminate result leaves time and index at 0.
    py::class_<ChronosFirstHittingResult>(m, "ChronosFirstHittingResult")
        .def_readonly("status", &ChronosFirstHittingResult::status)
        .def_readonly("first_hitting_time", &ChronosFirstHittingResult::first_hitting_time)
        .def_readonly("event_index", &ChronosFirstHittingResult::event_index)
        .def_readonly("threshold", &ChronosFirstHittingResult::threshold);

    // For nine zero values numerical_rank stays 0, conditioning is inf and the status is Fail.
    py::class_<Rank9ChannelDiagnostics>(m, "Rank9ChannelDiagnostics")
        .def_readonly("status", &Rank9ChannelDiagnostics::status)
        .def_readonly("numerical_rank", &Rank9ChannelDiagnostics::numerical_rank)
        .def_readonly("singular_values", &Rank9ChannelDiagnostics::singular_values)
        .def_readonly("conditioning", &Rank9ChannelDiagnostics::conditioning);

    // With the default tau_rank, a value counts only above 1e-12 of the largest: with a largest of
    // 2.0, a value of 1e-12 gives 5e-13, is not counted, and the rank of at most 8 fails.
    py::class_<GeometryCertificateAPI>(m, "GeometryCertificateAPI")
        .def_static(
            "evaluate_tube_geometry",
            [](const zuv::Polyline& pts, double tube_radius, double separation_tol, double curvature_tol) {
                // The poll argument is absent from the Python signature; every call passes the
                // interpreter poll.
                return GeometryCertificateAPI::evaluate_tube_geometry(pts, tube_radius, separation_tol, curvature_tol,
                                                                      zuv::python_interrupt_poll());
            },
            py::arg("pts"), py::arg("tube_radius"), py::arg("separation_tol") = 1e-9, py::arg("curvature_tol") = 1e-9)
        .def_static("evaluate_contact_saturation", &GeometryCertificateAPI::evaluate_contact_saturation,
                    py::arg("contact_pressures"), py::arg("saturation_pressure"), py::arg("ratio_epsilon") = 1e-9,
                    py::arg("pressure_floor") = 0.0)
        .def_static("chronos_first_hitting", &GeometryCertificateAPI::chronos_first_hitting, py::arg("times"),
                    py::arg("observable"), py::arg("threshold"))
        .def_static("rank9_from_singular_values", &GeometryCertificateAPI::rank9_from_singular_values,
                    py::arg("singular_values"), py::arg("tau_rank") = 1e-12, py::arg("max_conditioning") = 1e12)
        .def_static("sha256_hex_of_points", &GeometryCertificateAPI::sha256_hex_of_points, py::arg("pts"));
}
