#include "core/gates/transverse_projector.hpp"

#include <cmath>
#include <limits>

#include "core/common/scaled_double.hpp"
#include "core/gates/gate_predicates.hpp"

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kEightPiOverThree = 8.377580409572781;
constexpr double kFourPiOverThree = 4.1887902047863905;
constexpr double kFourPiSquared = 39.47841760435743;
// Slack of the twist bound, so an exactly zero bound is met by a zero integral.
constexpr double kTwistBoundSlack = 1e-30;
constexpr double kHighResLD = 16.3714672385;
constexpr double kDovrelLD = 16.371637;

bool bound_met(double I_Omega2, double rhs) {
    return std::isfinite(I_Omega2) && std::isfinite(rhs) && I_Omega2 + kTwistBoundSlack >= rhs;
}

}  // namespace

double TransverseProjectorAPI::high_res_ld() {
    return kHighResLD;
}

double TransverseProjectorAPI::dovrel_ld() {
    return kDovrelLD;
}

double TransverseProjectorAPI::projector_sphere_integral() {
    return kEightPiOverThree;
}

double TransverseProjectorAPI::leading_response_R0(double L_over_D) {
    return L_over_D > 0.0 ? kEightPiOverThree * L_over_D : kNaN;
}

double TransverseProjectorAPI::rop_rad_from_ld(double L_over_D) {
    return L_over_D > 0.0 ? 2.0 * L_over_D : kNaN;
}

double TransverseProjectorAPI::R0_from_rop_rad(double rop_rad) {
    return rop_rad > 0.0 ? kFourPiOverThree * rop_rad : kNaN;
}

double TransverseProjectorAPI::delta_micro_plus(double a, double b, double c, double d, double e, double f) {
    return (a * b + c * d) + e * f;
}

double TransverseProjectorAPI::R_ZUV(double R0, double delta) {
    return R0 + delta;
}

double TransverseProjectorAPI::twist_energy_bound_rhs(double L_over_D, double SL, double Wr) {
    if (!std::isfinite(SL) || !std::isfinite(Wr) || !(L_over_D > 0.0)) {
        return kNaN;
    }
    // The difference and its square keep their exponent apart: a twist of
    // 1e170 over a ropelength of 1e42 gave inf for 2.5e299.
    const ScaledDouble twist = ScaledDouble(SL) - Wr;
    return ((ScaledDouble(kFourPiSquared) / L_over_D) * (twist * twist)).value();
}

bool TransverseProjectorAPI::twist_bound_satisfied(double I_Omega2, double L_over_D, double SL, double Wr) {
    // An infinite L/D gives the bound its limit 0, which every integral meets:
    // a bound from a non-finite ropelength holds nothing.
    return std::isfinite(L_over_D) && bound_met(I_Omega2, twist_energy_bound_rhs(L_over_D, SL, Wr));
}

bool TransverseProjectorAPI::conventions_mixed(RopelengthConvention a, RopelengthConvention b) {
    return a != RopelengthConvention::Custom && b != RopelengthConvention::Custom && a != b;
}

TransverseProjectorResult TransverseProjectorAPI::evaluate(double L_over_D, double c_kappa, double I_kappa2,
                                                           double c_Omega, double I_Omega2, double c_C,
                                                           double C_contact, double SL, double Wr,
                                                           RopelengthConvention /*convention*/) {
    TransverseProjectorResult result;
    result.projector_sphere_integral = kEightPiOverThree;
    result.R0 = leading_response_R0(L_over_D);
    result.rop_rad = rop_rad_from_ld(L_over_D);
    // Contact first, then curvature and twist: this order fixes the bits.
    result.delta_micro = c_C * C_contact + (c_kappa * I_kappa2 + c_Omega * I_Omega2);
    result.R_ZUV = result.delta_micro + result.R0;
    result.twist_bound_rhs = twist_energy_bound_rhs(L_over_D, SL, Wr);
    // The record's verdict: the bound met, on numbers that are all finite (a
    // NaN coefficient leaves R_ZUV NaN, an infinite L/D the bound's limit 0).
    result.twist_bound_ok = bound_met(I_Omega2, result.twist_bound_rhs) &&
                            gates::all_finite(L_over_D, c_kappa, I_kappa2, c_Omega, c_C, C_contact);
    result.convention_mixed = false;
    result.message = result.twist_bound_ok ? "transverse projector evaluate ok" : "twist bound violated";
    return result;
}

}  // namespace zuv
