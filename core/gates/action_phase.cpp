#include "core/gates/action_phase.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace zuv {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// H for valid mass-shell inputs with H > 0 (always so once E0 > 0; kept as
// the formulas' own precondition).
std::optional<double> hamiltonian(double P, double E0, double c) {
    if (!std::isfinite(P) || !std::isfinite(E0) || !(E0 > 0.0) || !std::isfinite(c) || !(c > 0.0)) {
        return std::nullopt;
    }
    const double H = std::hypot(P * c, E0);
    if (!(H > 0.0)) {
        return std::nullopt;
    }
    return H;
}

// dE0_dq (E0 / H): how the rest energy's dependence on q enters the energy.
double shape_term(double dE0_dq, double E0, double H) {
    return dE0_dq * (E0 / H);
}

}  // namespace

double ActionPhaseAPI::mass_shell_hamiltonian(double P, double E0, double c) {
    return hamiltonian(P, E0, c).value_or(kNaN);
}

double ActionPhaseAPI::velocity_from_mass_shell(double P, double E0, double c) {
    const auto H = hamiltonian(P, E0, c);
    return H ? c * (P * c / *H) : kNaN;
}

double ActionPhaseAPI::gamma_from_mass_shell(double P, double E0, double c) {
    const auto H = hamiltonian(P, E0, c);
    return H ? *H / E0 : kNaN;
}

double ActionPhaseAPI::proper_time_rate(double P, double E0, double c) {
    const auto H = hamiltonian(P, E0, c);
    return H ? E0 / *H : kNaN;
}

double ActionPhaseAPI::internal_phase_rate_at_fixed_momentum(double P, double E0, double c, double Omega0) {
    const auto H = hamiltonian(P, E0, c);
    if (!H || !std::isfinite(Omega0)) {
        return kNaN;
    }
    return E0 * Omega0 / *H;
}

double ActionPhaseAPI::delta_shape_separability(double P, double E0, double dE0_dq, double c) {
    const auto H = hamiltonian(P, E0, c);
    if (!H || !std::isfinite(dE0_dq)) {
        return kNaN;
    }
    const double x = shape_term(dE0_dq, E0, *H);
    return std::fabs(x - x);
}

double ActionPhaseAPI::coupled_shape_residual(double P, double E0, double dE0_dq, double c, double eps, double f_q,
                                              double df_dq) {
    const auto H = hamiltonian(P, E0, c);
    if (!H || !std::isfinite(dE0_dq) || !std::isfinite(eps) || !std::isfinite(f_q) || !std::isfinite(df_dq)) {
        return kNaN;
    }
    const double x = shape_term(dE0_dq, E0, *H);
    return std::fabs((((P * P) * eps) * df_dq + x) - x);
}

double ActionPhaseAPI::fixed_v_phase_error_factor(double P, double E0, double c) {
    const double gamma = gamma_from_mass_shell(P, E0, c);
    if (!std::isfinite(gamma)) {
        return kNaN;
    }
    return gamma * gamma - 1.0;
}

ActionPhaseResiduals ActionPhaseAPI::action_phase_residuals(double P, double E0, double c, double Omega0,
                                                            double tol) {
    ActionPhaseResiduals result;
    const double H0 = hamiltonian(P, E0, c).value_or(kNaN);
    if (!std::isfinite(H0) || !std::isfinite(Omega0) || !(tol >= 0.0)) {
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
