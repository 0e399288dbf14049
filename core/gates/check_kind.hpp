// Kinds of evidence a check gives, and their export texts. The texts double as
// the epistemic labels that gate and diagnostic results carry in their
// `epistemic_status`; every check takes its label from here so a label is
// spelled once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zuv {

enum class CheckKind : std::int32_t {
    AlgebraicIdentity = 0,
    CalibratedClosure = 1,
    IndependentPrediction = 2,
    NumericalConvergence = 3,
    ConditionalBridge = 4,
    OpenResearchGate = 5,
    SyntheticDiagnostic = 6,
};

namespace detail {

struct CheckKindSpelling {
    CheckKind kind;
    const char* export_text;
    std::string_view value_name;
};

// Table order is value order; the one place the texts are spelled.
inline constexpr CheckKindSpelling kCheckKindSpellings[] = {
    {CheckKind::AlgebraicIdentity, "ALGEBRAIC_IDENTITY", "AlgebraicIdentity"},
    {CheckKind::CalibratedClosure, "CALIBRATED_CLOSURE", "CalibratedClosure"},
    {CheckKind::IndependentPrediction, "INDEPENDENT_PREDICTION", "IndependentPrediction"},
    {CheckKind::NumericalConvergence, "NUMERICAL_CONVERGENCE", "NumericalConvergence"},
    {CheckKind::ConditionalBridge, "CONDITIONAL_BRIDGE", "ConditionalBridge"},
    {CheckKind::OpenResearchGate, "OPEN_RESEARCH_GATE", "OpenResearchGate"},
    {CheckKind::SyntheticDiagnostic, "SYNTHETIC_DIAGNOSTIC", "SyntheticDiagnostic"},
};

inline constexpr std::size_t kOpenResearchGateIndex = static_cast<std::size_t>(CheckKind::OpenResearchGate);

}  // namespace detail

// The export text of `kind`: a static string the caller does not own. A value
// outside the enumeration (reachable through integer conversion) is graded as
// the weakest claim, "OPEN_RESEARCH_GATE".
constexpr const char* check_kind_export_string(CheckKind kind) noexcept {
    for (const detail::CheckKindSpelling& spelling : detail::kCheckKindSpellings) {
        if (spelling.kind == kind) {
            return spelling.export_text;
        }
    }
    return detail::kCheckKindSpellings[detail::kOpenResearchGateIndex].export_text;
}

// The kind named by `text`, given either as its export text or as its value
// name, exactly (case and blanks count). Anything else names no stronger kind
// and gives OpenResearchGate.
constexpr CheckKind check_kind_from_export_string(std::string_view text) noexcept {
    for (const detail::CheckKindSpelling& spelling : detail::kCheckKindSpellings) {
        if (text == spelling.export_text || text == spelling.value_name) {
            return spelling.kind;
        }
    }
    return CheckKind::OpenResearchGate;
}

// The labels results carry, under the names checks use them by.
inline constexpr const char* kOpenResearchGateLabel = check_kind_export_string(CheckKind::OpenResearchGate);
inline constexpr const char* kSyntheticDiagnosticLabel = check_kind_export_string(CheckKind::SyntheticDiagnostic);

}  // namespace zuv
