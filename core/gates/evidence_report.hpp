// Evidence reports: one graded record per check a caller made, written with
// build and version data as a JSON document of fixed layout, so two reports of
// the same checks compare byte for byte. No rule ties the field values
// together; the report writes what it is given.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/gates/check_kind.hpp"

namespace zuv {

struct CheckResult {
    std::string name;
    bool passed = false;
    CheckKind kind = CheckKind::OpenResearchGate;
    double residual = 0.0;
    double tolerance = 0.0;
    bool supports_empirical_claim = false;
    std::string message;
};

struct EvidenceReportMeta {
    std::string tolvane_version;  // written as the default version when empty
    std::string canon_version;    // likewise
    std::string git_commit;
    std::string numeric_profile;
    std::string compiler;
    std::string platform;
};

class EvidenceReportAPI {
public:
    EvidenceReportAPI() = delete;

    // The report text: header keys, then one block per check in sequence
    // order, keys of a block in alphabetical order, two-blank indentation,
    // line feeds only. NaN and infinite numbers are written as null. A text
    // field that is not UTF-8 throws std::invalid_argument naming the field
    // ("Report field is not valid UTF-8: checks[2].name").
    static std::string build_report_json(const EvidenceReportMeta& meta, const std::vector<CheckResult>& checks);

    // Replaces the file at `path` with the report text, atomically (see
    // atomic_write_file); false, without a message, when anything fails, a
    // text field that is not UTF-8 included (the file is then left as it was).
    static bool write_evidence_report(const std::string& path, const EvidenceReportMeta& meta,
                                      const std::vector<CheckResult>& checks);
};

// `text` escaped for the body of a JSON string, byte by byte: the short
// escapes for \b \t \n \f \r, quotation mark and backslash; other bytes below
// 0x20 as \u00xx (lower-case hex); every other byte, UTF-8 sequences and the
// solidus included, unchanged.
std::string escape_json(std::string_view text);

}  // namespace zuv
