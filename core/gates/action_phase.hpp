// A particle on its mass shell, H = sqrt((P c)^2 + E0^2): the velocity,
// Lorentz factor and proper-time rate that follow from H, the internal phase
// rate of a rest-frame angular frequency Omega0, two residuals of a shape
// coordinate q the rest energy may depend on, and a bundle of consistency
// residuals with a tolerance verdict. Inputs are valid when P is finite and
// E0 and c are finite and > 0; every formula returns NaN otherwise.
#pragma once

namespace zuv {

struct ActionPhaseResiduals {
    double hamiltonian_consistency = 0.0;
    double velocity_consistency = 0.0;
    double gamma_consistency = 0.0;
    double proper_time_consistency = 0.0;
    double phase_rate_consistency = 0.0;
    double delta_shape_separability = 0.0;
    bool finite = false;
    bool within_tolerance = false;
    bool ok = false;
};

class ActionPhaseAPI {
public:
    ActionPhaseAPI() = delete;

    // hypot(P c, E0), the product P c taken first.
    static double mass_shell_hamiltonian(double P, double E0, double c);
    // c (P c / H).
    static double velocity_from_mass_shell(double P, double E0, double c);
    // H / E0.
    static double gamma_from_mass_shell(double P, double E0, double c);
    // E0 / H: proper time per coordinate time.
    static double proper_time_rate(double P, double E0, double c);
    // (E0 Omega0) / H; Omega0 must be finite.
    static double internal_phase_rate_at_fixed_momentum(double P, double E0, double c, double Omega0);
    // |X - X| with X = dE0_dq (E0 / H): 0 while X is finite, NaN once it
    // overflows. The subtraction is kept so the residual shows overflow.
    static double delta_shape_separability(double P, double E0, double dE0_dq, double c);
    // |((P P eps) df_dq + X) - X|, X as above: |P^2 eps df_dq| up to the
    // rounding of adding and removing X. f_q only has to be finite.
    static double coupled_shape_residual(double P, double E0, double dE0_dq, double c, double eps, double f_q,
                                         double df_dq);
    // gamma^2 - 1, the relative phase error of holding v instead of P fixed.
    static double fixed_v_phase_error_factor(double P, double E0, double c);
    // Each formula above against the same relation written out with H; the
    // fresh record (zeros, false) when the mass shell, Omega0 or tol is unusable.
    static ActionPhaseResiduals action_phase_residuals(double P, double E0, double c, double Omega0, double tol);
};

}  // namespace zuv
