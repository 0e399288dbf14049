#include "core/common/py_boundary.hpp"
#include "core/common/py_file_io.hpp"
#include "core/gates/evidence_report.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_evidence_report(py::module_& m) {
    using zuv::CheckKind;
    using zuv::CheckResult;
    using zuv::EvidenceReportAPI;
    using zuv::EvidenceReportMeta;

    // A classic enumeration: any integer converts, so out-of-range kinds can
    // reach the export text's fallback. Values stay inside the enumeration.
    py::enum_<CheckKind>(m, "CheckKind")
        .value("AlgebraicIdentity", CheckKind::AlgebraicIdentity)
        .value("CalibratedClosure", CheckKind::CalibratedClosure)
        .value("IndependentPrediction", CheckKind::IndependentPrediction)
        .value("NumericalConvergence", CheckKind::NumericalConvergence)
        .value("ConditionalBridge", CheckKind::ConditionalBridge)
        .value("OpenResearchGate", CheckKind::OpenResearchGate)
        .value("SyntheticDiagnostic", CheckKind::SyntheticDiagnostic);

    m.def("check_kind_export_string", [](CheckKind kind) { return zuv::check_kind_export_string(kind); });
    m.def("check_kind_from_export_string",
          [](const std::string& text) { return zuv::check_kind_from_export_string(text); });

    py::class_<CheckResult>(m, "CheckResult")
        .def(py::init<>())
        .def_readwrite("name", &CheckResult::name)
        .def_readwrite("passed", &CheckResult::passed)
        .def_readwrite("kind", &CheckResult::kind)
        .def_readwrite("residual", &CheckResult::residual)
        .def_readwrite("tolerance", &CheckResult::tolerance)
        .def_readwrite("supports_empirical_claim", &CheckResult::supports_empirical_claim)
        .def_readwrite("message", &CheckResult::message);

    py::class_<EvidenceReportMeta>(m, "EvidenceReportMeta")
        .def(py::init<>())
        .def_readwrite("tolvane_version", &EvidenceReportMeta::tolvane_version)
        .def_readwrite("canon_version", &EvidenceReportMeta::canon_version)
        .def_readwrite("git_commit", &EvidenceReportMeta::git_commit)
        .def_readwrite("numeric_profile", &EvidenceReportMeta::numeric_profile)
        .def_readwrite("compiler", &EvidenceReportMeta::compiler)
        .def_readwrite("platform", &EvidenceReportMeta::platform);

    py::class_<EvidenceReportAPI>(m, "EvidenceReportAPI")
        .def_static("build_report_json", &EvidenceReportAPI::build_report_json, py::arg("meta"), py::arg("checks"))
        // Opening a FIFO or a slow disk must not stall the interpreter's other
        // threads, so the lock is released for the write. `meta` is taken by
        // value: the caster only refers into the Python object, and another
        // thread may rewrite its strings once the lock is gone. (A call_guard
        // would release the lock before that copy is made.) The path is taken
        // as open() takes it: a str with surrogate escapes (a name that is not
        // UTF-8, as os.listdir gives it) is encoded as os.fsencode encodes it.
        .def_static(
            "write_evidence_report",
            [](const zuv::PathArg& path, EvidenceReportMeta meta, const std::vector<CheckResult>& checks) {
                py::gil_scoped_release release;
                return EvidenceReportAPI::write_evidence_report(path, meta, checks);
            },
            py::arg("path"), py::arg("meta"), py::arg("checks"));
}
