// Leading response of a knotted tube: the sphere integral of the transverse
// projector, ∫(1 - n_z^2) dΩ = 8π/3, times the ropelength L/D. A microscopic
// correction adds weighted curvature, twist-rate and contact integrals, and a
// twist bound holds the twist-rate integral against 4π^2 (SL - Wr)^2 / (L/D),
// SL - Wr being the total twist. Nothing throws: NaN or false instead.
#pragma once

#include <cstdint>
#include <string>

namespace zuv {

enum class RopelengthConvention : std::int32_t {
    HighRes = 0,
    Dovrel = 1,
    Custom = 2,
};

struct TransverseProjectorResult {
    double projector_sphere_integral = 0.0;
    double R0 = 0.0;
    double rop_rad = 0.0;  // ropelength in radii, 2 L/D
    double delta_micro = 0.0;
    double R_ZUV = 0.0;
    double twist_bound_rhs = 0.0;
    bool twist_bound_ok = false;
    bool convention_mixed = false;
    std::string message;
};

class TransverseProjectorAPI {
public:
    TransverseProjectorAPI() = delete;

    // Reference ropelengths (L/D) of the trefoil in two conventions.
    static double high_res_ld();
    static double dovrel_ld();
    static double projector_sphere_integral();

    // (8π/3) L/D, 2 L/D and (4π/3) rop_rad for a positive argument, else NaN.
    static double leading_response_R0(double L_over_D);
    static double rop_rad_from_ld(double L_over_D);
    static double R0_from_rop_rad(double rop_rad);

    // (a b + c d) + e f, unchecked.
    static double delta_micro_plus(double a, double b, double c, double d, double e, double f);
    // R0 + delta, unchecked.
    static double R_ZUV(double R0, double delta);

    // (4π^2 / (L/D)) (SL - Wr)^2 for finite SL, Wr and L/D > 0, else NaN.
    static double twist_energy_bound_rhs(double L_over_D, double SL, double Wr);
    // I_Omega2 + 1e-30 >= the bound, both finite.
    static bool twist_bound_satisfied(double I_Omega2, double L_over_D, double SL, double Wr);
    // Neither is Custom and they differ.
    static bool conventions_mixed(RopelengthConvention a, RopelengthConvention b);

    // The whole record for one tube. A single convention is never mixed: the
    // argument is accepted and not used further.
    static TransverseProjectorResult evaluate(double L_over_D, double c_kappa, double I_kappa2, double c_Omega,
                                              double I_Omega2, double c_C, double C_contact, double SL, double Wr,
                                              RopelengthConvention convention);
};

}  // namespace zuv
