#include "core/gates/mechanical_falsifier.hpp"

#include <cmath>

#include "core/common/scaled_double.hpp"
#include "core/gates/gate_predicates.hpp"

namespace zuv {

double MechanicalFalsifierAPI::delta_p_omega(double p1, double p2) noexcept {
    return gates::all_finite(p1, p2) ? p1 - p2 : gates::kUndefined;
}

double MechanicalFalsifierAPI::C_blind(double delta, double s1, double s2) noexcept {
    if (!std::isfinite(delta) || !(s1 > 0.0) || !(s2 > 0.0)) {
        return gates::kUndefined;
    }
    // s1 s2^2 keeps its exponent apart (scales of 1e-288 and 1e-85 underflowed).
    return (ScaledDouble(delta) / (ScaledDouble(s1) * s2 * s2)).value();
}

bool MechanicalFalsifierAPI::blind_scaling_gate(std::int32_t first, std::int32_t second,
                                                std::int32_t third) noexcept {
    return first == 1 && second == 2 && third == 0;
}

MechanicalFalsifierResult MechanicalFalsifierAPI::evaluate(double p1, double p2, double s1, double s2) {
    MechanicalFalsifierResult result;
    result.delta_p_omega = delta_p_omega(p1, p2);
    result.C_blind = C_blind(result.delta_p_omega, s1, s2);
    // An infinite scale gives C_blind its limit 0, which grades nothing: the
    // scaling holds only on finite scales.
    result.scaling_ok = std::isfinite(result.C_blind) && gates::all_finite(s1, s2);
    result.message = result.scaling_ok ? "blind mechanical falsifier ok" : "blind mechanical falsifier failure";
    return result;
}

}  // namespace zuv
