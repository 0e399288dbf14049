// Grades a Biot–Savart observable against a limit. Reports instead of
// throwing: every unusable input ends in Indeterminate.
#pragma once

#include <cstdint>
#include <string>

#include "core/common/certificate_status.hpp"

namespace zuv {

struct BiotSavartGateResult {
    CertificateStatus status = CertificateStatus::NotEvaluated;
    double observable = 0.0;
    double estimated_limit = 0.0;    // the limit compared against (1/4π in four-pi mode)
    double relative_residual = 0.0;  // 0 when the gate stopped before computing it
    double boundary_margin = 0.0;
    std::uint64_t sample_count = 0;
    std::string regularization_id;
};

class BiotSavartGateAPI {
public:
    BiotSavartGateAPI() = delete;

    // Pass when boundary_margin >= min_boundary_margin and the residual is at
    // most residual_tol; the residual is |observable·4π − 1| in four-pi mode and
    // |observable − estimated_limit| / max(1e-30, |estimated_limit|) otherwise.
    static BiotSavartGateResult evaluate(double observable, double estimated_limit, double boundary_margin,
                                         double min_boundary_margin, std::uint64_t sample_count,
                                         const std::string& regularization_id, double residual_tol,
                                         bool use_four_pi_identity);
};

}  // namespace zuv
