/*
 * Makes provenance grading usable from Python: the two enumerations, a record type that Python
 * builds and edits, and a class of static functions. A caller fills one record per stage, sets
 * each record's parent_record_sha256 to record_fingerprint of the record before, and passes the
 * records to evaluate_chain for a grade. Every record field enters the fingerprint, so the
 * fingerprint has to be taken after the record is final. Changing any field later, the claimed
 * certification included, breaks the next record's link and drops the grade to Candidate.
 */
#include "core/common/py_boundary.hpp"
#include "core/gates/pipeline_provenance.hpp"
#include "module/bindings.hpp"

namespace py = pybind11;

void bind_pipeline_provenance(py::module_& m) {
    using zuv::PipelineCertificationStatus;
    using zuv::PipelineProvenanceAPI;
    using zuv::PipelineStage;
    using zuv::ProvenanceRecord;

    // Classic enumerations: a value outside the table can still be built from
    // an int, and the names then read "Unknown".
    py::enum_<PipelineStage>(m, "PipelineStage")
        .value("KnotPlot", PipelineStage::KnotPlot)
        .value("Ridgerunner", PipelineStage::Ridgerunner)
        .value("Smoothing", PipelineStage::Smoothing)
        .value("Tolvane", PipelineStage::Tolvane)
        .value("Kelmfield", PipelineStage::Kelmfield);
    // The same enumeration is the grade evaluate_chain returns and the producer's own claim in a
    // record's certification field; only the grade is computed.
    py::enum_<PipelineCertificationStatus>(m, "PipelineCertificationStatus")
        .value("Unknown", PipelineCertificationStatus::Unknown)
        .value("Candidate", PipelineCertificationStatus::Candidate)
        .value("Certified", PipelineCertificationStatus::Certified);

    // A fresh record has stage KnotPlot, certification Unknown and empty strings, so it fails
    // record_complete, and any chain containing it grades Unknown until all eight descriptive
    // strings are set.
    py::class_<ProvenanceRecord>(m, "ProvenanceRecord")
        .def(py::init<>())
        .def_readwrite("stage", &ProvenanceRecord::stage)
        .def_readwrite("certification", &ProvenanceRecord::certification)
        .def_readwrite("tool_name", &ProvenanceRecord::tool_name)
        .def_readwrite("tool_version", &ProvenanceRecord::tool_version)
        .def_readwrite("input_sha256", &ProvenanceRecord::input_sha256)
        .def_readwrite("output_sha256", &ProvenanceRecord::output_sha256)
        .def_readwrite("parameter_sha256", &ProvenanceRecord::parameter_sha256)
        .def_readwrite("parent_record_sha256", &ProvenanceRecord::parent_record_sha256)
        .def_readwrite("coordinate_convention", &ProvenanceRecord::coordinate_convention)
        .def_readwrite("scale_convention", &ProvenanceRecord::scale_convention)
        .def_readwrite("timestamp_utc", &ProvenanceRecord::timestamp_utc);

    // No py::arg names are given, so Python calls these functions with positional arguments only;
    // keyword calls are refused.
    py::class_<PipelineProvenanceAPI>(m, "PipelineProvenanceAPI")
        .def_static("stage_name", &PipelineProvenanceAPI::stage_name)
        .def_static("certification_name", &PipelineProvenanceAPI::certification_name)
        .def_static("fingerprint_hex", &PipelineProvenanceAPI::fingerprint_hex)
        .def_static("record_fingerprint", &PipelineProvenanceAPI::record_fingerprint)
        .def_static("evaluate_chain", &PipelineProvenanceAPI::evaluate_chain)
        .def_static("record_complete", &PipelineProvenanceAPI::record_complete);
}
