// Numbers are formatted with std::to_chars rather than printf or a stream:
// both of those follow the process locale, and a host program that switches
// to a decimal-comma locale would otherwise get "0,5" in its JSON.
#include "core/gates/evidence_report.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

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

// Well-formed UTF-8 as the Unicode standard defines it (no overlong forms,
// no surrogates, nothing above U+10FFFF): what a strict JSON reader decodes.
// Escaping passes these bytes through, so a field that is not UTF-8 would
// make the whole report unreadable.
bool is_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        // The range of the second byte; the later ones are always 80..BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : low;    // overlong below U+0800
            high = lead == 0xED ? 0x9F : high;  // surrogates D800..DFFF
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : low;    // overlong below U+10000
            high = lead == 0xF4 ? 0x8F : high;  // above U+10FFFF
        } else {
            return false;
        }
        if (text.size() - i < length) {
            return false;
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (second < low || second > high) {
            return false;
        }
        for (std::size_t k = 2; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (next < 0x80 || next > 0xBF) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// The first text field, in report order, that is not UTF-8, named as the
// caller wrote it ("meta.git_commit", "checks[2].name").
std::optional<std::string> first_non_utf8_field(const EvidenceReportMeta& meta,
                                                 const std::vector<CheckResult>& checks) {
    const std::pair<std::string_view, const std::string*> header[] = {
        {"tolvane_version", &meta.tolvane_version}, {"canon_version", &meta.canon_version},
        {"git_commit", &meta.git_commit},           {"numeric_profile", &meta.numeric_profile},
        {"compiler", &meta.compiler},               {"platform", &meta.platform},
    };
    for (const auto& [name, field] : header) {
        if (!is_utf8(*field)) {
            return "meta." + std::string(name);
        }
    }
    for (std::size_t i = 0; i < checks.size(); ++i) {
        const std::string prefix = "checks[" + std::to_string(i) + "].";
        if (!is_utf8(checks[i].message)) {
            return prefix + "message";
        }
        if (!is_utf8(checks[i].name)) {
            return prefix + "name";
        }
    }
    return std::nullopt;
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
    if (const auto field = first_non_utf8_field(meta, checks)) {
        throw std::invalid_argument("Report field is not valid UTF-8: " + *field);
    }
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
    // A report is written whole and readable or not at all: the old file stays.
    if (path.empty() || first_non_utf8_field(meta, checks)) {
        return false;
    }
    return atomic_write_file(path, build_report_json(meta, checks)).ok;
}

}  // namespace zuv
