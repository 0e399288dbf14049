// A research gate on the characteristic scales of a linked field: density,
// circulation and radius must be positive and the phase residual finite and
// within a tolerance. The first failed condition is named; passing leaves the
// claim an open research gate, which the result's label says.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

// Checked in this order; `None_` when nothing failed.
enum class LinkGateFailure : std::int32_t {
    None_ = 0,
    E = 1,  // rho_star > 0
    T = 2,  // Gamma_star > 0
    N = 3,  // r_star > 0
    M = 4,  // phase residual finite and |residual| <= tol
};

struct LinkFieldGateResult {
    bool passed = false;
    LinkGateFailure failure = LinkGateFailure::None_;
    double rho_star = 0.0;  // the four inputs, unchanged
    double Gamma_star = 0.0;
    double r_star = 0.0;
    double phase_residual = 0.0;
    std::string epistemic_status;  // always the open-research-gate label
};

class LinkFieldGateAPI {
public:
    LinkFieldGateAPI() = delete;

    // "None", "E", "T", "N", "M"; "None" for a value outside 1 to 4.
    static const char* failure_name(LinkGateFailure failure) noexcept;

    // Never throws; NaN fails every test it meets, and a NaN or negative
    // tolerance fails the phase test.
    static LinkFieldGateResult evaluate(double rho_star, double Gamma_star, double r_star, double phase_residual,
                                        double tol);
};

}  // namespace zuv
