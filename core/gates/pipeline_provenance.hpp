// Provenance of a knot geometry along its tool pipeline: each stage leaves a
// record naming its tool, the SHA-256 hashes of what it read, wrote and was
// told, and the fingerprint of the record before it. A chain of records is
// graded Unknown (incomplete), Candidate (complete but not provably linked) or
// Certified. Nothing here throws on record content; every defect is a grade.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zuv {

// Order matters: a certified chain visits the stages in increasing value.
enum class PipelineStage : std::int32_t {
    KnotPlot = 0,
    Ridgerunner = 1,
    Smoothing = 2,
    Tolvane = 3,
    Kelmfield = 4,
};

enum class PipelineCertificationStatus : std::int32_t {
    Unknown = 0,
    Candidate = 1,
    Certified = 2,
};

struct ProvenanceRecord {
    PipelineStage stage = PipelineStage::KnotPlot;
    // What the producer claims; it only enters the fingerprint, never a grade.
    PipelineCertificationStatus certification = PipelineCertificationStatus::Unknown;
    std::string tool_name;
    std::string tool_version;
    std::string input_sha256;
    std::string output_sha256;
    std::string parameter_sha256;
    std::string parent_record_sha256;  // empty for the first record of a chain
    std::string coordinate_convention;
    std::string scale_convention;
    std::string timestamp_utc;  // YYYY-MM-DDTHH:MM:SS[digits or '.']Z
};

class PipelineProvenanceAPI {
public:
    PipelineProvenanceAPI() = delete;

    // "Unknown" for values outside the enumeration.
    static const char* stage_name(PipelineStage stage);
    static const char* certification_name(PipelineCertificationStatus status);

    // SHA-256 of every byte of `text`, NUL bytes included.
    static std::string fingerprint_hex(const std::string& text);

    // The eight descriptive strings are all non-empty; the parent, stage and
    // certification are not looked at.
    static bool record_complete(const ProvenanceRecord& record);

    // SHA-256 of the stage name, the certification name and the nine strings
    // in field order, joined by '|'. A certification outside the enumeration
    // enters as its integer ("7"), not as its name "Unknown". A '|' inside a
    // field is not escaped, so two different records can share a preimage.
    static std::string record_fingerprint(const ProvenanceRecord& record);

    static PipelineCertificationStatus evaluate_chain(const std::vector<ProvenanceRecord>& records);
};

}  // namespace zuv
