/*
 * Checks an observable against a limit and reports Pass, Fail or Indeterminate. Unusable inputs
 * give Indeterminate at once. Otherwise a relative residual is compared with the tolerance, and
 * the boundary margin with its minimum. The reference is either the 1/4π identity or a finite
 * supplied limit. The result echoes the inputs, except that identity mode reports 1/4π as the
 * limit.
 */
#include "core/dynamics/biot_savart_gate.hpp"

#include <algorithm>
#include <cmath>

#include "core/common/constants.hpp"

namespace zuv {

namespace {

// Every test must hold for the input to be usable; a comparison with NaN is
// false, so a NaN margin or tolerance makes it unusable. An infinite residual
// tolerance would pass every residual, so it is unusable too.
bool usable(double observable, double boundary_margin, double min_boundary_margin, std::uint64_t sample_count,
            const std::string& regularization_id, double residual_tol) {
    return std::isfinite(boundary_margin) && std::isfinite(observable) && min_boundary_margin >= 0.0 &&
           std::isfinite(residual_tol) && residual_tol >= 0.0 && sample_count != 0 && !regularization_id.empty();
}

}  // namespace

BiotSavartGateResult BiotSavartGateAPI::evaluate(double observable, double estimated_limit, double boundary_margin,
                                                 double min_boundary_margin, std::uint64_t sample_count,
                                                 const std::string& regularization_id, double residual_tol,
                                                 bool use_four_pi_identity) {
    BiotSavartGateResult result;
    result.observable = observable;
    result.estimated_limit = estimated_limit;
    result.boundary_margin = boundary_margin;
    result.sample_count = sample_count;
    result.regularization_id = regularization_id;

    // relative_residual is left unset on both Indeterminate returns.
    if (!usable(observable, boundary_margin, min_boundary_margin, sample_count, regularization_id, residual_tol)) {
        result.status = CertificateStatus::Indeterminate;
        return result;
    }
    double residual = 0.0;
    if (use_four_pi_identity) {
        // Measured against 1/4π directly, e.g. observable 0.08 gives 4π·0.08 ≈ 1.00531 and
        // residual ≈ 0.00531.
        residual = std::fabs(observable * kFourPi - 1.0);
        result.estimated_limit = kInvFourPi;
    } else {
        if (!std::isfinite(estimated_limit)) {
            result.status = CertificateStatus::Indeterminate;
            return result;
        }
        // The 1e-30 floor keeps a zero limit from dividing by zero: limit 0 and observable 1e-32
        // give residual 0.01.
        residual = std::fabs(observable - estimated_limit) / std::max(1e-30, std::fabs(estimated_limit));
    }
    result.relative_residual = residual;
    // Both tests must hold.
    const bool passes = boundary_margin >= min_boundary_margin && residual <= residual_tol;
    result.status = passes ? CertificateStatus::Pass : CertificateStatus::Fail;
    return result;
}

}  // namespace zuv
