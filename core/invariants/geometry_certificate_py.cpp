#include "core/common/certificate_status.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_geometry_certificate(py::module_& m) {
    // Registered before every record that holds a status. The values stay
    // inside the enumeration (no module-level Pass, Fail, ...).
    py::enum_<zuv::CertificateStatus>(m, "CertificateStatus")
        .value("Pass", zuv::CertificateStatus::Pass)
        .value("Fail", zuv::CertificateStatus::Fail)
        .value("Indeterminate", zuv::CertificateStatus::Indeterminate)
        .value("NotEvaluated", zuv::CertificateStatus::NotEvaluated);
}
