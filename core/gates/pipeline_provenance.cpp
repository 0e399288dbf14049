#include "core/gates/pipeline_provenance.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/knot_data/sha256.hpp"

namespace zuv {

namespace {

bool is_ascii_digit(char ch) {
    return ch >= '0' && ch <= '9';
}

// The fixed-width shape YYYY-MM-DDTHH:MM:SS followed by any run of digits and
// points and a capital Z. Only the shape is checked: no ranges of month, day
// or time, and a UTC offset or a lower-case z is refused.
bool is_utc_timestamp(const std::string& stamp) {
    const std::size_t size = stamp.size();
    if (size < 20 || stamp.back() != 'Z') {
        return false;
    }
    for (std::size_t i = 0; i + 1 < size; ++i) {
        const char ch = stamp[i];
        bool ok = false;
        switch (i) {
            case 4:
            case 7:
                ok = ch == '-';
                break;
            case 10:
                ok = ch == 'T';
                break;
            case 13:
            case 16:
                ok = ch == ':';
                break;
            default:
                ok = is_ascii_digit(ch) || (i >= 19 && ch == '.');
                break;
        }
        if (!ok) {
            return false;
        }
    }
    return true;
}

// The hashes a record quotes must be well-formed before any link between
// records is compared.
bool record_well_formed(const ProvenanceRecord& record) {
    return is_sha256_hex(record.input_sha256) && is_sha256_hex(record.output_sha256) &&
           is_sha256_hex(record.parameter_sha256) &&
           (record.parent_record_sha256.empty() || is_sha256_hex(record.parent_record_sha256)) &&
           is_utc_timestamp(record.timestamp_utc);
}

// A stage may repeat or advance by one; out-of-range values take part by
// their integer value, widened so the step past INT32_MAX cannot overflow.
bool stage_follows(PipelineStage previous, PipelineStage current) {
    const auto before = static_cast<std::int64_t>(previous);
    const auto after = static_cast<std::int64_t>(current);
    return after == before || after == before + 1;
}

// The certification as a fingerprint spells it: its name, or for a value
// outside the enumeration (whose name is "Unknown" too) its integer, so that
// changing a record's status to such a value changes the fingerprint and
// breaks the link of the record after it. A valid status keeps its name, so
// every fingerprint of a valid record stays as it was; and as no name is an
// integer and neither stage nor status names hold a bar, no such preimage
// equals a valid record's.
std::string certification_part(PipelineCertificationStatus status) {
    switch (status) {
        case PipelineCertificationStatus::Unknown:
        case PipelineCertificationStatus::Candidate:
        case PipelineCertificationStatus::Certified:
            return PipelineProvenanceAPI::certification_name(status);
    }
    return std::to_string(static_cast<std::int32_t>(status));
}

bool linked_to(const ProvenanceRecord& previous, const ProvenanceRecord& record) {
    return record.parent_record_sha256 == PipelineProvenanceAPI::record_fingerprint(previous) &&
           record.input_sha256 == previous.output_sha256 && stage_follows(previous.stage, record.stage) &&
           record.coordinate_convention == previous.coordinate_convention &&
           record.scale_convention == previous.scale_convention;
}

}  // namespace

const char* PipelineProvenanceAPI::stage_name(PipelineStage stage) {
    switch (stage) {
        case PipelineStage::KnotPlot:
            return "KnotPlot";
        case PipelineStage::Ridgerunner:
            return "Ridgerunner";
        case PipelineStage::Smoothing:
            return "Smoothing";
        case PipelineStage::Tolvane:
            return "Tolvane";
        case PipelineStage::Kelmfield:
            return "Kelmfield";
    }
    return "Unknown";
}

const char* PipelineProvenanceAPI::certification_name(PipelineCertificationStatus status) {
    switch (status) {
        case PipelineCertificationStatus::Candidate:
            return "Candidate";
        case PipelineCertificationStatus::Certified:
            return "Certified";
        case PipelineCertificationStatus::Unknown:
            break;
    }
    return "Unknown";
}

std::string PipelineProvenanceAPI::fingerprint_hex(const std::string& text) {
    return sha256_hex(std::string_view(text.data(), text.size()));
}

bool PipelineProvenanceAPI::record_complete(const ProvenanceRecord& record) {
    return !record.tool_name.empty() && !record.tool_version.empty() && !record.input_sha256.empty() &&
           !record.output_sha256.empty() && !record.parameter_sha256.empty() &&
           !record.coordinate_convention.empty() && !record.scale_convention.empty() &&
           !record.timestamp_utc.empty();
}

std::string PipelineProvenanceAPI::record_fingerprint(const ProvenanceRecord& record) {
    const std::string certification = certification_part(record.certification);
    const std::array<std::string_view, 11> parts = {
        stage_name(record.stage),      certification,
        record.tool_name,              record.tool_version,
        record.input_sha256,           record.output_sha256,
        record.parameter_sha256,       record.parent_record_sha256,
        record.coordinate_convention,  record.scale_convention,
        record.timestamp_utc,
    };
    std::size_t size = parts.size() - 1;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    std::string preimage;
    preimage.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0) {
            preimage.push_back('|');
        }
        preimage.append(parts[i]);
    }
    return sha256_hex(preimage);
}

PipelineCertificationStatus PipelineProvenanceAPI::evaluate_chain(const std::vector<ProvenanceRecord>& records) {
    if (records.empty()) {
        return PipelineCertificationStatus::Unknown;
    }
    for (const ProvenanceRecord& record : records) {
        if (!record_complete(record)) {
            return PipelineCertificationStatus::Unknown;
        }
    }
    for (const ProvenanceRecord& record : records) {
        if (!record_well_formed(record)) {
            return PipelineCertificationStatus::Candidate;
        }
    }
    const ProvenanceRecord& first = records.front();
    if (first.stage != PipelineStage::KnotPlot || !first.parent_record_sha256.empty()) {
        return PipelineCertificationStatus::Candidate;
    }
    for (std::size_t i = 1; i < records.size(); ++i) {
        if (!linked_to(records[i - 1], records[i])) {
            return PipelineCertificationStatus::Candidate;
        }
    }
    const PipelineStage last = records.back().stage;
    return last == PipelineStage::Tolvane || last == PipelineStage::Kelmfield ? PipelineCertificationStatus::Certified
                                                                               : PipelineCertificationStatus::Candidate;
}

}  // namespace zuv
