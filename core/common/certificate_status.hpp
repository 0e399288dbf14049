// Verdict of a certificate or gate, shared by the geometry certificates, the
// Biot–Savart gate and the KAM diagnostics. Bad or non-finite input is graded
// Indeterminate instead of throwing; NotEvaluated marks a record that no check
// has filled yet.
#pragma once

#include <cstdint>

namespace zuv {

enum class CertificateStatus : std::int32_t {
    Pass = 0,
    Fail = 1,
    Indeterminate = 2,
    NotEvaluated = 3,
};

}  // namespace zuv
