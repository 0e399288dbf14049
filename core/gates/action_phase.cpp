#include "core/gates/action_phase.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include "core/common/scaled_double.hpp"

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Below this gamma^2 - 1 by subtraction has lost more than four bits.
constexpr double kPlainDifferenceFloor = 0.0625;

// P c, E0 and H = hypot(P c, E0) of valid mass-shell inputs. The ratios of H
// to E0 and P c are ordinary numbers even where P c or H leaves the double
// range (a momentum of 1e200 at c = 1e200 with E0 = 1e300 has gamma 1e100), so
// the three keep their exponents apart; each formula then rounds as the plain
// one wherever nothing overflows or underflows.
struct MassShell {
    ScaledDouble Pc;
    ScaledDouble E0;
    ScaledDouble H;
};

// H for valid mass-shell inputs with H > 0 (always so once E0 > 0; kept as
// the formulas' own precondition).
std::optional<MassShell> mass_shell(double P, double E0, double c) {
    if (!std::isfinite(P) || !std::isfinite(E0) || !(E0 > 0.0) || !std::isfinite(c) || !(c > 0.0)) {
        return std::nullopt;
    }
    const double Pc = P * c;
    const double H = std::hypot(Pc, E0);
    const bool Pc_in_range = std::isfinite(Pc) && (Pc == 0.0 ? P == 0.0 : std::isnormal(Pc));
    if (Pc_in_range && std::isnormal(H)) {
        return MassShell{Pc, E0, H};
    }
    // The product or the hypotenuse left the range: both legs are brought to
    // the larger one's binade by one power of two and hypot taken there.
    const ScaledDouble scaled_Pc = ScaledDouble(P) * c;
    const ScaledDouble scaled_E0 = E0;
    const int exponent = scaled_Pc.mantissa() == 0.0 ? scaled_E0.exponent()
                                                     : std::max(scaled_Pc.exponent(), scaled_E0.exponent());
    const double leg_Pc = std::ldexp(scaled_Pc.mantissa(), scaled_Pc.exponent() - exponent);
    const double leg_E0 = std::ldexp(scaled_E0.mantissa(), scaled_E0.exponent() - exponent);
    const ScaledDouble scaled_H = ScaledDouble::ldexp(std::hypot(leg_Pc, leg_E0), exponent);
    if (!(scaled_H.mantissa() > 0.0)) {
        return std::nullopt;
    }
    return MassShell{scaled_Pc, scaled_E0, scaled_H};
}

// dE0_dq (E0 / H): how the rest energy's dependence on q enters the energy.
double shape_term(double dE0_dq, const MassShell& shell) {
    return dE0_dq * (shell.E0 / shell.H).value();
}

}  // namespace

double ActionPhaseAPI::mass_shell_hamiltonian(double P, double E0, double c) {
    const auto shell = mass_shell(P, E0, c);
    return shell ? shell->H.value() : kNaN;
}

double ActionPhaseAPI::velocity_from_mass_shell(double P, double E0, double c) {
    const auto shell = mass_shell(P, E0, c);
    return shell ? (c * (shell->Pc / shell->H)).value() : kNaN;
}

double ActionPhaseAPI::gamma_from_mass_shell(double P, double E0, double c) {
    const auto shell = mass_shell(P, E0, c);
    return shell ? (shell->H / shell->E0).value() : kNaN;
}

double ActionPhaseAPI::proper_time_rate(double P, double E0, double c) {
    const auto shell = mass_shell(P, E0, c);
    return shell ? (shell->E0 / shell->H).value() : kNaN;
}

double ActionPhaseAPI::internal_phase_rate_at_fixed_momentum(double P, double E0, double c, double Omega0) {
    const auto shell = mass_shell(P, E0, c);
    if (!shell || !std::isfinite(Omega0)) {
        return kNaN;
    }
    return (shell->E0 * Omega0 / shell->H).value();
}

double ActionPhaseAPI::delta_shape_separability(double P, double E0, double dE0_dq, double c) {
    const auto shell = mass_shell(P, E0, c);
    if (!shell || !std::isfinite(dE0_dq)) {
        return kNaN;
    }
    const double x = shape_term(dE0_dq, *shell);
    return std::fabs(x - x);
}

double ActionPhaseAPI::coupled_shape_residual(double P, double E0, double dE0_dq, double c, double eps, double f_q,
                                              double df_dq) {
    const auto shell = mass_shell(P, E0, c);
    if (!shell || !std::isfinite(dE0_dq) || !std::isfinite(eps) || !std::isfinite(f_q) || !std::isfinite(df_dq)) {
        return kNaN;
    }
    const double x = shape_term(dE0_dq, *shell);
    return std::fabs((((P * P) * eps) * df_dq + x) - x);
}

double ActionPhaseAPI::fixed_v_phase_error_factor(double P, double E0, double c) {
    const double gamma = gamma_from_mass_shell(P, E0, c);
    if (!std::isfinite(gamma)) {
        return kNaN;
    }
    const double plain = gamma * gamma - 1.0;
    if (std::isfinite(plain) && std::fabs(plain) >= kPlainDifferenceFloor) {
        return plain;
    }
    // Near gamma = 1 the subtraction keeps only gamma's rounding (a momentum
    // of 1e-9 E0/c gave 0 for 1e-18): gamma^2 - 1 is (P c / E0)^2 exactly.
    const auto shell = mass_shell(P, E0, c);
    const ScaledDouble ratio = shell->Pc / shell->E0;
    return (ratio * ratio).value();
}

ActionPhaseResiduals ActionPhaseAPI::action_phase_residuals(double P, double E0, double c, double Omega0,
                                                            double tol) {
    ActionPhaseResiduals result;
    // The relations written out with the plain H: where it leaves the range
    // they cannot be checked, and the record says so (not finite, or fresh).
    const double H0 = mass_shell(P, E0, c) ? std::hypot(P * c, E0) : kNaN;
    // An infinite tol would admit every residual: refused like a negative one.
    if (!std::isfinite(H0) || !std::isfinite(Omega0) || !(tol >= 0.0) || !std::isfinite(tol)) {
        return result;
    }
    const double H0_squared = H0 * H0;
    const double Pc = P * c;
    result.hamiltonian_consistency = std::fabs(H0_squared - (Pc * Pc + E0 * E0)) / std::max(1.0, H0_squared);
    result.velocity_consistency =
        std::fabs(velocity_from_mass_shell(P, E0, c) - (P * c / H0) * c) / std::max(1.0, c);
    result.gamma_consistency = std::fabs(gamma_from_mass_shell(P, E0, c) - H0 / E0);
    result.proper_time_consistency = std::fabs(proper_time_rate(P, E0, c) - E0 / H0);
    result.phase_rate_consistency =
        std::fabs(internal_phase_rate_at_fixed_momentum(P, E0, c, Omega0) - Omega0 * E0 / H0) /
        std::max(1.0, std::fabs(Omega0));
    result.delta_shape_separability = delta_shape_separability(P, E0, 1.0, c);

    const std::array<double, 6> residuals = {
        result.hamiltonian_consistency, result.velocity_consistency,   result.gamma_consistency,
        result.proper_time_consistency, result.phase_rate_consistency, result.delta_shape_separability,
    };
    result.finite = std::all_of(residuals.begin(), residuals.end(), [](double r) { return std::isfinite(r); });
    result.within_tolerance = result.finite && *std::max_element(residuals.begin(), residuals.end()) <= tol;
    result.ok = result.within_tolerance;
    return result;
}

}  // namespace zuv
