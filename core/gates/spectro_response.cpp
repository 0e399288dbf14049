#include "core/gates/spectro_response.hpp"

#include <cmath>

#include "core/common/scaled_double.hpp"
#include "core/gates/gate_predicates.hpp"

namespace zuv {

double SpectroResponseAPI::configuration_transition_energy(double E1, double E2) noexcept {
    return gates::all_finite(E1, E2) ? E1 - E2 : gates::kUndefined;
}

double SpectroResponseAPI::transition_frequency(double delta_E, double h) noexcept {
    return std::isfinite(delta_E) && h > 0.0 ? delta_E / h : gates::kUndefined;
}

namespace {

// The sum of s_i p_i, one running sum in index order, so the result is fixed
// to the bit. Where that plain sum is no normal double (a product of factors
// of 1e180 overflowed, one of 1e-180 underflowed, while the response over h
// is an ordinary number) the same sum is taken again with the exponents kept
// apart; the plain bits wherever it is.
ScaledDouble response_sum(std::span<const double> s, std::span<const double> p) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        sum += s[i] * p[i];
    }
    if (std::isnormal(sum)) {
        return sum;
    }
    ScaledDouble scaled = 0.0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        scaled = scaled + ScaledDouble(s[i]) * p[i];
    }
    return scaled;
}

}  // namespace

double SpectroResponseAPI::linear_response_delta_nu(double h, std::span<const double> s,
                                                    std::span<const double> p) noexcept {
    if (!(h > 0.0) || s.size() != p.size()) {
        return gates::kUndefined;
    }
    return (response_sum(s, p) / h).value();
}

bool SpectroResponseAPI::rejects_double_count_with_xi_k(bool flag) noexcept {
    return flag;
}

SpectroResponseResult SpectroResponseAPI::evaluate(double E1, double E2, double h, std::span<const double> s,
                                                   std::span<const double> p, bool double_count_with_xi_k) {
    SpectroResponseResult result;
    result.delta_E = configuration_transition_energy(E1, E2);
    result.nu = transition_frequency(result.delta_E, h);
    result.delta_nu = linear_response_delta_nu(h, s, p);
    result.double_count_with_xi_k = rejects_double_count_with_xi_k(double_count_with_xi_k);
    // An infinite h gives delta_nu its limit 0, which grades nothing: the
    // guard passes only on finite arguments.
    result.passed = !result.double_count_with_xi_k && std::isfinite(result.delta_nu) && std::isfinite(h);
    result.message = result.passed ? "spectro response ok" : "spectro response guard failure";
    return result;
}

}  // namespace zuv
