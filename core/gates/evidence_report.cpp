// Numbers are formatted with std::to_chars rather than printf or a stream:
// both of those follow the process locale, and a host program that switches
// to a decimal-comma locale would otherwise get "0,5" in its JSON.
#include "core/gates/evidence_report.hpp"

#include <bit>
#include <charconv>
#include <cstdint>

#include "core/common/atomic_file.hpp"

namespace zuv {
namespace {

constexpr std::string_view kDefaultVersion = "0.8.36";

// Tested on the bits, so the result does not depend on how the compiler
// treats floating-point classification.
bool is_nan_or_infinite(double value) {
    constexpr std::uint64_t kMagnitudeMask = 0x7FFF'FFFF'FFFF'FFFFull;
    constexpr std::uint64_t kInfinityBits = 0x7FF0'0000'0000'0000ull;
    return (std::bit_cast<std::uint64_t>(value) & kMagnitudeMask) >= kInfinityBits;
}

// 17 significant digits in general notation (%.17g in the C locale): every
// finite double reads back to the same bits.
std::string number_text(double value) {
    if (is_nan_or_infinite(value)) {
        return "null";
    }
    // Sign, 17 digits, point, "e-", three exponent digits: 24 characters.
    char buffer[32];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 17);
    (void)error;  // cannot fail: the buffer holds the longest form
    return std::string(buffer, end);
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    out += text;
    out += '"';
    return out;
}

std::string_view bool_text(bool value) {
    return value ? "true" : "false";
}

// One "key": value line; `value` is already JSON text.
void append_member(std::string& out, int indent, std::string_view key, std::string_view value, bool comma) {
    out.append(static_cast<std::size_t>(indent), ' ');
    out += quoted(key);
    out += ": ";
    out += value;
    out += comma ? ",\n" : "\n";
}

void append_check(std::string& out, const CheckResult& check, bool last) {
    constexpr int kIndent = 6;
    out += "    {\n";
    // Export texts are plain capitals and underscores: nothing to escape.
    append_member(out, kIndent, "kind", quoted(check_kind_export_string(check.kind)), true);
    append_member(out, kIndent, "message", quoted(escape_json(check.message)), true);
    append_member(out, kIndent, "name", quoted(escape_json(check.name)), true);
    append_member(out, kIndent, "passed", bool_text(check.passed), true);
    append_member(out, kIndent, "residual", number_text(check.residual), true);
    append_member(out, kIndent, "supports_empirical_claim", bool_text(check.supports_empirical_claim), true);
    append_member(out, kIndent, "tolerance", number_text(check.tolerance), false);
    out += last ? "    }\n" : "    },\n";
}

}  // namespace

std::string escape_json(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
            case 0x08:
                escaped += "\\b";
                break;
            case 0x09:
                escaped += "\\t";
                break;
            case 0x0A:
                escaped += "\\n";
                break;
            case 0x0C:
                escaped += "\\f";
                break;
            case 0x0D:
                escaped += "\\r";
                break;
            case 0x22:
                escaped += "\\\"";
                break;
            case 0x5C:
                escaped += "\\\\";
                break;
            default:
                if (byte < 0x20) {
                    escaped += "\\u00";
                    escaped += kHexDigits[byte >> 4];
                    escaped += kHexDigits[byte & 0xF];
                } else {
                    escaped += c;
                }
        }
    }
    return escaped;
}

std::string EvidenceReportAPI::build_report_json(const EvidenceReportMeta& meta,
                                                 const std::vector<CheckResult>& checks) {
    constexpr int kIndent = 2;
    const auto header_string = [](std::string_view field) { return quoted(escape_json(field)); };
    std::string out = "{\n";
    append_member(out, kIndent, "schema_version", quoted("1.0"), true);
    append_member(out, kIndent, "tolvane_version",
                  header_string(meta.tolvane_version.empty() ? kDefaultVersion : meta.tolvane_version), true);
    append_member(out, kIndent, "canon_version",
                  header_string(meta.canon_version.empty() ? kDefaultVersion : meta.canon_version), true);
    append_member(out, kIndent, "git_commit", header_string(meta.git_commit), true);
    append_member(out, kIndent, "numeric_profile", header_string(meta.numeric_profile), true);
    append_member(out, kIndent, "compiler", header_string(meta.compiler), true);
    append_member(out, kIndent, "platform", header_string(meta.platform), true);
    append_member(out, kIndent, "checks", "[", false);
    for (std::size_t i = 0; i < checks.size(); ++i) {
        append_check(out, checks[i], i + 1 == checks.size());
    }
    out += "  ]\n}\n";
    return out;
}

bool EvidenceReportAPI::write_evidence_report(const std::string& path, const EvidenceReportMeta& meta,
                                              const std::vector<CheckResult>& checks) {
    if (path.empty()) {
        return false;
    }
    return atomic_write_file(path, build_report_json(meta, checks)).ok;
}

}  // namespace zuv
