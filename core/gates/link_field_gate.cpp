#include "core/gates/link_field_gate.hpp"

#include <cmath>

#include "core/gates/check_kind.hpp"

namespace zuv {

const char* LinkFieldGateAPI::failure_name(LinkGateFailure failure) noexcept {
    switch (failure) {
        case LinkGateFailure::E:
            return "E";
        case LinkGateFailure::T:
            return "T";
        case LinkGateFailure::N:
            return "N";
        case LinkGateFailure::M:
            return "M";
        case LinkGateFailure::None_:
            break;
    }
    return "None";
}

LinkFieldGateResult LinkFieldGateAPI::evaluate(double rho_star, double Gamma_star, double r_star,
                                               double phase_residual, double tol) {
    LinkFieldGateResult result{false, LinkGateFailure::None_, rho_star, Gamma_star, r_star, phase_residual,
                               kOpenResearchGateLabel};
    // Written as "not greater than zero" so that NaN fails each scale test; an
    // infinite scale is no characteristic scale either, and an infinite tol
    // would admit every residual, so they fail their tests as well.
    const auto usable_scale = [](double x) { return x > 0.0 && std::isfinite(x); };
    if (!usable_scale(rho_star)) {
        result.failure = LinkGateFailure::E;
    } else if (!usable_scale(Gamma_star)) {
        result.failure = LinkGateFailure::T;
    } else if (!usable_scale(r_star)) {
        result.failure = LinkGateFailure::N;
    } else if (!std::isfinite(phase_residual) || !(tol >= 0.0) || !std::isfinite(tol) ||
               std::fabs(phase_residual) > tol) {
        result.failure = LinkGateFailure::M;
    } else {
        result.passed = true;
    }
    return result;
}

}  // namespace zuv
